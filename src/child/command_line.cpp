// SPDX-License-Identifier: MIT
// The arguments of a command line as the C runtime (UCRT) splits them, and
// the command line that runs a batch file through cmd.exe so that cmd.exe,
// which reads the whole line again, acts on nothing the caller passed.

#include "child/command_line.h"

namespace {

constexpr bool ends_with_ignoring_case(const wchar_t* text, size_t length, const wchar_t* suffix, size_t suffix_length)
{
    if (length < suffix_length)
        return false;
    for (size_t i = 0; i < suffix_length; ++i)
        if (fold_ascii_case(text[length - suffix_length + i]) != suffix[i])
            return false;
    return true;
}

// What cmd.exe acts on in an argument outside double quotes: separators,
// quotes, expansions, escapes, redirections, command joiners and groups. A
// control character is quoted too: cmd.exe may read it as a separator.
constexpr bool is_acted_on_by_cmd(wchar_t c)
{
    switch (c) {
    case L' ': case L'\t': case L'"': case L'%': case L'!': case L'^': case L'&': case L'|':
    case L'<': case L'>': case L'(': case L')': case L',': case L';': case L'=':
        return true;
    default:
        return c < 0x20 || c == 0x7F;
    }
}

// A command line being written: every unit counts, only those within capacity land.
struct LineWriter {
    wchar_t* text;
    size_t capacity;
    size_t length;

    void put(wchar_t c)
    {
        if (length < capacity)
            text[length] = c;
        ++length;
    }
    void put_text(const wchar_t* part)
    {
        for (; *part != L'\0'; ++part)
            put(*part);
    }
    void put_repeated(wchar_t c, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            put(c);
    }
};

// One argument as cmd.exe must see it. In double quotes cmd.exe acts on no
// character but the quote, which the C runtime reads as a quote when it is
// doubled: so every quote inside stays paired for cmd.exe. A '%' is expanded
// inside quotes as well; "%%cd:~,%" gives a lone '%' that pairs with nothing.
void put_batch_argument(LineWriter& line, const wchar_t* argument, size_t length, bool always_quoted)
{
    bool quoted = always_quoted || length == 0;
    for (size_t i = 0; i < length && !quoted; ++i)
        quoted = is_acted_on_by_cmd(argument[i]);
    if (quoted)
        line.put(L'"');
    size_t backslashes = 0;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = argument[i];
        if (c == L'\\') {
            ++backslashes;
            line.put(c);
            continue;
        }
        if (c == L'"') {
            line.put_repeated(L'\\', backslashes);
            line.put_text(L"\"\"");
        } else if (c == L'%') {
            line.put_text(L"%%cd:~,%");
        } else {
            line.put(c);
        }
        backslashes = 0;
    }
    if (quoted) {
        // The backslashes before the closing quote are doubled, so that it closes.
        line.put_repeated(L'\\', backslashes);
        line.put(L'"');
    }
}

bool holds_line_break(const wchar_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] == L'\r' || text[i] == L'\n')
            return true;
    return false;
}

}  // namespace

bool is_batch_file(const wchar_t* program)
{
    size_t length = text_length(program);
    return ends_with_ignoring_case(program, length, L".bat", 4) || ends_with_ignoring_case(program, length, L".cmd", 4);
}

const wchar_t* next_argument(const wchar_t* text, wchar_t* argument)
{
    while (is_blank_or_tab(*text))
        ++text;
    if (*text == L'\0')
        return nullptr;
    size_t length = 0;
    bool in_quotes = false;
    for (;;) {
        size_t backslashes = 0;
        while (*text == L'\\') {
            ++backslashes;
            ++text;
        }
        bool copied = true;
        if (*text == L'"') {
            if (backslashes % 2 == 0) {
                if (in_quotes && text[1] == L'"') {
                    ++text;  // "" inside quotes: the second one is copied
                } else {
                    copied = false;
                    in_quotes = !in_quotes;
                }
            }
            backslashes /= 2;
        }
        for (; backslashes > 0; --backslashes)
            argument[length++] = L'\\';
        if (*text == L'\0' || (!in_quotes && is_blank_or_tab(*text)))
            break;
        if (copied)
            argument[length++] = *text;
        ++text;
    }
    argument[length] = L'\0';
    return text;
}

size_t compose_batch_command_line(wchar_t* command_line, size_t capacity, const wchar_t* cmd_path,
                                  const wchar_t* batch_path, const BatchPart* parts, size_t part_count,
                                  wchar_t* scratch, BatchRefusal* refusal)
{
    *refusal = batch_accepted;
    LineWriter line = {command_line, capacity, 0};
    bool cmd_quoted = find_char(cmd_path, L' ') != nullptr;
    if (cmd_quoted)
        line.put(L'"');
    line.put_text(cmd_path);
    if (cmd_quoted)
        line.put(L'"');
    // /s: cmd.exe takes off the first and the last quote of what follows /c
    // and runs the rest as it stands.
    line.put_text(L" /d /e:on /v:off /s /c \"");
    put_batch_argument(line, batch_path, text_length(batch_path), true);
    for (size_t p = 0; p < part_count; ++p) {
        const BatchPart& part = parts[p];
        if (part.text == nullptr)
            continue;
        if (part.is_path) {
            line.put(L' ');
            put_batch_argument(line, part.text, text_length(part.text), true);
            continue;
        }
        for (const wchar_t* rest = next_argument(part.text, scratch); rest != nullptr;
             rest = next_argument(rest, scratch)) {
            size_t length = text_length(scratch);
            if (holds_line_break(scratch, length))
                *refusal = batch_line_break;
            line.put(L' ');
            put_batch_argument(line, scratch, length, false);
        }
    }
    line.put(L'"');
    if (*refusal == batch_accepted && line.length > batch_command_line_limit)
        *refusal = batch_too_long;
    if (line.length < capacity)
        command_line[line.length] = L'\0';
    else if (capacity > 0)
        command_line[0] = L'\0';
    return line.length;
}

size_t compose_plain_command_line(wchar_t* line, size_t capacity, const Decision& decision,
                                  const wchar_t* command_line)
{
    LineWriter writer = {line, capacity, 0};
    writer.put_text(decision.command);
    if (decision.arguments[0] != L'\0') {
        writer.put(L' ');
        writer.put_text(decision.arguments);
    }
    if (decision.arguments[0] != L'\0' || command_line[0] != L'\0') {
        writer.put(L' ');
        writer.put_text(command_line);
    }
    if (writer.length < capacity)
        line[writer.length] = L'\0';
    else if (capacity > 0)
        line[0] = L'\0';
    return writer.length;
}
