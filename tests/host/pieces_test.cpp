// SPDX-License-Identifier: MIT
// Boundary cases that only a sanitizer shows: inputs the Windows build
// handles without a visible fault even when it reads or writes one unit too
// far, or that cannot reach the launcher under Wine at all (script paths
// longer than a path buffer, registry data without a terminator, a path
// shorter than the folder it is compared with).
//
// Every buffer is a heap block of exactly the size the code is told, so
// AddressSanitizer stops at the first unit outside it.

#include "host_text.h"
#include "check.h"
#include "fakes.h"

#include "test_context.h"

#include "resolve/commands.h"
#include "resolve/install_path.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "resolve/full_path.h"
#include "resolve/windows_apps.h"
#include "script/line_command.h"
#include "script/made_up_line.h"
#include "script/script_head.h"

#include <new>

namespace {

wchar_t* repeated(wchar_t c, size_t count, const wchar_t* before = L"", const wchar_t* after = L"")
{
    size_t before_length = 0, after_length = 0;
    while (before[before_length] != 0)
        ++before_length;
    while (after[after_length] != 0)
        ++after_length;
    size_t length = before_length + count + after_length;
    wchar_t* text = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    memcpy(text, before, before_length * sizeof(wchar_t));
    for (size_t i = 0; i < count; ++i)
        text[before_length + i] = c;
    memcpy(text + before_length + count, after, after_length * sizeof(wchar_t));
    text[length] = 0;
    return text;
}


// ---- the registry value as the scan receives it

struct InstallValueCase {
    const char* what;
    const char* bytes;  // raw value bytes, UTF-16LE
    size_t byte_count;
    bool result;
    const wchar_t* expected;  // the install folder: what drop_trailing_backslash leaves of it
    const wchar_t* program;  // what take_program_path keeps; nullptr: no text
};

#define UNITS(text) reinterpret_cast<const char*>(text), sizeof(text) - sizeof(wchar_t)
#define UNITS_WITH_NUL(text) reinterpret_cast<const char*>(text), sizeof(text)

const InstallValueCase install_value_cases[] = {
    {"no data", "", 0, false, L"", nullptr},
    {"one byte", "C", 1, false, L"", nullptr},
    {"only the terminator", UNITS_WITH_NUL(L""), false, L"", nullptr},
    {"terminated, one trailing backslash dropped", UNITS_WITH_NUL(L"C:\\Py\\"), true, L"C:\\Py", L"C:\\Py\\"},
    {"only one of two backslashes dropped", UNITS_WITH_NUL(L"C:\\Py\\\\"), true, L"C:\\Py\\", L"C:\\Py\\\\"},
    {"a drive's root: the program path is absolute, the folder loses the backslash", UNITS_WITH_NUL(L"E:\\"), true,
     L"E:", L"E:\\"},
    // Data stored without its terminator: the bytes beyond the count are
    // not the value's (the buffer holds 'Z' there).
    {"no terminator", UNITS(L"C:\\Py"), true, L"C:\\Py", L"C:\\Py"},
    {"odd byte count", "C\0:\0\\\0P", 7, true, L"C:", L"C:\\"},
    {"text ends at an embedded NUL", UNITS_WITH_NUL(L"C:\\Py\0junk"), true, L"C:\\Py", L"C:\\Py"},
};

void test_install_values()
{
    for (const InstallValueCase& row : install_value_cases) {
        wchar_t* value = static_cast<wchar_t*>(malloc(path_capacity * sizeof(wchar_t)));
        for (size_t i = 0; i < path_capacity; ++i)
            value[i] = L'Z';
        memcpy(value, row.bytes, row.byte_count);
        wchar_t* program = static_cast<wchar_t*>(malloc(path_capacity * sizeof(wchar_t)));
        memcpy(program, value, path_capacity * sizeof(wchar_t));
        bool result = take_program_path(value, path_capacity, row.byte_count);
        CHECK(result == row.result, "take_program_path %s: %d", row.what, result);
        if (row.result) {
            drop_trailing_backslash(value);
            CHECK_TEXT(value, row.expected, row.what);
        }
        bool kept = take_program_path(program, path_capacity, row.byte_count);
        CHECK_TEXT(kept ? program : nullptr, row.program, row.what);
        free(program);
        free(value);
    }

    // Values that fill the buffer without a terminator: the longest the scan
    // accepts, 519 bytes (259 characters and half of one more), and, for
    // the routine's own word, byte counts of the buffer and past it. The
    // value keeps its capacity less one, never one unit more.
    const size_t filling_byte_counts[] = {path_capacity * sizeof(wchar_t) - 1, path_capacity * sizeof(wchar_t),
                                          2 * path_capacity * sizeof(wchar_t)};
    for (size_t byte_count : filling_byte_counts) {
        wchar_t* value = static_cast<wchar_t*>(malloc(path_capacity * sizeof(wchar_t)));
        for (size_t i = 0; i < path_capacity; ++i)
            value[i] = L'a';
        CHECK(take_program_path(value, path_capacity, byte_count) && units(value) == path_capacity - 1,
              "a value of %zu bytes keeps 259 characters", byte_count);
        free(value);
    }
}

// Only a path that names the same file from any current directory is used:
// a drive and a backslash, or \\server\share. Each text lies in a block of
// its own size, so that looking past a short one is caught.
void test_absolute_paths()
{
    const struct {
        const wchar_t* path;
        bool absolute;
    } rows[] = {
        {L"C:\\Python312", true},
        {L"E:\\", true},  // a drive's root
        {L"\\\\server\\share", true},
        {L"Python312", false},
        {L"C:Python312", false},
        {L"\\Python312", false},
        {L"C:/Python312", false},
        {L"\\\\server\\", false},
        {L"\\\\\\share", false},
        {L"C", false},
        {L"E:", false},  // the current directory of drive E
        {L"", false},
    };
    for (const auto& row : rows)
        CHECK(is_absolute_path(fake_exact_copy(row.path)) == row.absolute, "is_absolute_path(\"%s\")",
              shown(row.path));
    fake_launcher_reset();
}

// ---- candidates and records at the 260-character limit

struct CandidateCase {
    size_t directory_length;
    int suffix;  // index into install_suffixes
    bool fits;
};

// directory + suffix + "python.exe" fits in 259 characters or is not formed:
// neither the directory nor a shorter path stands in for it.
constexpr CandidateCase candidate_cases[] = {
    {248, 0, true},   // "\": 248 + 1 + 10 = 259
    {249, 0, false},
    {234, 1, true},   // "\PCbuild\win32\": 234 + 15 + 10 = 259
    {235, 1, false},
    {259, 3, false},  // the longest directory, any suffix
};

void test_candidates()
{
    for (const CandidateCase& row : candidate_cases) {
        wchar_t* directory = repeated(L'd', row.directory_length);
        wchar_t* candidate = static_cast<wchar_t*>(malloc(path_capacity * sizeof(wchar_t)));
        bool formed = form_candidate(candidate, directory, install_suffixes[row.suffix]);
        size_t length = units(candidate);
        CHECK(formed == row.fits, "form_candidate(%zu, %d): %d", row.directory_length, row.suffix, formed);
        if (row.fits)
            CHECK(length == row.directory_length + units(install_suffixes[row.suffix]) + 10,
                  "form_candidate(%zu, %d) formed %zu characters", row.directory_length, row.suffix, length);
        else
            CHECK(length == 0, "a candidate that does not fit is not formed, not the directory in its place");
        free(candidate);
        free(directory);
    }
}

struct StoreCase {
    size_t length;
    bool blank;
    bool result;
};

// A path with a blank needs two more characters for its quotes; a path whose
// stored form does not fit is refused whole, never cut into another path.
constexpr StoreCase store_cases[] = {
    {259, false, true},
    {260, false, false},
    {257, true, true},
    {258, true, false},
    {259, true, false},
};

void test_store()
{
    for (const StoreCase& row : store_cases) {
        wchar_t* candidate = repeated(L'p', row.length);
        if (row.blank)
            candidate[row.length / 2] = L' ';
        wchar_t* stored = static_cast<wchar_t*>(malloc(path_capacity * sizeof(wchar_t)));
        stored[0] = L'#';
        stored[1] = 0;
        bool result = store_executable_path(stored, candidate);
        CHECK(result == row.result, "store_executable_path(%zu characters, blank %d): %d", row.length, row.blank,
              result);
        if (result && row.blank)
            CHECK(stored[0] == L'"' && units(stored) == row.length + 2 && stored[row.length + 1] == L'"',
                  "a stored path with a blank is quoted whole");
        if (result && !row.blank)
            CHECK_TEXT(stored, candidate, "a stored path without a blank is as found");
        if (!result)
            CHECK(units(stored) <= 1 && (stored[0] == L'#' || stored[0] == 0), "a refused path stores nothing");
        free(stored);
        free(candidate);
    }

    fake_launcher_reset();
    InterpreterTable* table = static_cast<InterpreterTable*>(calloc(1, sizeof(InterpreterTable)));
    store_executable_path(table->records[0].executable_path, L"C:\\Program Files\\P\\python.exe");
    store_executable_path(table->records[1].executable_path, L"C:\\Py\\python.exe");
    table->count = 2;
    struct {
        const wchar_t* candidate;
        bool found;
    } const seen[] = {
        {L"c:\\program files\\p\\PYTHON.EXE", true},  // quotes aside, ASCII case folded
        {L"C:\\PY\\python.exe", true},
        {L"C:\\Py\\python.ex", false},
        {L"C:\\Py\\python.exe2", false},
        {L"C:\\Program Files\\P\\python.ex", false},  // the start of a quoted path
        {L"C:\\Program Files\\P\\python.exe2", false},
        {L"C:\\Program Files\\P", false},
    };
    for (const auto& row : seen) {
        wchar_t* candidate = fake_exact_copy(row.candidate);
        CHECK(executable_already_found(*table, candidate) == row.found, "executable_already_found(\"%s\")",
              shown(row.candidate));
    }
    free(table);
    fake_launcher_reset();
}

// ---- version names

struct VersionCase {
    const char* what;
    const wchar_t* text;
    size_t length;  // units read; the block holds only these, without a terminator
    bool numbered;
    bool has_minor;
    uint32_t major;
    uint32_t minor;
    size_t tag_start;
    size_t platform_start;
};

const VersionCase version_cases[] = {
    {"major, minor and platform", L"3.12-arm64", 10, true, true, 3, 12, 4, 4},
    {"a build tag before the platform", L"3.13t-32", 8, true, true, 3, 13, 4, 5},
    {"a build tag alone", L"3.13t", 5, true, true, 3, 13, 4, 5},
    {"a platform ends the name or is none", L"3.12-64x", 8, true, true, 3, 12, 4, 8},
    {"a major and its platform", L"3-32", 4, true, false, 3, 0, 1, 1},
    {"a platform beyond the units read is none", L"3.12-32", 6, true, true, 3, 12, 4, 6},
    {"the dot at the end of the units read", L"3.12", 2, true, false, 3, 0, 1, 2},
    {"a dot without a digit after it begins the build tag", L"3.x", 3, true, false, 3, 0, 1, 3},
    {"a dot right before the platform is the build tag", L"3.-32", 5, true, false, 3, 0, 1, 2},
    {"a digit run at the end of the units read", L"3.12", 3, true, true, 3, 1, 3, 3},
    {"the largest number", L"3.999999999", 11, true, true, 3, 999999999, 11, 11},
    {"one more is no version", L"3.1000000000", 12, false, false, 0, 0, 0, 0},
    {"a major beyond 32 bits", L"4294967296.1", 12, false, false, 0, 0, 0, 0},
    {"leading zeros count for nothing", L"0000000000003.0000000000012t", 28, true, true, 3, 12, 27, 28},
    {"no digits first", L"_d3.7", 5, false, false, 0, 0, 0, 0},
    {"nothing", L"", 0, false, false, 0, 0, 0, 0},
};

void test_versions()
{
    for (const VersionCase& row : version_cases) {
        wchar_t* text = static_cast<wchar_t*>(malloc(row.length == 0 ? 1 : row.length * sizeof(wchar_t)));
        memcpy(text, row.text, row.length * sizeof(wchar_t));
        VersionParts parts = parse_version(text, row.length);
        CHECK(parts.numbered == row.numbered, "%s: numbered %d", row.what, parts.numbered);
        if (parts.numbered && row.numbered)
            CHECK(parts.has_minor == row.has_minor && parts.major == row.major && parts.minor == row.minor &&
                      parts.tag_start == row.tag_start && parts.platform_start == row.platform_start,
                  "%s: %u, minor %d %u, tag at %zu, platform at %zu", row.what, parts.major, parts.has_minor,
                  parts.minor, parts.tag_start, parts.platform_start);
        free(text);
    }

    // A name of the registry's 255 characters is kept whole; one more does not fit.
    for (size_t length = 255; length <= 256; ++length) {
        wchar_t* name = repeated(L't', length - 5, L"3.12-");
        InterpreterRecord* record = static_cast<InterpreterRecord*>(malloc(sizeof(InterpreterRecord)));
        bool fits = set_record_version(record, name);
        CHECK(fits == (length == 255), "set_record_version(%zu characters): %d", length, fits);
        if (fits) {
            CHECK_TEXT(record->version_text, name, "a name of 255 characters");
            CHECK(record->version.numbered && record->version.minor == 12 && record->version.tag_start == 4,
                  "a name of 255 characters is version 3.12 with its tag");
        } else {
            CHECK(record->version_text[0] == 0 && !record->version.numbered, "a name that does not fit leaves none");
        }
        free(record);
        free(name);
    }
}

// ---- a full table in order

// The two decimal digits of n at text.
void put_two_digits(wchar_t* text, int n)
{
    text[0] = static_cast<wchar_t>(L'0' + n / 10);
    text[1] = static_cast<wchar_t>(L'0' + n % 10);
}

// 100 records, the table's capacity, found in a scrambled order: record i
// is version 3.m with m = ((i * 37) % 100) / 2 in two digits ("3.07" is
// 3.7), so each of 3.0 to 3.49 comes twice, and its path names i. The
// order is by version, higher first; of two equal records the one found
// first stays first; each record moves whole, its path with its version.
void test_full_table_order()
{
    InterpreterTable* table = static_cast<InterpreterTable*>(calloc(1, sizeof(InterpreterTable)));
    for (int i = 0; i < interpreter_table_capacity; ++i) {
        wchar_t version[] = L"3.__";
        wchar_t path[] = L"C:\\p__\\python.exe";
        put_two_digits(version + 2, ((i * 37) % 100) / 2);
        put_two_digits(path + 4, i);
        InterpreterRecord& record = table->records[i];
        set_record_version(&record, version);
        store_executable_path(record.executable_path, path);
        record.bitness = 64;
    }
    table->count = interpreter_table_capacity;
    sort_interpreters(table, false);
    CHECK(table->count == interpreter_table_capacity, "a full table keeps its count: %d", table->count);
    int previous_minor = 50, previous_found = -1;
    for (int k = 0; k < interpreter_table_capacity; ++k) {
        const InterpreterRecord& record = table->records[k];
        const wchar_t* path = record.executable_path;
        int found = (path[4] - L'0') * 10 + (path[5] - L'0');
        int minor = static_cast<int>(record.version.minor);
        CHECK(minor == ((found * 37) % 100) / 2, "place %d: version 3.%d holds the path of record %d", k, minor, found);
        CHECK(minor < previous_minor || (minor == previous_minor && found > previous_found),
              "place %d: 3.%d of record %d after 3.%d of record %d", k, minor, found, previous_minor, previous_found);
        previous_minor = minor;
        previous_found = found;
    }
    free(table);
}

// ---- the command names of a py.ini

// 100 names of 259 characters, the longest the table keeps (25,900 units
// of names, far more than any one list buffer of the profile reader's):
// every name is read from the section as written, and each has its own
// command, the last one too.
void test_every_name_read()
{
    fake_launcher_reset();
    fake_system_reset();
    constexpr int name_count = 100;
    constexpr size_t name_length = command_name_capacity - 1;
    const wchar_t value[] = L"=C:\\bin\\tool.exe NN\n";
    constexpr size_t value_length = sizeof value / sizeof(wchar_t) - 1;
    const wchar_t head[] = L"[commands]\n";
    constexpr size_t head_length = sizeof head / sizeof(wchar_t) - 1;
    constexpr size_t line_length = name_length + value_length;
    static wchar_t text[head_length + name_count * line_length];
    memcpy(text, head, head_length * sizeof(wchar_t));
    for (int i = 0; i < name_count; ++i) {
        wchar_t* at = text + head_length + i * line_length;
        for (size_t k = 0; k < name_length; ++k)
            at[k] = L'n';
        put_two_digits(at, i);
        memcpy(at + name_length, value, value_length * sizeof(wchar_t));
        put_two_digits(at + line_length - 3, i);
    }
    fake_set_ini(L"C:\\work\\py.ini", text, sizeof text / sizeof(wchar_t));
    CommandTable* table = static_cast<CommandTable*>(calloc(1, sizeof(CommandTable)));
    read_commands(table, L"C:\\work\\py.ini");
    CHECK(table->count == name_count, "every name of the section: %d entries", table->count);
    for (int i = 0; i < table->count; ++i) {
        const CommandEntry& entry = table->entries[i];
        int number = (entry.name[0] - L'0') * 10 + (entry.name[1] - L'0');
        CHECK(number == i && units(entry.name) == name_length, "entry %d: the name of line %d, %zu characters", i,
              number, units(entry.name));
        wchar_t expected[] = L"C:\\bin\\tool.exe NN";
        put_two_digits(expected + units(expected) - 2, i);
        CHECK_TEXT(entry.command, expected, "a command of a name of 259 characters");
        CHECK(entry.config_path != nullptr && same_text(entry.config_path, L"C:\\work\\py.ini"),
              "entry %d names its file", i);
    }
    CHECK(!fake_trace_contains(L"not enough space"), "nothing traced as not fitting");
    free(table);
    fake_launcher_reset();
    fake_system_reset();
}

// ---- the made-up shebang line

struct InventCase {
    const char* what;
    const wchar_t* script_path;  // nullptr: built by the test
    bool result;
    const wchar_t* line;
};

const InventCase invent_cases[] = {
    {"Scripts folder", L"C:\\envs\\tool\\Scripts\\tool-script.py", true, L"#!C:\\envs\\tool\\python.exe"},
    {"forward slashes", L"C:/envs/tool/Scripts/tool-script.py", true, L"#!C:\\envs\\tool\\python.exe"},
    {"root directory", L"C:\\tool-script.py", true, L"#!C:\\python.exe"},
    {"no directory", L"tool-script.py", true, L"#!python.exe"},
    {"blank in the folder", L"C:\\My Envs\\Scripts\\t.py", true, L"#!\"C:\\My Envs\\python.exe\""},
    {"empty path", L"", false, L""},
};

void test_invent()
{
    MadeUpLine* made_up = static_cast<MadeUpLine*>(malloc(sizeof(MadeUpLine)));
    for (const InventCase& row : invent_cases) {
        fake_launcher_reset();
        wchar_t* path = fake_exact_copy(row.script_path);
        bool result = invent_shebang(path, made_up);
        CHECK(result == row.result, "invent_shebang %s: %d", row.what, result);
        if (result)
            CHECK_TEXT(made_up->line, row.line, row.what);
    }

    // Longer than any path buffer: a directory part of 255 characters splits,
    // one of 256 does not and nothing is made up; 770 characters are refused,
    // and so are 771, the line's whole capacity: the path's copy into the
    // line does not fit, and an empty copy would make up "#!python.exe".
    struct {
        wchar_t* path;
        bool result;
    } const long_paths[] = {
        {repeated(L'a', 253, L"C:\\", L"\\x.py"), true},
        {repeated(L'a', 254, L"C:\\", L"\\x.py"), false},
        {repeated(L'a', 256, L"C:\\d\\"), false},  // a file name of 256 characters
        {repeated(L'a', 767, L"C:\\"), false},
        {repeated(L'a', 768, L"C:\\"), false},
        {repeated(L'a', 900, L"C:\\"), false},
    };
    for (const auto& row : long_paths) {
        fake_launcher_reset();
        bool result = invent_shebang(row.path, made_up);
        CHECK(result == row.result, "invent_shebang of %zu characters: %d", units(row.path), result);
        if (result)
            CHECK_TEXT(made_up->line, L"#!C:\\python.exe", "long path");
        free(row.path);
    }
    free(made_up);
}

// ---- the Store's alias folder

constexpr wchar_t local_appdata[] = L"C:\\Users\\u\\AppData\\Local";

struct WindowsAppsCase {
    const wchar_t* path;
    const wchar_t* local_appdata;
    bool lies_in;
};

#define APPS L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps"

const WindowsAppsCase windows_apps_cases[] = {
    {APPS L"\\python.exe", local_appdata, true},
    {L"c:\\users\\U\\APPDATA\\local\\MICROSOFT\\windowsapps\\PYTHON.EXE", local_appdata, true},
    {APPS L"\\python.exe", L"C:\\Users\\u\\AppData\\Local\\", true},
    // The folder however a path spells it: separators, "." and "..", doubled '\'.
    {L"C:/Users/u/AppData/Local/Microsoft/WindowsApps/python.exe", local_appdata, true},
    {L"C:\\Users\\u\\AppData\\Local\\.\\Microsoft\\\\WindowsApps\\\\python.exe", local_appdata, true},
    {L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\Sub\\..\\python.exe", local_appdata, true},
    {APPS L"\\Sub\\python.exe", local_appdata, false},
    {APPS L"\\", local_appdata, false},
    {APPS, local_appdata, false},
    {APPS L"X\\python.exe", local_appdata, false},
    {L"C:\\Users\\u\\AppData\\Local2\\Microsoft\\WindowsApps\\python.exe", local_appdata, false},
    {L"C:\\Users\\u\\AppData", local_appdata, false},  // shorter than the folder: never read past its end
    // Letter case folded as the file system folds it, not for ASCII alone.
    {L"C:\\Users\\J\u00D6RG\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe", L"C:\\Users\\J\u00F6rg\\AppData\\Local",
     true},
    {L"C:\\Users\\Jorg\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe", L"C:\\Users\\J\u00F6rg\\AppData\\Local",
     false},
    {L"Microsoft\\WindowsApps\\python.exe", L"Microsoft", false},  // a relative path is no folder of the system's
    {L"\\Microsoft\\WindowsApps\\python.exe", L"", false},  // no folder from the system: nothing is the alias
};

struct PastWindowsAppsCase {
    const char* why;
    const wchar_t* path_variable;
    const wchar_t* found;  // nullptr: none
};

const PastWindowsAppsCase past_windows_apps_cases[] = {
    {"every spelling of the folder is left out, and what follows it is found",
     APPS L";C:/Users/u/AppData/Local/Microsoft/WindowsApps/;C:\\Users\\U\\AppData\\Local\\.\\Microsoft\\\\WindowsApps;"
          L"C:\\bin",
     L"C:\\bin\\python.exe"},
    {"only the folder on PATH: nothing past it", L"\"" APPS L"\\\"", nullptr},
    {"a folder below it is another folder", APPS L"\\Sub;C:\\bin", APPS L"\\Sub\\python.exe"},
};

void test_windows_apps()
{
    for (const WindowsAppsCase& row : windows_apps_cases) {
        wchar_t* path = fake_exact_copy(row.path);
        wchar_t* folder = fake_exact_copy(row.local_appdata);
        CHECK(lies_in_windows_apps(path, folder) == row.lies_in, "lies_in_windows_apps(\"%s\", \"%s\")",
              shown(row.path), shown(row.local_appdata));
    }
    for (const PastWindowsAppsCase& row : past_windows_apps_cases) {
        fake_launcher_reset();
        fake_system_reset();
        fake_add_file(APPS L"\\python.exe", fake_exe_64);
        fake_add_file(APPS L"\\Sub\\python.exe", fake_exe_64);
        fake_add_file(L"C:\\bin\\python.exe", fake_exe_64);
        fake_set_env(L"PATHEXT", L".COM;.EXE");
        fake_set_env(L"PATH", row.path_variable);
        TestContext test;
        open_test_context(&test, L"C:\\envs\\tool\\Scripts\\tool-script.py", fake_exact_copy(local_appdata));
        wchar_t* found = static_cast<wchar_t*>(malloc(program_path_capacity * sizeof(wchar_t)));
        bool result = find_program_past_windows_apps(L"python.exe", test.context, found);
        CHECK_TEXT(result ? found : nullptr, row.found, row.why);
        free(found);
        close_test_context(&test);
    }
    fake_launcher_reset();
    fake_system_reset();
}

// ---- script heads that end at the edge of what was read

// What the head decided: nothing (the next stage is asked), a program, or
// the end of the run.
enum HeadResult { head_none, head_decided, head_fatal };

struct HeadCase {
    const char* what;
    const char* bytes;
    size_t byte_count;
    HeadResult result;
    const wchar_t* command;  // decided: what heads the command line; nullptr: the x...x line of the row
    const wchar_t* arguments = nullptr;  // decided: the first line's arguments, when given
};

#define BYTES(text) text, sizeof(text) - 1

const HeadCase head_cases[] = {
    // The last unit is cut short by the end of the bytes read: no whole LF
    // unit, so no line end, and no byte beyond them is read.
    {"UTF-16LE", BYTES("\xFF\xFE#\0!\0x\0\n"), head_none, nullptr},
    {"UTF-16BE", BYTES("\xFE\xFF\0#\0!\0x\0\n"), head_decided, L"x"},
    {"UTF-32LE", BYTES("\xFF\xFE\0\0#\0\0\0!\0\0\0x\0\0\0\n"), head_none, nullptr},
    {"UTF-32BE", BYTES("\0\0\xFE\xFF\0\0\0#\0\0\0!\0\0\0x\0\0\0\n"), head_decided, L"x"},
    {"a 3.8 compiled script of 4 bytes", BYTES("\x48\x0D\x0D\x0A"), head_decided, L"C:\\Python38\\python.exe"},
    {"nothing read", "", 0, head_none, nullptr},
    {"only the UTF-8 marker", BYTES("\xEF\xBB\xBF"), head_none, nullptr},
    {"only the UTF-32LE marker", BYTES("\xFF\xFE\0\0"), head_none, nullptr},
    {"UTF-8 cut inside a character", BYTES("#!x\xE2\x82"), head_none, nullptr},
    // The line's text ends at its first NUL: the white space before it is
    // cut off as at the line's end, and never reaches the child.
    {"white space before a NUL", BYTES("#!x \x0C\t\0junk\n"), head_decided, L"x"},
    // A found program's arguments begin after all the white space behind
    // it, as every first line's do: a form feed is no argument of its own.
    {"a found program, a tab and a form feed", BYTES("#!C:\\Python38\\python.exe\t\x0C-E\n"), head_decided,
     L"C:\\Python38\\python.exe", L"-E"},
};

// One head, asked as the entry routine asks it, in a world with Python 3.8
// registered and no py.ini.
struct HeadRun {
    ScriptHead head;
    TestContext test;
    CommandTable commands;
    InterpreterTable interpreters;
    Decision decision;
};

void run_head(void* context)
{
    HeadRun* run = static_cast<HeadRun*>(context);
    run->decision = maybe_handle_shebang(run->head, run->test.context, run->commands, &run->interpreters);
}

HeadResult check_head(const char* what, const unsigned char* bytes, size_t count, HeadResult expected,
                      const wchar_t* command, const wchar_t* arguments = nullptr)
{
    fake_launcher_reset();
    fake_system_reset();
    fake_register_python(L"3.8", L"C:\\Python38", fake_exe_64);
    HeadRun* run = static_cast<HeadRun*>(calloc(1, sizeof(HeadRun)));
    run->head = ScriptHead{bytes, count};
    open_test_context(&run->test, L"C:\\envs\\tool\\Scripts\\tool-script.py");
    run_guarded(run_head, run);
    HeadResult result = outcome.kind == outcome_fatal ? head_fatal : run->decision.made ? head_decided : head_none;
    CHECK(result == expected, "%s: result %d, expected %d", what, result, expected);
    if (expected == head_decided && result == head_decided) {
        CHECK_TEXT(run->decision.command, command, what);
        if (arguments != nullptr)
            CHECK_TEXT(run->decision.arguments, arguments, what);
    }
    close_test_context(&run->test);
    free(run);
    return result;
}

// ---- first lines, encoded

enum Encoding { utf8, utf8_marked, utf16le, utf16be, utf32le, utf32be };

// The text behind its encoding's marker, in a block of exactly its size: in
// UTF-8 only ASCII text, in UTF-16 and UTF-32 none above U+FFFF.
unsigned char* encoded(Encoding encoding, const wchar_t* text, size_t* count)
{
    static const char* const markers[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\xFF\xFE\0\0", "\0\0\xFE\xFF"};
    static const size_t marker_sizes[] = {0, 3, 2, 2, 4, 4};
    static const size_t unit_sizes[] = {1, 1, 2, 2, 4, 4};
    bool big_endian = encoding == utf16be || encoding == utf32be;
    size_t unit_size = unit_sizes[encoding];
    size_t length = units(text);
    *count = marker_sizes[encoding] + unit_size * length;
    unsigned char* bytes = static_cast<unsigned char*>(malloc(*count > 0 ? *count : 1));
    memcpy(bytes, markers[encoding], marker_sizes[encoding]);
    unsigned char* unit = bytes + marker_sizes[encoding];
    for (size_t i = 0; i < length; ++i, unit += unit_size) {
        for (size_t k = 0; k < unit_size; ++k) {
            size_t shift = 8 * (big_endian ? unit_size - 1 - k : k);
            unit[k] = static_cast<unsigned char>(static_cast<uint32_t>(text[i]) >> shift);
        }
    }
    return bytes;
}

struct LineCase {
    const char* what;
    Encoding encoding;
    const wchar_t* before;  // the line: before, stretch x's, after
    size_t stretch;
    const wchar_t* after;
    HeadResult result;
    const wchar_t* command;  // decided: nullptr for the stretch of x's; fatal: the message
};

constexpr const wchar_t* made_up = L"C:\\envs\\tool\\python.exe";
constexpr const wchar_t* head_too_short =
    L"The first line of 'C:\\envs\\tool\\Scripts\\tool-script.py' does not end within its first 2048 bytes.";
// U+4E0A, U+0A41 and U+010D hold a byte 0x0A or 0x0D, low or high.
constexpr const wchar_t* line_end_bytes = L"\u4E0A\u0A41\u010D";

const LineCase line_cases[] = {
    // A line end is a whole LF or CR unit.
    {"UTF-16LE: bytes 0x0A and 0x0D inside characters", utf16le, L"#!\u4E0A\u0A41\u010D", 0, L"\n",
     head_decided, line_end_bytes},
    {"UTF-16BE: bytes 0x0A and 0x0D inside characters", utf16be, L"#!\u4E0A\u0A41\u010D", 0, L"\n",
     head_decided, line_end_bytes},
    {"UTF-32LE: bytes 0x0A and 0x0D inside characters", utf32le, L"#!\u4E0A\u0A41\u010D", 0, L"\r\n",
     head_decided, line_end_bytes},
    {"UTF-32BE: bytes 0x0A and 0x0D inside characters", utf32be, L"#!\u4E0A\u0A41\u010D", 0, L"\r",
     head_decided, line_end_bytes},
    // A "#!" line is read whole as long as the head holds its line end.
    {"UTF-8: the longest #! line, its LF the head's last byte", utf8, L"#!", 2045, L"\n", head_decided, nullptr},
    {"UTF-8 behind its marker: the longest #! line", utf8_marked, L"#!", 2042, L"\n", head_decided, nullptr},
    {"UTF-16LE: the longest #! line", utf16le, L"#!", 1020, L"\n", head_decided, nullptr},
    {"UTF-32BE: the longest #! line", utf32be, L"#!", 508, L"\n", head_decided, nullptr},
    {"UTF-8: #! and no line end in 2048 bytes", utf8, L"#!", 2046, L"", head_fatal, head_too_short},
    {"UTF-8 behind its marker: #! and no line end in 2048 bytes", utf8_marked, L"#!", 2043, L"", head_fatal,
     head_too_short},
    {"UTF-16LE: #! and no line end in 2048 bytes", utf16le, L"#!", 1021, L"", head_fatal, head_too_short},
    {"UTF-8: #! and no line end in 2047 bytes, all there is", utf8, L"#!", 2045, L"", head_none, nullptr},
    {"UTF-8: no #! and no line end in 2048 bytes", utf8, L"", 2048, L"", head_none, nullptr},
    {"UTF-8: a lone '#' and no line end in 2048 bytes", utf8, L"#", 2047, L"", head_none, nullptr},
    // Any other first line keeps its limit: 255 characters and its line end.
    {"UTF-8: no #!, 255 characters: a line is made up", utf8, L"", 255, L"\n", head_decided, made_up},
    {"UTF-8: no #!, 256 characters: no first line", utf8, L"", 256, L"\n", head_none, nullptr},
    {"UTF-16LE: no #!, 255 characters: a line is made up", utf16le, L"", 255, L"\n", head_decided, made_up},
    {"UTF-16LE: no #!, 256 characters: no first line", utf16le, L"", 256, L"\n", head_none, nullptr},
};

void test_heads()
{
    for (const HeadCase& row : head_cases) {
        unsigned char* bytes = static_cast<unsigned char*>(malloc(row.byte_count));
        memcpy(bytes, row.bytes, row.byte_count);
        check_head(row.what, bytes, row.byte_count, row.result, row.command, row.arguments);
        free(bytes);
    }

    for (const LineCase& row : line_cases) {
        wchar_t* line = repeated(L'x', row.stretch, row.before, row.after);
        size_t count = 0;
        unsigned char* bytes = encoded(row.encoding, line, &count);
        const wchar_t* command = row.command;
        wchar_t* stretched = nullptr;
        if (command == nullptr)
            command = stretched = repeated(L'x', row.stretch);
        HeadResult result = check_head(row.what, bytes, count, row.result, command);
        if (row.result == head_fatal && result == head_fatal) {
            CHECK(outcome.exit_code == 105, "%s: exit code %d", row.what, outcome.exit_code);
            CHECK_TEXT(outcome.message, row.command, row.what);
        }
        if (row.result == head_none)
            CHECK(!fake_trace_contains(L"parse_shebang"), "%s: nothing is interpreted", row.what);
        free(stretched);
        free(bytes);
        free(line);
    }
    fake_launcher_reset();
    fake_system_reset();
}

}  // namespace

// ---- the full form of a path

struct NormalizeCase {
    const char* why;
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* expected;  // "": none
};

const NormalizeCase normalize_cases[] = {
    {"'/' is '\\', runs of '\\' are one, \".\" goes, no final '\\'", L"C:/a//b\\.\\c\\", nullptr, L"C:\\a\\b\\c"},
    {"\"..\" takes the folder before it away, never the root", L"C:\\a\\..\\..\\b\\..", nullptr, L"C:\\"},
    {"a drive's root keeps its '\\'", L"c:\\.", nullptr, L"c:\\"},
    {"a share is the root of a UNC path", L"//srv/share/../x\\", nullptr, L"\\\\srv\\share\\x"},
    {"\\\\?\\ paths are the system's own: as they stand", L"\\\\?\\C:\\a\\..\\b\\", nullptr, L"\\\\?\\C:\\a\\..\\b\\"},
    {"a relative path lies below base", L".\\bin\\..\\tools", L"C:\\here\\", L"C:\\here\\tools"},
    {"\"..\" of a relative path may leave base", L"..\\python.exe", L"C:\\envs\\tool\\Scripts", L"C:\\envs\\tool\\python.exe"},
    {"\".\" alone is base", L".", L"C:\\here", L"C:\\here"},
    {"a leading '\\' is base's root", L"\\bin", L"C:\\here\\x", L"C:\\bin"},
    {"a leading '\\' on a share", L"\\bin", L"\\\\srv\\sh\\x", L"\\\\srv\\sh\\bin"},
    {"\"X:rest\" lies below base on drive X", L"c:bin", L"C:\\here", L"C:\\here\\bin"},
    {"\"X:rest\" on another drive than base's: none, not a guess", L"D:bin", L"C:\\here", L""},
    {"a relative path without a base: none", L"bin", nullptr, L""},
    {"a base that is not a full path: none", L"bin", L"here", L""},
    {"an empty path: none", L"", L"C:\\here", L""},
};

void test_normalize()
{
    for (const NormalizeCase& c : normalize_cases) {
        size_t expected_length = units(c.expected);
        size_t length = units(c.path);
        // Room for the path below its base, a block of exactly that size.
        size_t capacity = length + (c.base != nullptr ? units(c.base) : 0) + 2;
        wchar_t* path = fake_exact_copy(c.path);
        wchar_t* full_form = static_cast<wchar_t*>(malloc(capacity * sizeof(wchar_t)));
        size_t result = normalize_path(full_form, capacity, path, length, c.base);
        CHECK(result == expected_length && same_text(full_form, c.expected), "%s: %zu \"%s\"", c.why, result,
              shown(full_form));
        // One unit short: nothing is written past the block, and the result is none.
        if (expected_length > 0) {
            result = normalize_path(full_form, expected_length, path, length, c.base);
            CHECK(result == 0 && full_form[0] == 0, "%s: one unit short gives %zu", c.why, result);
        }
        free(full_form);
    }
    fake_launcher_reset();
}

// ---- the search folders

struct SearchListCase {
    const char* why;
    const wchar_t* launcher_path;
    const wchar_t* path_variable;  // nullptr: PATH unset
    const wchar_t* expected;       // the folders, each with its NUL; the literal's own ends the list
    size_t expected_length;        // without that last NUL
};

#define SYSTEM_FOLDERS L"C:\\Windows\\system32\0C:\\Windows\\System\0C:\\Windows\0"
#define LIST(text) text, sizeof(text) / sizeof(wchar_t) - 1

const SearchListCase search_list_cases[] = {
    {"the launcher's folder, the system folders, then PATH in order, and nothing else",
     L"C:\\Tools\\tool-script.py", L"C:\\Python39;C:\\bin", LIST(L"C:\\Tools\0" SYSTEM_FOLDERS L"C:\\Python39\0C:\\bin\0")},
    {"a launcher in a drive's root keeps its '\\': \"C:\" would be drive C's current directory",
     L"C:\\tool-script.py", nullptr, LIST(L"C:\\\0" SYSTEM_FOLDERS)},
    {"a ';' in the launcher's folder is part of that folder, never a relative folder of its own",
     L"C:\\a;b\\tool-script.py", nullptr, LIST(L"C:\\a;b\0" SYSTEM_FOLDERS)},
    {"empty and blank PATH entries name no folder and are left out", L"C:\\Tools\\tool-script.py",
     L";;C:\\bin;; ;\t;\"\";", LIST(L"C:\\Tools\0" SYSTEM_FOLDERS L"C:\\bin\0")},
    {"quoted entries lose their quotes, and a ';' within quotes does not split", L"C:\\T\\t-script.py",
     L"\"C:\\Tools dir\";\"C:\\a;b\";C:\\x\"y\"z;\"C:\\open", LIST(L"C:\\T\0" SYSTEM_FOLDERS L"C:\\Tools dir\0C:\\a;b\0C:\\xyz\0C:\\open\0")},
    {"each folder in its full form", L"C:\\T\\t-script.py", L"C:/bin/;C:\\tools\\\\.\\;C:\\x\\..\\y",
     LIST(L"C:\\T\0" SYSTEM_FOLDERS L"C:\\bin\0C:\\tools\0C:\\y\0")},
    {"a relative PATH entry lies below the current directory: the user asked for it", L"C:\\T\\t-script.py",
     L".;bin;C:\\bin", LIST(L"C:\\T\0" SYSTEM_FOLDERS L"C:\\here\0C:\\here\\bin\0C:\\bin\0")},
    {"no launcher path and an empty PATH: the system folders alone", L"", L"", LIST(SYSTEM_FOLDERS)},
};

size_t list_length(const wchar_t* list)
{
    size_t length = 0;
    while (list[length] != 0)
        length += units(list + length) + 1;
    return length;
}

void test_search_list()
{
    for (const SearchListCase& c : search_list_cases) {
        SearchFolders folders = {c.launcher_path, L"C:\\Windows\\system32", L"C:\\Windows", c.path_variable, L"C:\\here"};
        size_t length = compose_search_list(nullptr, 0, folders);
        CHECK(length == c.expected_length, "%s: length %zu, expected %zu", c.why, length, c.expected_length);
        wchar_t* list = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
        CHECK(compose_search_list(list, length + 1, folders) == length, "%s: second length", c.why);
        CHECK(length == c.expected_length && memcmp(list, c.expected, (length + 1) * sizeof(wchar_t)) == 0, "%s",
              c.why);
        // One unit short: nothing is written past the block, and the list is left empty.
        CHECK(compose_search_list(list, length, folders) == length && list[0] == 0, "%s: short block", c.why);
        free(list);
    }

    // Without a current directory a relative entry has nothing to lie below: it is left out.
    SearchFolders no_current = {L"C:\\T\\t-script.py", L"C:\\Windows\\system32", L"C:\\Windows", L".;C:\\bin", L""};
    CHECK(compose_search_list(nullptr, 0, no_current) ==
              sizeof(L"C:\\T\0" SYSTEM_FOLDERS L"C:\\bin\0") / sizeof(wchar_t) - 1,
          "a relative entry without a current directory");

    // PATH at its longest, 32767 characters: 128 folders of 255, every one kept.
    wchar_t* long_path = repeated(L'p', 128 * 256 - 1);
    for (size_t i = 0; i < 128; ++i) {
        long_path[i * 256] = L'C';
        long_path[i * 256 + 1] = L':';
        long_path[i * 256 + 2] = L'\\';
        if (i > 0)
            long_path[i * 256 - 1] = L';';
    }
    SearchFolders folders = {L"C:\\T\\t-script.py", L"C:\\Windows\\system32", L"C:\\Windows", long_path, L"C:\\here"};
    size_t length = compose_search_list(nullptr, 0, folders);
    wchar_t* list = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    compose_search_list(list, length + 1, folders);
    size_t system_length = sizeof(SYSTEM_FOLDERS) / sizeof(wchar_t) - 1;
    CHECK(units(long_path) == 32767 && length == 5 + system_length + 128 * 256 && list_length(list) == length,
          "a PATH of 32767 characters: length %zu", length);
    // An entry too long to hold a found path is left out.
    wchar_t* too_long = repeated(L'p', command_text_capacity, L"C:\\");
    folders.path_variable = too_long;
    CHECK(compose_search_list(nullptr, 0, folders) == 5 + system_length, "an entry of 1027 characters");
    free(too_long);
    free(list);
    free(long_path);
}

// ---- the one search

enum SearchKind { by_pathext, by_program, past_c_apps };

struct SearchCase {
    const char* why;
    SearchKind kind;        // as a console, as a program, or as a console leaving out C:\apps
    const wchar_t* pathext; // nullptr: unset
    const wchar_t* name;
    const wchar_t* found;   // nullptr: none
};

#define SCRIPTS L"C:\\envs\\tool\\Scripts"

const SearchCase search_cases[] = {
    // Folder by folder, every extension in each folder.
    {"an extension in an earlier folder beats an earlier extension in a later one", by_pathext, L".COM;.EXE", L"pip",
     SCRIPTS L"\\pip.EXE"},
    {"a .bat shim early on PATH beats the .exe further on", by_pathext, L".COM;.EXE;.BAT", L"npm",
     L"C:\\shims\\npm.BAT"},
    {"in one folder, the order of PATHEXT decides; empty items are skipped", by_pathext, L";;.EXE;;.COM;", L"rtool",
     L"C:\\bin\\rtool.EXE"},
    {"a name with an extension of PATHEXT is taken as written", by_pathext, L".COM;.EXE", L"node.exe",
     L"C:\\bin\\node.exe"},
    {"extensions compare ignoring case", by_pathext, L".com;.exe", L"NODE.EXE", L"C:\\bin\\NODE.EXE"},
    {"a dotted name gets each extension of PATHEXT", by_pathext, L".COM;.EXE", L"pypy3.10", L"C:\\bin\\pypy3.10.EXE"},
    {"an extension that PATHEXT lacks gets one too", by_pathext, L".COM", L"node.exe", nullptr},
    {"never the bare name", by_pathext, L".COM;.EXE", L"rbare", nullptr},
    {"a folder named like the program is no program", by_pathext, L".EXE", L"dir", nullptr},
    {"a PATHEXT item with a folder part is no extension: never a file in a folder below", by_pathext,
     L"\\tool.EXE;.COM", L"sub", nullptr},
    {"nor one with a ':', which would name a stream of a file", by_pathext, L":s.exe;.COM", L"rtool",
     L"C:\\bin\\rtool.COM"},
    {"PATHEXT unset: a name with an extension is taken as written", by_pathext, nullptr, L"node.exe",
     L"C:\\bin\\node.exe"},
    {"PATHEXT unset: a name without one is not found", by_pathext, nullptr, L"node", nullptr},
    // A name with a folder part, in that folder alone.
    {"..\\ lies below the script's folder, not below the current directory", by_pathext, L".COM;.EXE",
     L"..\\python.exe", L"C:\\envs\\tool\\python.exe"},
    {".\\ is the script's folder: the python.exe in the current directory is not found", by_pathext, L".COM;.EXE",
     L".\\python.exe", nullptr},
    {"a folder part, '/' or '\\', and the extensions of PATHEXT", by_pathext, L".COM;.EXE", L"sub/tool",
     SCRIPTS L"\\sub\\tool.EXE"},
    {"a full path, however spelt, in its full form", by_pathext, L".COM;.EXE", L"C:/envs//tool/./python",
     L"C:\\envs\\tool\\python.EXE"},
    {"a drive without a '\\' after it is as the system reads it, not a bare name", by_pathext, L".EXE", L"C:rtool",
     L"C:rtool.EXE"},
    // A program that a command names, as the system takes a program's name.
    {"a bare program gets .exe", by_program, nullptr, L"node", L"C:\\bin\\node.exe"},
    {"a dotted program is taken as written first", by_program, nullptr, L"pypy3.10", L"C:\\bin\\pypy3.10"},
    {"then with .exe", by_program, nullptr, L"pypy3.9", L"C:\\bin\\pypy3.9.exe"},
    {"a program's own extension is never followed by another", by_program, nullptr, L"rtool.com",
     L"C:\\bin\\rtool.com"},
    {"a relative program lies below the script's folder", by_program, nullptr, L"..\\python",
     L"C:\\envs\\tool\\python.exe"},
    {"never below the current directory", by_program, nullptr, L"..\\..\\python.exe", nullptr},
    {"it may climb from the script's folder to the root: C:\\python.exe is what it names there", by_program, nullptr,
     L"..\\..\\..\\python", L"C:\\python.exe"},
    // Past a folder, as the search past WindowsApps goes.
    {"a folder left out is left out in every spelling", past_c_apps, L".EXE", L"python.exe", L"C:\\bin\\python.exe"},
};

void set_up_search_world()
{
    fake_launcher_reset();
    fake_system_reset();
    fake_set_env(L"PATH", L"C:\\apps;C:/APPS/;C:\\shims;C:\\bin");
    const wchar_t* const programs[] = {
        SCRIPTS L"\\pip.exe", L"C:\\bin\\pip.com", L"C:\\shims\\npm.bat", L"C:\\bin\\npm.exe", L"C:\\bin\\rtool.com",
        L"C:\\bin\\rtool.exe", L"C:\\bin\\node.exe", L"C:\\bin\\pypy3.10.exe", L"C:\\bin\\pypy3.10", L"C:\\bin\\rbare",
        L"C:\\bin\\pypy3.9.exe", L"C:\\bin\\rtool.com.exe", SCRIPTS L"\\rtool:s.exe",
        L"C:\\envs\\tool\\python.exe", SCRIPTS L"\\sub\\tool.exe", L"C:\\apps\\python.exe", L"C:\\bin\\python.exe",
        // Planted in the current directory, C:\here, and beside it.
        L"C:\\here\\python.exe", L"C:\\python.exe",
        // As the system names a file of drive C's own current directory.
        L"C:rtool.exe", nullptr,
    };
    for (const wchar_t* const* program = programs; *program != nullptr; ++program)
        fake_add_file(*program, fake_exe_64);
    fake_add_file(L"C:\\bin\\dir.exe", fake_directory);
}

void test_search()
{
    wchar_t* found = static_cast<wchar_t*>(malloc(program_path_capacity * sizeof(wchar_t)));
    for (const SearchCase& c : search_cases) {
        set_up_search_world();
        if (c.pathext != nullptr)
            fake_set_env(L"PATHEXT", c.pathext);
        TestContext test;
        open_test_context(&test, SCRIPTS L"\\tool-script.py");
        wchar_t* name = fake_exact_copy(c.name);
        ProgramSearch search = c.kind == by_program ? search_as_program : search_as_console;
        const wchar_t* skipped = c.kind == past_c_apps ? L"C:\\apps" : nullptr;
        bool result = find_program(name, search, skipped, test.context, found);
        CHECK_TEXT(result ? found : nullptr, c.found, c.why);
        CHECK(result || found[0] == 0, "%s: nothing found leaves the result empty", c.why);
        close_test_context(&test);
    }
    // A folder part whose full form, below the script's folder, is one unit
    // shorter than a found path may be: looked in, where no program fits, and
    // nothing is written past the block that holds the folder.
    set_up_search_world();
    TestContext test;
    open_test_context(&test, SCRIPTS L"\\tool-script.py");
    wchar_t* long_folder =
        repeated(L'a', program_path_capacity - 1 - units(SCRIPTS L"\\sub\\"), L"sub\\", L"\\tool");
    CHECK(!find_program(long_folder, search_as_program, nullptr, test.context, found),
          "a folder part of the longest full form finds nothing");
    free(long_folder);
    close_test_context(&test);
    free(found);
    fake_launcher_reset();
    fake_system_reset();
}
// The quote that the profile reader took off a command, told from the
// section's lines as written: the first line of the name decides.
struct DroppedQuoteCase {
    const char* why;
    const wchar_t* ini;
    const wchar_t* command;
    wchar_t quote;
};

const DroppedQuoteCase dropped_quote_cases[] = {
    {"a path in double quotes", L"[commands]\ntool=\"C:\\a b\\t.exe\"\n", L"C:\\a b\\t.exe", L'"'},
    {"single quotes too", L"[commands]\ntool='x y'\n", L"x y", L'\''},
    {"a value without quotes", L"[commands]\ntool=python -u\n", L"python -u", 0},
    {"quotes around two parts are taken off too", L"[commands]\ntool=\"a\" --o \"b\"\n", L"a\" --o \"b", L'"'},
    {"a quote at one end only stays", L"[commands]\ntool=\"a b\n", L"\"a b", 0},
    {"the first line of the name decides, in any case", L"[commands]\nTOOL=\"x\"\ntool=plain\n", L"x", L'"'},
    {"a later quoted line of the name does not", L"[commands]\ntool=plain\nTool=\"x\"\n", L"plain", 0},
    {"blanks around the name and the value as written", L"[commands]\n  tool  =  \"x y\"  \n", L"x y", L'"'},
    {"a line without '=' and a longer name before it", L"[commands]\njunk\ntools=\"q\"\ntool=\"x\"\n", L"x", L'"'},
};

// quote_taken_off on its own: a value that the reader gave and that is not
// the one written, as when the file changed between the two reads, which
// the profile files above cannot give (the table above holds the rest).
// Each text lies in a block of its own size.
struct QuoteTakenOffCase {
    const char* why;
    const wchar_t* written;
    const wchar_t* value;
    wchar_t quote;
};

const QuoteTakenOffCase quote_taken_off_cases[] = {
    {"the value written, less its quotes", L"\"a b\"", L"a b", L'"'},
    {"a value that is the start of the one written", L"\"a b c\"", L"a b", 0},
    {"a value longer than the one written", L"\"a\"", L"a\"x", 0},
    {"another value of the same length, from its first unit on", L"\"a b\"", L"x b", 0},
    {"the same character at both ends, but no quote", L"xabx", L"ab", 0},
};

void test_quote_taken_off()
{
    for (const QuoteTakenOffCase& c : quote_taken_off_cases) {
        const wchar_t* written = fake_exact_copy(c.written);
        const wchar_t* value = fake_exact_copy(c.value);
        wchar_t quote = quote_taken_off(written, units(written), value, units(value));
        CHECK(quote == c.quote, "%s: quote %d, expected %d", c.why, quote, c.quote);
    }
    fake_launcher_reset();
}

// The longest value a table keeps, 1023 characters, that lost its outer
// quotes but holds another: both quotes come back around the whole of it.
// The line names the command alone: the decision holds no arguments.
void test_longest_quoted_command()
{
    const wchar_t* path = L"C:\\Tools\\py.ini";
    const wchar_t* start = L"C:\\a b\\t.exe\" --out \"";
    wchar_t* value = repeated(L'x', 1023 - units(start), start);
    wchar_t* ini = repeated(L'x', 0, L"[commands]\ntool=\"", value);
    wchar_t* written = repeated(L'x', 0, ini, L"\"\n");
    wchar_t* restored = repeated(L'x', 0, L"\"", value);
    wchar_t* expected = repeated(L'x', 0, restored, L"\"");
    fake_launcher_reset();
    fake_system_reset();
    fake_set_ini(path, written, units(written));
    CommandTable* table = static_cast<CommandTable*>(calloc(1, sizeof(CommandTable)));
    read_commands(table, path);
    TestContext test;
    open_test_context(&test, L"C:\\envs\\tool\\Scripts\\tool-script.py");
    // The decision is made in a block of other bytes: a line without
    // arguments of its own gives the decision none, whatever lay there.
    wchar_t line[] = L"tool";
    Decision* decision = static_cast<Decision*>(malloc(sizeof(Decision)));
    memset(decision, 'x', sizeof(Decision));
    new (decision) Decision(line_command_decision(line, LineSource{false, nullptr}, test.context, *table));
    CHECK(decision->made, "the longest quoted command: no decision");
    CHECK_TEXT(decision->command, expected, "the longest quoted command");
    CHECK_TEXT(decision->arguments, L"", "the longest quoted command: the line's arguments");
    close_test_context(&test);
    free(decision);
    free(table);
    wchar_t* const texts[] = {value, ini, written, restored, expected};
    for (wchar_t* text : texts)
        free(text);
    fake_launcher_reset();
    fake_system_reset();
}

// A commands section of 100 lines read into table: line i is
// format(prefix, i, i), with the even format and prefix for even i.
void read_hundred_commands(CommandTable* table, const wchar_t* path, const wchar_t* even_prefix,
                           const wchar_t* even_format, const wchar_t* odd_prefix, const wchar_t* odd_format)
{
    static wchar_t ini[100 * 24 + 16];
    size_t at = 0;
    for (const wchar_t* head = L"[commands]\n"; *head != 0; ++head)
        ini[at++] = *head;
    for (int i = 0; i < 100; ++i) {
        bool even = i % 2 == 0;
        at += static_cast<size_t>(format_text(ini + at, 24, even ? even_format : odd_format,
                                              even ? even_prefix : odd_prefix, i, i));
    }
    fake_set_ini(path, ini, at);
    read_commands(table, path);
}

// The first table entry named name, letter case aside, or nullptr.
const CommandEntry* entry_of(const CommandTable& table, const wchar_t* name)
{
    for (int i = 0; i < table.count; ++i)
        if (same_ignoring_ascii_case(table.entries[i].name, name))
            return &table.entries[i];
    return nullptr;
}

void test_dropped_quotes()
{
    const wchar_t* path = L"C:\\Tools\\py.ini";
    CommandTable* table = static_cast<CommandTable*>(malloc(sizeof(CommandTable)));
    for (const DroppedQuoteCase& c : dropped_quote_cases) {
        fake_launcher_reset();
        fake_system_reset();
        fake_set_ini(path, c.ini, units(c.ini));
        table->count = 0;
        read_commands(table, path);
        const CommandEntry* entry = entry_of(*table, L"tool");
        CHECK(entry != nullptr, "%s: no entry", c.why);
        if (entry == nullptr)
            continue;
        CHECK_TEXT(entry->command, c.command, c.why);
        CHECK(entry->dropped_quote == c.quote, "%s: quote %d, expected %d", c.why, entry->dropped_quote, c.quote);
    }

    // A file without commands, the usual py.ini of defaults alone, gives no
    // entry: the reader hands back an empty list.
    const wchar_t* const inis_without_commands[] = {L"[defaults]\npython=3\n", L"[commands]\n", L""};
    for (const wchar_t* ini : inis_without_commands) {
        fake_launcher_reset();
        fake_system_reset();
        fake_set_ini(path, ini, units(ini));
        table->count = 0;
        read_commands(table, path);
        CHECK(table->count == 0, "a py.ini without commands (%ls): %d entries", ini, table->count);
    }

    // A name longer than the table keeps (cut to 259 characters) still finds
    // its own line among many, by its whole name.
    static wchar_t long_name_ini[400 + 50 * 8];
    size_t long_at = 0;
    for (const wchar_t* head = L"[commands]\n"; *head != 0; ++head)
        long_name_ini[long_at++] = *head;
    for (int i = 0; i < 50; ++i)
        long_at += static_cast<size_t>(format_text(long_name_ini + long_at, 8, L"a%d=1\n", i));
    for (int i = 0; i < 300; ++i)
        long_name_ini[long_at++] = L'n';
    for (const wchar_t* tail = L"=\"x y\"\n"; *tail != 0; ++tail)
        long_name_ini[long_at++] = *tail;
    fake_launcher_reset();
    fake_system_reset();
    fake_set_ini(path, long_name_ini, long_at);
    table->count = 0;
    read_commands(table, path);
    CHECK(table->count == 51 && units(table->entries[50].name) == 259, "a name of 300 characters: %d entries",
          table->count);
    if (table->count == 51) {
        CHECK_TEXT(table->entries[50].command, L"x y", "a name of 300 characters");
        CHECK(table->entries[50].dropped_quote == L'"', "a name of 300 characters: quote %d",
              table->entries[50].dropped_quote);
    }

    // A full table, values quoted and not by turns: each name finds its own
    // first line among many, whatever their names share.
    fake_launcher_reset();
    fake_system_reset();
    table->count = 0;
    read_hundred_commands(table, path, L"t", L"%ls%d=\"v %d\"\n", L"T", L"%ls%d=v %d\n");
    CHECK(table->count == 100, "a full table: %d entries", table->count);
    for (int i = 0; i < table->count; ++i) {
        int number = 0;
        for (const wchar_t* digit = table->entries[i].name + 1; *digit >= L'0' && *digit <= L'9'; ++digit)
            number = number * 10 + (*digit - L'0');
        CHECK(table->entries[i].dropped_quote == (number % 2 == 0 ? L'"' : 0), "a full table: entry %d, quote %d",
              i, table->entries[i].dropped_quote);
    }

    // A section longer than the first block of 4096 units is read again into
    // a larger block; its first line still tells the quote.
    static wchar_t long_ini[600 * 16 + 32];
    size_t at = 0;
    for (const wchar_t* head = L"[commands]\ntool=\"x y\"\n"; *head != 0; ++head)
        long_ini[at++] = *head;
    for (int i = 0; i < 600; ++i) {
        wchar_t line[16];
        int length = format_text(line, 16, L"n%d=value\n", i);
        for (int k = 0; k < length; ++k)
            long_ini[at++] = line[k];
    }
    CHECK(at > 4096, "the long section: %zu units", at);
    fake_launcher_reset();
    fake_system_reset();
    fake_set_ini(path, long_ini, at);
    table->count = 0;
    read_commands(table, path);
    CHECK(table->count > 0 && same_ignoring_ascii_case(table->entries[0].name, L"tool"), "the long section: no entry");
    if (table->count > 0) {
        CHECK_TEXT(table->entries[0].command, L"x y", "the long section");
        CHECK(table->entries[0].dropped_quote == L'"', "the long section: quote %d", table->entries[0].dropped_quote);
    }
    free(table);
    fake_launcher_reset();
    fake_system_reset();
}

// The global py.ini, then the local one, into one table of 100 entries:
// a name of both takes the later file's value and letter case, a name that
// finds the table full is left out (traced), and a look-up finds each name
// in any case, and none that no file gave.
void test_two_files()
{
    const wchar_t* global = L"C:\\Tools\\py.ini";
    const wchar_t* local = L"C:\\Users\\u\\AppData\\Local\\py.ini";
    fake_launcher_reset();
    fake_system_reset();
    CommandTable* table = static_cast<CommandTable*>(calloc(1, sizeof(CommandTable)));
    read_hundred_commands(table, global, L"a", L"%ls%d=v %d\n", L"a", L"%ls%d=v %d\n");
    read_hundred_commands(table, local, L"A", L"%ls%d=w %d\n", L"b", L"%ls%d=w %d\n");
    CHECK(table->count == 100, "two files: %d entries", table->count);
    for (int i = 0; i < table->count; ++i) {
        const CommandEntry& entry = table->entries[i];
        bool even = i % 2 == 0;
        wchar_t name[8], command[8];
        format_text(name, 8, even ? L"A%d" : L"a%d", i);
        format_text(command, 8, even ? L"w %d" : L"v %d", i);
        CHECK(same_text(entry.name, name) && same_text(entry.command, command) &&
                  entry.config_path == (even ? local : global),
              "entry %d: %s = %s", i, shown(entry.name), shown(entry.command));
    }
    CHECK(fake_trace_contains(L"can't add b1 = 'w 1': no room"), "a name that finds the table full is traced");
    const struct {
        const wchar_t* name;
        int entry;  // -1: none
    } look_ups[] = {{L"a0", 0}, {L"A99", 99}, {L"a98", 98}, {L"b1", -1}, {L"a", -1}, {L"a100", -1}, {L"", -1}};
    for (const auto& look_up : look_ups) {
        const CommandEntry* entry = configured_command(*table, fake_exact_copy(look_up.name));
        CHECK(entry == (look_up.entry < 0 ? nullptr : &table->entries[look_up.entry]), "configured_command(%s)",
              shown(look_up.name));
    }
    free(table);
    fake_launcher_reset();
    fake_system_reset();
}

int main()
{
    test_install_values();
    test_absolute_paths();
    test_candidates();
    test_store();
    test_versions();
    test_full_table_order();
    test_every_name_read();
    test_invent();
    test_windows_apps();
    test_heads();
    test_normalize();
    test_search_list();
    test_search();
    test_dropped_quotes();
    test_quote_taken_off();
    test_longest_quoted_command();
    test_two_files();
    return check_result("pieces_test");
}
