// SPDX-License-Identifier: MIT
// The head of the wrapped script: at most the first 2048 bytes, already read.
//
// A compiled script is known by bytes 2 and 3 being CR LF; bytes 0 and 1 then
// hold its magic number (little-endian), which names the language version in
// magic_ranges. Any other head is text: a byte order marker of UTF-8,
// UTF-32LE, UTF-32BE, UTF-16LE or UTF-16BE picks the encoding (UTF-8 without
// one), and the first line, up to the first 0x0A or 0x0D byte, must decode
// to at most 256 UTF-16 code units, its terminator's unit included. Heads that
// give no such line (empty, no line end, a line end inside a code unit, a
// line too long) are left alone: the caller goes on with the virtual
// environment and the default interpreter. No heap is used.
//
// UTF-8 goes through the system's converter; the UTF-16 and UTF-32 forms are
// converted here, UTF-32 keeping only the low 16 bits of each character.

#include "script/script_head.h"

#include "child/run_child.h"
#include "core/diagnostics.h"
#include "resolve/interpreters.h"
#include "script/shebang.h"

namespace {

// ---- compiled scripts

struct MagicRange {
    uint16_t min_magic;
    uint16_t max_magic;  // inclusive
    wchar_t version_text[5];
};

// Every 3.8 release writes 3413, 3.9 writes 3420 to 3425, 3.10 3439 and
// 3.11 3495; the rows span each version's numbers from its first alpha on.
constexpr MagicRange magic_ranges[] = {
    {50823, 50823, L"2.0"},
    {60202, 60202, L"2.1"},
    {60717, 60717, L"2.2"},
    {62011, 62021, L"2.3"},
    {62041, 62061, L"2.4"},
    {62071, 62131, L"2.5"},
    {62151, 62161, L"2.6"},
    {62171, 62211, L"2.7"},
    {3000, 3131, L"3.0"},
    {3141, 3151, L"3.1"},
    {3160, 3180, L"3.2"},
    {3190, 3230, L"3.3"},
    {3250, 3310, L"3.4"},
    {3320, 3351, L"3.5"},
    {3360, 3379, L"3.6"},
    {3390, 3399, L"3.7"},
    {3400, 3413, L"3.8"},
    {3420, 3425, L"3.9"},
    {3430, 3439, L"3.10"},
    {3450, 3495, L"3.11"},
    {0, 0, L""},
};

// Launches the registered interpreter of the head's version, if the head is
// a compiled script's and that version is installed; else returns.
void maybe_launch_compiled(const unsigned char* script_head, size_t bytes_read)
{
    if (bytes_read < 4 || script_head[2] != 0x0D || script_head[3] != 0x0A)
        return;
    unsigned magic = script_head[0] + 256u * script_head[1];
    for (const MagicRange* range = magic_ranges; range->min_magic != 0; ++range) {
        if (magic < range->min_magic || magic > range->max_magic)
            continue;
        const InterpreterRecord* record = choose_interpreter(range->version_text, false);
        if (record != nullptr) {
            trace(L"script file is compiled against Python %ls\n", record->version_text);
            launch_interpreter(found_program(record->executable_path, nullptr));
        }
    }
}

// ---- encodings

constexpr int code_page_utf8 = 65001;
constexpr int code_page_utf16le = 1200;
constexpr int code_page_utf16be = 1201;
constexpr int code_page_utf32le = 12000;
constexpr int code_page_utf32be = 12001;

struct EncodingMarker {
    int length;  // 2 to 4; 0 ends the table
    unsigned char bytes[4];
    int code_page;
};

// UTF-32LE's marker begins with UTF-16LE's, so it must be tried first.
constexpr EncodingMarker encoding_markers[] = {
    {3, {0xEF, 0xBB, 0xBF, 0x00}, code_page_utf8},
    {4, {0xFF, 0xFE, 0x00, 0x00}, code_page_utf32le},
    {4, {0x00, 0x00, 0xFE, 0xFF}, code_page_utf32be},
    {2, {0xFF, 0xFE, 0x00, 0x00}, code_page_utf16le},
    {2, {0xFE, 0xFF, 0x00, 0x00}, code_page_utf16be},
    {0, {0x00, 0x00, 0x00, 0x00}, 0},
};

// The first row whose marker the head begins with, or nullptr.
const EncodingMarker* find_encoding_marker(const unsigned char* script_head, size_t bytes_read)
{
    for (const EncodingMarker* marker = encoding_markers; marker->length != 0; ++marker) {
        size_t length = static_cast<size_t>(marker->length);
        if (bytes_read < length)
            continue;
        size_t i = 0;
        while (i < length && script_head[i] == marker->bytes[i])
            ++i;
        if (i == length)
            return marker;
    }
    return nullptr;
}

// How a UTF-16 or UTF-32 line is measured and decoded. The terminator byte
// is taken as the low byte of its unit, so the line ends that many bytes
// after it; of each unit only the two bytes that give its low 16 bits are
// read. A line that is not a whole number of units gets the row's trace.
struct UnitLayout {
    int code_page;  // 0 ends the table
    size_t unit_size;
    size_t bytes_after_terminator;
    size_t low_byte;
    size_t high_byte;
    const wchar_t* size_trace;
};

// Only the UTF-16BE text carries the routine's name, as it always has.
constexpr UnitLayout unit_layouts[] = {
    {code_page_utf16le, 2, 1, 0, 1, L"UTF-16LE, but an odd number of bytes: %d\n"},
    {code_page_utf16be, 2, 0, 1, 0, L"maybe_handle_shebang: UTF-16BE, but an odd number of bytes: %d\n"},
    {code_page_utf32le, 4, 3, 0, 1, L"UTF-32LE, but not divisible by 4: %d\n"},
    {code_page_utf32be, 4, 0, 3, 2, L"UTF-32BE, but not divisible by 4: %d\n"},
    {0, 0, 0, 0, 0, nullptr},
};

const UnitLayout* find_unit_layout(int code_page)
{
    const UnitLayout* layout = unit_layouts;
    while (layout->code_page != 0 && layout->code_page != code_page)
        ++layout;
    return layout;
}

// Decodes the line's units before its terminator's unit into first_line and
// terminates it there. unit_count counts the terminator's unit; the bytes of
// that unit are not read, as some of them may lie beyond the bytes read.
void decode_units(const unsigned char* text, const UnitLayout& layout, size_t unit_count, wchar_t* first_line)
{
    size_t last = unit_count - 1;
    for (size_t i = 0; i < last; ++i) {
        const unsigned char* unit = text + layout.unit_size * i;
        first_line[i] = static_cast<wchar_t>(unit[layout.low_byte] | (unit[layout.high_byte] << 8u));
    }
    first_line[last] = L'\0';
}

}  // namespace

