// SPDX-License-Identifier: MIT
// Small helpers shared by the test bed's Windows programs (the stand-in
// interpreter and the runner).
//
// Text is UTF-16 inside the programs and UTF-8 in every file and stream they
// read or write. Values that could hold a line end travel escaped, so that
// every report stays one item per line:
//   '%'                         -> %25
//   code units below 0x20, 0x7F -> %XX  (two hex digits)
//   an unpaired surrogate       -> %uXXXX
// Everything else, backslashes and quotes included, is written as it is.
// tests/wine/winetest.py holds the same scheme on the Python side.
#pragma once

#include <windows.h>

namespace support {

constexpr size_t text_capacity = 1 << 16;  // more than the longest command line (32767)

[[maybe_unused]] static size_t length(const wchar_t* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

[[maybe_unused]] static bool equal(const wchar_t* a, const wchar_t* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

[[maybe_unused]] static bool starts_with(const wchar_t* text, const wchar_t* prefix)
{
    while (*prefix && *text == *prefix) ++text, ++prefix;
    return *prefix == 0;
}

// A growing UTF-16 text in a fixed buffer; what does not fit is dropped.
struct Text {
    wchar_t chars[text_capacity];
    size_t used;

    void add_char(wchar_t c)
    {
        if (used + 1 < text_capacity) chars[used++] = c;
        chars[used] = 0;
    }
    void add(const wchar_t* text)
    {
        while (*text) add_char(*text++);
    }
    void add_unsigned(unsigned long long value)
    {
        wchar_t digits[24];
        int n = 0;
        do digits[n++] = static_cast<wchar_t>(L'0' + value % 10); while (value /= 10);
        while (n) add_char(digits[--n]);
    }
    void add_hex(unsigned value, int width)
    {
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            add_char(L"0123456789ABCDEF"[(value >> shift) & 15]);
    }
    // Adds text in the escaped form described at the top of this file.
    void add_escaped(const wchar_t* text)
    {
        for (size_t i = 0; text[i]; ++i) {
            wchar_t c = text[i];
            bool high = c >= 0xD800 && c <= 0xDBFF;
            bool low = c >= 0xDC00 && c <= 0xDFFF;
            if (high && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                add_char(c);
                add_char(text[++i]);
            } else if (high || low) {
                add(L"%u");
                add_hex(c, 4);
            } else if (c < 0x20 || c == 0x7F || c == L'%') {
                add_char(L'%');
                add_hex(c, 2);
            } else {
                add_char(c);
            }
        }
    }
};

[[maybe_unused]] static int hex_digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Undoes add_escaped in place. A '%' that starts no valid escape stays.
[[maybe_unused]] static void unescape(wchar_t* text)
{
    wchar_t* out = text;
    for (const wchar_t* in = text; *in;) {
        if (in[0] == L'%' && in[1] == L'u' && hex_digit(in[2]) >= 0 && hex_digit(in[3]) >= 0 &&
            hex_digit(in[4]) >= 0 && hex_digit(in[5]) >= 0) {
            *out++ = static_cast<wchar_t>(hex_digit(in[2]) << 12 | hex_digit(in[3]) << 8 |
                                          hex_digit(in[4]) << 4 | hex_digit(in[5]));
            in += 6;
        } else if (in[0] == L'%' && hex_digit(in[1]) >= 0 && hex_digit(in[2]) >= 0) {
            *out++ = static_cast<wchar_t>(hex_digit(in[1]) << 4 | hex_digit(in[2]));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
}

// Decimal or 0x-prefixed hexadecimal, the full unsigned 32-bit range.
[[maybe_unused]] static bool parse_unsigned(const wchar_t* text, unsigned* value)
{
    unsigned long long v = 0;
    int base = 10;
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) base = 16, text += 2;
    if (!*text) return false;
    for (; *text; ++text) {
        int d = hex_digit(*text);
        if (d < 0 || d >= base) return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    *value = static_cast<unsigned>(v);
    return true;
}

// Writes UTF-16 text as UTF-8 to a handle. Unpaired surrogates must have been
// escaped already.
[[maybe_unused]] static bool write_utf8(HANDLE handle, const wchar_t* text, size_t count)
{
    static char bytes[text_capacity * 3];
    if (count == 0) return true;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), bytes, sizeof bytes,
                                nullptr, nullptr);
    if (n <= 0) return false;
    DWORD written = 0;
    return WriteFile(handle, bytes, static_cast<DWORD>(n), &written, nullptr) && written == DWORD(n);
}

// Writes text to a new file (replacing an old one) by way of a temporary
// name, so that a reader never sees half a file.
[[maybe_unused]] static bool write_file_atomically(const wchar_t* path, const wchar_t* text)
{
    static Text temporary;
    temporary.used = 0;
    temporary.add(path);
    temporary.add(L".partial");
    HANDLE file = CreateFileW(temporary.chars, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = write_utf8(file, text, length(text));
    CloseHandle(file);
    return ok && MoveFileExW(temporary.chars, path, MOVEFILE_REPLACE_EXISTING);
}

// Reads a whole UTF-8 file (at most text_capacity - 1 characters) as UTF-16.
[[maybe_unused]] static bool read_utf8_file(const wchar_t* path, wchar_t* text, size_t capacity)
{
    static char bytes[text_capacity * 3];
    text[0] = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = 0;
    bool ok = ReadFile(file, bytes, sizeof bytes - 1, &size, nullptr);
    CloseHandle(file);
    if (!ok) return false;
    int start = (size >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') ? 3 : 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes + start, static_cast<int>(size) - start, text,
                                static_cast<int>(capacity) - 1);
    if (n < 0 || (n == 0 && size > DWORD(start))) return false;
    text[n] = 0;
    return true;
}

// ---- command-line errors and option values of the test programs

// Set by each program first thing: the name in front of its error messages.
[[maybe_unused]] static const wchar_t* program_name = L"";

// Writes "NAME: what detail" on standard error and ends with status 1.
[[noreturn]] [[maybe_unused]] static void fail(const wchar_t* what, const wchar_t* detail)
{
    static Text message;
    message.add(program_name);
    message.add(L": ");
    message.add(what);
    message.add(detail);
    message.add(L"\n");
    write_utf8(GetStdHandle(STD_ERROR_HANDLE), message.chars, message.used);
    ExitProcess(1);
}

// Keeps a copy of the text: option values outlive the buffers they came from.
[[maybe_unused]] static wchar_t* keep(const wchar_t* text)
{
    size_t n = length(text);
    auto copy = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(wchar_t)));
    if (!copy) fail(L"out of memory", L"");
    for (size_t i = 0; i <= n; ++i) copy[i] = text[i];
    return copy;
}

// The option's value as a number, or a usage error naming the option.
[[maybe_unused]] static unsigned number(const wchar_t* name, const wchar_t* text)
{
    unsigned value = 0;
    if (!parse_unsigned(text, &value)) fail(L"not a number for ", name);
    return value;
}

}  // namespace support
