// SPDX-License-Identifier: MIT
// The script's head (README, "The first line"): a compiled script's magic
// number, else the first line behind a byte order marker, decoded and
// handed to the shebang interpretation. No heap is used.

#include "script/script_head.h"

#include "core/diagnostics.h"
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

// The registered interpreter of the head's version, when the head is a
// compiled script's and that version is installed; else no decision.
Decision compiled_script_decision(const ScriptHead& head, const RunContext& context, InterpreterTable* interpreters)
{
    if (head.length < 4 || head.bytes[2] != 0x0D || head.bytes[3] != 0x0A)
        return no_decision();
    unsigned magic = head.bytes[0] + 256u * head.bytes[1];
    for (const MagicRange* range = magic_ranges; range->min_magic != 0; ++range) {
        if (magic < range->min_magic || magic > range->max_magic)
            continue;
        const InterpreterRecord* record = choose_interpreter(interpreters, range->version_text, false, context);
        if (record != nullptr) {
            trace(L"script file is compiled against Python %ls\n", record->version_text);
            return found_program(record->executable_path, nullptr);
        }
    }
    return no_decision();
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

// How the text is read: units of unit_size bytes, the most significant byte
// first or last. A unit's whole value decides whether it ends the line; of
// the character it holds only the low 16 bits are kept. UTF-8 is read here
// byte by byte for its line end alone; the system's converter decodes it.
struct UnitLayout {
    int code_page;  // 0 ends the table
    size_t unit_size;
    bool big_endian;
};

constexpr UnitLayout unit_layouts[] = {
    {code_page_utf8, 1, false},
    {code_page_utf16le, 2, false},
    {code_page_utf16be, 2, true},
    {code_page_utf32le, 4, false},
    {code_page_utf32be, 4, true},
    {0, 0, false},
};

const UnitLayout& find_unit_layout(int code_page)
{
    const UnitLayout* layout = unit_layouts;
    while (layout->code_page != code_page)
        ++layout;
    return *layout;
}

uint32_t unit_value(const unsigned char* unit, const UnitLayout& layout)
{
    uint32_t value = 0;
    for (size_t i = 0; i < layout.unit_size; ++i)
        value = value << 8u | static_cast<uint32_t>(unit[layout.big_endian ? i : layout.unit_size - 1 - i]);
    return value;
}

// The character that a unit decodes to.
wchar_t unit_character(const unsigned char* unit, const UnitLayout& layout)
{
    return static_cast<wchar_t>(unit_value(unit, layout) & 0xFFFFu);
}

// The size in bytes of the first line through its terminator, the first
// whole unit that is LF or CR (a 0x0A or 0x0D byte inside a longer unit is
// part of a character); 0 when the text holds none. A last unit cut short by
// the end of the text is no unit.
size_t first_line_bytes(const unsigned char* text, size_t text_bytes, const UnitLayout& layout)
{
    for (size_t at = 0; text_bytes - at >= layout.unit_size; at += layout.unit_size) {
        uint32_t value = unit_value(text + at, layout);
        if (value == 0x0A || value == 0x0D)
            return at + layout.unit_size;
    }
    return 0;
}

// Whether the text, as decoded, begins with "#!".
bool begins_with_shebang(const unsigned char* text, size_t text_bytes, const UnitLayout& layout)
{
    return text_bytes >= 2 * layout.unit_size && unit_character(text, layout) == L'#' &&
           unit_character(text + layout.unit_size, layout) == L'!';
}

// Decodes the line's units before its terminator's unit into first_line.
void decode_units(const unsigned char* text, const UnitLayout& layout, size_t unit_count, wchar_t* first_line)
{
    for (size_t i = 0; i + 1 < unit_count; ++i)
        first_line[i] = unit_character(text + layout.unit_size * i, layout);
}

// ---- the first line

// The text of the head behind its byte order marker, and how it is read.
struct HeadText {
    const unsigned char* bytes;
    size_t length;
    const UnitLayout* layout;
};

HeadText head_text(const ScriptHead& head)
{
    int code_page = code_page_utf8;
    size_t text_start = 0;
    if (const EncodingMarker* marker = find_encoding_marker(head.bytes, head.length)) {
        code_page = marker->code_page;
        text_start = static_cast<size_t>(marker->length);
        trace(L"maybe_handle_shebang: BOM found, code page %u\n", static_cast<unsigned>(code_page));
    } else {
        trace(L"maybe_handle_shebang: BOM not found, using UTF-8\n");
    }
    return HeadText{head.bytes + text_start, head.length - text_start, &find_unit_layout(code_page)};
}

// Decodes the line of line_bytes bytes, its terminator's unit included, into
// first_line; the number of units, the terminator's included, or 0.
size_t decode_line(const HeadText& text, size_t line_bytes, wchar_t* first_line)
{
    if (text.layout->code_page != code_page_utf8) {
        size_t unit_count = line_bytes / text.layout->unit_size;
        decode_units(text.bytes, *text.layout, unit_count, first_line);
        return unit_count;
    }
    // With flags 0 an invalid sequence is replaced, not refused, and no
    // sequence gives more units than it has bytes, so the line always fits.
    // The terminator is a single byte, so it is always the last unit.
    int converted = MultiByteToWideChar(code_page_utf8, 0, reinterpret_cast<const char*>(text.bytes),
                                        static_cast<int>(line_bytes), first_line, static_cast<int>(first_line_capacity));
    return converted > 0 ? static_cast<size_t>(converted) : 0;
}

// The head's first line, in first_line and its length in *length: false
// when the head gives none.
bool read_first_line(const ScriptHead& head, const wchar_t* script_path, wchar_t* first_line, size_t* length)
{
    HeadText text = head_text(head);
    size_t line_bytes = first_line_bytes(text.bytes, text.length, *text.layout);
    if (line_bytes == 0) {
        trace(L"maybe_handle_shebang: No line terminator found\n");
        // The script names its interpreter in a line that the head cannot
        // hold: running the virtual environment's or the default one instead
        // would run what the script did not ask for.
        if (head.length == script_head_capacity && begins_with_shebang(text.bytes, text.length, *text.layout))
            fatal_error(exit_launcher_name, L"The first line of '%ls' does not end within its first 2048 bytes.",
                        script_path);
        return false;
    }
    size_t unit_count = decode_line(text, line_bytes, first_line);
    if (unit_count == 0)
        return false;
    first_line[unit_count - 1] = L'\0';
    // The line's text ends at its first NUL, where its trailing white space
    // is cut off.
    *length = text_length(first_line);
    // A first line that is no shebang is read as far as 255 characters, as it
    // always was; a longer one gives no first line, and none is made up.
    bool is_shebang = first_line[0] == L'#' && first_line[1] == L'!';
    return is_shebang || unit_count <= no_shebang_line_units;
}

}  // namespace

// ---- the decision over the head

Decision maybe_handle_shebang(const ScriptHead& head, const RunContext& context, const CommandTable& commands,
                              InterpreterTable* interpreters)
{
    if (head.bytes == nullptr)
        return no_decision();
    Decision decision = compiled_script_decision(head, context, interpreters);
    if (decision.made)
        return decision;
    wchar_t first_line[first_line_capacity];
    size_t first_line_length;
    if (!read_first_line(head, context.script_path, first_line, &first_line_length))
        return no_decision();
    return parse_shebang(first_line, first_line_length, context, commands, interpreters);
}