// ---- the decision over the head

void handle_script_head(const unsigned char* script_head, size_t bytes_read,
                        const wchar_t* script_path, const wchar_t* command_line)
{
    maybe_launch_compiled(script_head, bytes_read);

    int code_page = code_page_utf8;
    size_t text_start = 0;
    if (const EncodingMarker* marker = find_encoding_marker(script_head, bytes_read)) {
        code_page = marker->code_page;
        text_start = static_cast<size_t>(marker->length);
        trace(L"maybe_handle_shebang: BOM found, code page %u\n", static_cast<unsigned>(code_page));
    } else {
        trace(L"maybe_handle_shebang: BOM not found, using UTF-8\n");
    }
    const unsigned char* text = script_head + text_start;
    size_t text_bytes = bytes_read - text_start;

    // The line end is looked for byte by byte, whatever the encoding; in a
    // UTF-16 or UTF-32 text the byte found may belong to a longer unit, which
    // the size checks below then reject.
    size_t terminator_offset = 0;
    while (terminator_offset < text_bytes && text[terminator_offset] != 0x0A && text[terminator_offset] != 0x0D)
        ++terminator_offset;
    if (terminator_offset == text_bytes) {
        trace(L"maybe_handle_shebang: No line terminator found\n");
        return;
    }

    // The line's size in bytes through the end of the terminator's unit,
    // taking the terminator byte as the low byte of its unit.
    size_t line_bytes = terminator_offset + 1;
    size_t unit_count;
    // Room for 256 units, the terminator's included, and one spare.
    wchar_t first_line[first_line_capacity];
    constexpr size_t first_line_units = first_line_capacity - 1;
    if (code_page == code_page_utf8) {
        // With flags 0 an invalid sequence is replaced, not refused; only a
        // line of more than 256 units makes the conversion fail. The
        // terminator is a single byte, so it is always the last unit.
        int converted = MultiByteToWideChar(code_page_utf8, 0, reinterpret_cast<const char*>(text),
                                            static_cast<int>(line_bytes), first_line,
                                            static_cast<int>(first_line_units));
        if (converted <= 0)
            return;
        unit_count = static_cast<size_t>(converted);
        first_line[unit_count - 1] = L'\0';
    } else {
        const UnitLayout& layout = *find_unit_layout(code_page);
        line_bytes += layout.bytes_after_terminator;
        if (line_bytes % layout.unit_size != 0) {
            trace(layout.size_trace, static_cast<int>(line_bytes));
            return;
        }
        unit_count = line_bytes / layout.unit_size;
        if (unit_count > first_line_units)
            return;
        decode_units(text, layout, unit_count, first_line);
    }
    size_t first_line_length = unit_count - 1;

    parse_shebang(first_line, first_line_length, script_path, command_line);
}
