// SPDX-License-Identifier: MIT
// Unit tests of interpreter resolution: the py.ini command table, the
// configured defaults, the search along the search path, and the registry
// scan with the choice among its records. They run under Wine against real
// files, real environment variables and real registry keys.
//
//   resolve_test <work directory on C:> <32-bit program> <64-bit program>
//
// The work directory is emptied and then filled with py.ini files, folders
// on the search path and install folders; the two programs are copied as
// python.exe wherever a case installs an interpreter, so that GetBinaryTypeW
// sees real executables of both kinds. Every case replaces the keys under
// SOFTWARE\Python\PythonCore (HKCU, and HKLM in both views) and the last one
// removes them, so the program wants a Wine prefix of its own. The program
// must be a 32-bit one: the 64-bit registry view is read only under WOW64.
//
// Each behaviour is a table of cases; a failure is an expected value like any
// other (no record, no entry, a trace line). In expected texts '@' stands for
// the work directory, '#' for the number of the case and {N} for the system's
// message text of error N, as the launcher's trace writes it. One line per failed check, then a summary;
// exit status 1 on any failure.

#include "core/decision.h"
#include "core/diagnostics.h"
#include "core/environment.h"
#include "core/run_context.h"
#include "resolve/commands.h"
#include "resolve/defaults.h"
#include "resolve/install_path.h"
#include "resolve/interpreters.h"
#include "resolve/registry.h"
#include "resolve/search_path.h"

#include "enumeration_fault.h"
#undef RegEnumKeyW

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The index is compared only while a fault status is set, so its value 0 does no harm between
// tests. The enumeration cases use 1, the second subkey of the key being enumerated.
DWORD enumeration_fault_index = 0;
// ERROR_SUCCESS is the resting state. A test that sets another status has to put this one back
// right after its scan, or later scans would meet the same fault.
LONG enumeration_fault_status = ERROR_SUCCESS;
bool enumeration_fault_fills_name = false;

// The scan's RegEnumKeyW calls arrive here through the macro of enumeration_fault.h. The #undef
// above is what lets the last line of this function reach the real Windows call; with the macro
// still in force it would call itself without end.
LONG WINAPI faulty_RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD name_capacity)
{
    if (enumeration_fault_status != ERROR_SUCCESS && index == enumeration_fault_index) {
        // The flag stands in the loop condition, so without it the name buffer stays exactly as
        // the caller left it. With it the loop runs up to and including the last unit,
        // name_capacity - 1, and leaves no room for a terminator.
        for (DWORD i = 0; enumeration_fault_fills_name && i < name_capacity; ++i)
            name[i] = L'x';
        return enumeration_fault_status;
    }
    return RegEnumKeyW(key, index, name, name_capacity);
}

namespace {

// Counted in wide characters, so one such buffer takes 32 KB. Many helpers keep several of them on
// the stack, which matters most for the recursive remove_tree. The longest text built here on
// purpose is the 5000-character value of test_env_dup.
constexpr size_t text_capacity = 16384;
// 262144 characters for one traced run. If a trace does not fit after conversion,
// MultiByteToWideChar returns 0 and stop_trace yields an empty text, which then shows up as
// missing trace lines.
constexpr size_t trace_capacity = 1 << 18;

// These three point into the arguments of wmain and are not copies. They are set before the first
// test runs and stay valid until the program ends.
const wchar_t* work_directory;
const wchar_t* program_32;
const wchar_t* program_64;

// Only the pointer is kept, so a case name must outlive its case. The names in use are literals,
// directly or through the tables.
const wchar_t* current_case = L"";
int failures = 0;
// Besides the summary this number serves as the '#' of expand and as the folder number in
// test_configured_default. Both read it after begin_case has counted the current case, so they
// agree.
int cases_run = 0;

// ---- the run, as the entry routine holds it

// The tables, and the texts that the context points to.
CommandTable commands;
InterpreterTable interpreters;
wchar_t launcher_path[path_capacity];
wchar_t script_path[path_capacity];
wchar_t script_folder[path_capacity];
wchar_t local_config_path[path_capacity];   // empty: no per-user py.ini
wchar_t global_config_path[path_capacity];  // empty: no py.ini beside the launcher
RunContext context;

// ---- reporting

void say(const wchar_t* format, ...)
{
    static wchar_t line[text_capacity];
    va_list arguments;
    va_start(arguments, format);
    format_text_list(line, text_capacity, format, arguments);
    va_end(arguments);
    write_stream_text(stdout, line);
    // Flushed after each line, so that the failures reported so far are not lost if a later case
    // brings the program down.
    fflush(stdout);
}

// Counts and reports a failed check and then returns; nothing is aborted. A caller that cannot go
// on without the failed step has to return by itself, as start_trace and add_registry_row do.
void fail(const wchar_t* format, ...)
{
    // A buffer apart from the one in say: the finished text is handed to say as an argument, and
    // with one shared buffer say would read it while writing over it.
    static wchar_t line[text_capacity];
    va_list arguments;
    va_start(arguments, format);
    format_text_list(line, text_capacity, format, arguments);
    va_end(arguments);
    ++failures;
    say(L"FAIL %ls: %ls\n", current_case, line);
}

// To be called before any path or pattern of the case is built, because it moves the number that
// '#' expands to.
void begin_case(const wchar_t* name)
{
    current_case = name;
    ++cases_run;
}

// '@' becomes the work directory, {N} the system's text for error N. The
// result lives in one of a few rotating buffers.
const wchar_t* expand(const wchar_t* pattern)
{
    static wchar_t buffers[8][text_capacity];
    static int next = 0;
    wchar_t* out = buffers[next];
    next = (next + 1) % 8;
    out[0] = L'\0';
    for (const wchar_t* p = pattern; *p != L'\0'; ++p) {
        if (*p == L'@') {
            append_text_cut(out, text_capacity, work_directory);
        } else if (*p == L'#') {
            wchar_t number[16];
            format_text(number, 16, L"%d", cases_run);
            append_text_cut(out, text_capacity, number);
        } else if (*p == L'{') {
            unsigned code = 0;
            ++p;
            while (*p >= L'0' && *p <= L'9')
                code = code * 10 + static_cast<unsigned>(*p++ - L'0');
            // The system's own text less the line end it carries: the scan's
            // trace line ends with its own.
            wchar_t message[system_message_capacity] = L"";
            DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                          LANG_USER_DEFAULT, message, static_cast<DWORD>(system_message_capacity),
                                          nullptr);
            while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n'))
                --length;
            message[length] = L'\0';
            append_text_cut(out, text_capacity, message);
        } else {
            wchar_t one[2] = {*p, L'\0'};
            append_text_cut(out, text_capacity, one);
        }
    }
    return out;
}

// A null pointer means "none" and differs from an empty text: null against null passes, null
// against "" fails. This is how a table row states that no record, entry or value may come back.
void expect_text(const wchar_t* what, const wchar_t* actual, const wchar_t* expected)
{
    if (actual == nullptr && expected == nullptr)
        return;
    if (actual == nullptr || expected == nullptr) {
        // A missing side is printed as the word none, without the quotation marks that surround
        // real texts, so a null pointer never reaches %ls and the report still tells null from
        // empty.
        fail(L"%ls: got %ls, expected %ls", what, actual ? actual : L"none", expected ? expected : L"none");
        return;
    }
    if (!texts_equal(actual, expected))
        fail(L"%ls: got '%ls', expected '%ls'", what, actual, expected);
}

void expect_number(const wchar_t* what, int actual, int expected)
{
    if (actual != expected)
        fail(L"%ls: got %d, expected %d", what, actual, expected);
}

// ---- the trace

FILE* trace_file;
wchar_t traced[trace_capacity];

// Turns tracing on until stop_trace. The same file is opened for each run, and mode w empties it,
// so only one trace can be open at a time. The + allows reading it back, and b keeps '\n' from
// becoming '\r\n', which the expected texts rely on.
void start_trace()
{
    trace_file = _wfopen(expand(L"@\\trace.txt"), L"w+b");
    // trace_stream is left alone here, so the case goes on without a trace, and stop_trace then
    // delivers an empty text.
    if (trace_file == nullptr) {
        fail(L"cannot open the trace file");
        return;
    }
    trace_stream = trace_file;
}

// Everything traced since start_trace, as UTF-16.
const wchar_t* stop_trace()
{
    // One UTF-16 unit takes at most three bytes in UTF-8, so a trace that fits into traced also
    // fits in here.
    static char bytes[trace_capacity * 3];
    traced[0] = L'\0';
    // Cleared before the file is closed and also before the early return, so that code running
    // after this call has no closed stream to write to.
    trace_stream = nullptr;
    if (trace_file == nullptr)
        return traced;
    // A stream opened for both must be flushed or repositioned between writing and reading. The
    // seek then goes back to the start, since the writing left the position at the end.
    fflush(trace_file);
    fseek(trace_file, 0, SEEK_SET);
    size_t count = fread(bytes, 1, sizeof bytes, trace_file);
    fclose(trace_file);
    trace_file = nullptr;
    // With an explicit byte count the conversion adds no NUL. One unit is held back for it, and
    // the line below sets it. An empty trace makes the call return 0, which gives an empty text as
    // well.
    int length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(count), traced,
                                     static_cast<int>(trace_capacity - 1));
    traced[length > 0 ? length : 0] = L'\0';
    return traced;
}

// Each expected text (nullptr-ended, patterns for expand) appears in the trace, in this order.
void expect_trace_in_order(const wchar_t* const* expected)
{
    // The search resumes behind each match, so other lines may stand between the expected ones,
    // but a text listed twice must also appear twice. The first text that is missing ends the
    // check, since the position for the later ones would mean nothing.
    const wchar_t* from = traced;
    for (; expected != nullptr && *expected != nullptr; ++expected) {
        const wchar_t* text = expand(*expected);
        const wchar_t* found = find_text(from, text);
        if (found == nullptr) {
            fail(L"trace lacks (in this order) '%ls'; the trace was:\n%ls", text, traced);
            return;
        }
        from = found + text_length(text);
    }
}

// Looks through the whole trace for each text, regardless of order, and reports each one found. A
// null list or a null first entry checks nothing.
void expect_trace_lacks(const wchar_t* const* absent)
{
    for (; absent != nullptr && *absent != nullptr; ++absent) {
        const wchar_t* text = expand(*absent);
        if (find_text(traced, text) != nullptr)
            fail(L"trace holds '%ls'", text);
    }
}

// ---- files and folders

bool make_directories(const wchar_t* path)
{
    // The prefix lifts the 260-character limit, which the deep search folder and the long install
    // folders need. It also turns off path normalisation, so the path must be absolute, with
    // backslashes and without "." or ".." parts.
    wchar_t partial[text_capacity] = L"\\\\?\\";
    size_t start = text_length(partial);
    append_text(partial, text_capacity, path);
    // Starts behind the drive, so that "C:\" itself is never created. For "\\?\C:\work\bin" start
    // is 4 and the loop begins at index 7, the 'w'. It cuts the text at the backslash after
    // "work", creates "\\?\C:\work" and puts the backslash back. The last folder has no backslash
    // after it and is created below the loop.
    for (size_t i = start + 3; partial[i] != L'\0'; ++i) {
        if (partial[i] != L'\\')
            continue;
        partial[i] = L'\0';
        // The result is ignored, because the upper folders mostly exist already. If one of them
        // could not be created, the last call below fails too and reports it.
        CreateDirectoryW(partial, nullptr);
        partial[i] = L'\\';
    }
    if (!CreateDirectoryW(partial, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fail(L"cannot create folder %ls", path);
        return false;
    }
    return true;
}

void make_parent_directories(const wchar_t* path)
{
    wchar_t parent[text_capacity];
    copy_text(parent, text_capacity, path);
    // The cast is sound because the pointer leads into parent, a local and writable buffer. A path
    // without a backslash has no folder to create and is left at that.
    wchar_t* last = const_cast<wchar_t*>(find_last_char(parent, L'\\'));
    if (last != nullptr) {
        *last = L'\0';
        make_directories(parent);
    }
}

// Takes a byte count and not a C string, because the DOS program has NUL bytes in it. Missing
// folders are created first, and an existing file is replaced. A failure is reported, and the case
// goes on.
void write_file(const wchar_t* path, const char* bytes, size_t count)
{
    make_parent_directories(path);
    wchar_t long_path[text_capacity] = L"\\\\?\\";
    append_text(long_path, text_capacity, path);
    HANDLE file = CreateFileW(long_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // The order of the conditions counts: nothing is written through an invalid handle. The
    // comparison at the end also catches a write that reports success but comes out short.
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) ||
        written != count)
        fail(L"cannot write %ls", path);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

void write_text_file(const wchar_t* path, const char* text)
{
    write_file(path, text, strlen(text));
}

// Replaces an existing copy (FALSE), so a case may install into a folder that an earlier one used.
// The source is used without the long-path prefix and is resolved against the current directory,
// which wmain has moved by then.
void copy_program(const wchar_t* program, const wchar_t* path)
{
    make_parent_directories(path);
    wchar_t long_path[text_capacity] = L"\\\\?\\";
    append_text(long_path, text_capacity, path);
    if (!CopyFileW(program, long_path, FALSE))
        fail(L"cannot copy %ls to %ls", program, path);
}

// Deletes the content first, because RemoveDirectoryW only takes an empty folder. A folder that
// does not exist is passed over in silence, as on a first run. Each level holds up to four buffers
// of 32 KB on the stack, so the depth of the trees that the tests create costs stack space.
void remove_tree(const wchar_t* path)
{
    wchar_t pattern[text_capacity];
    format_text(pattern, text_capacity, L"\\\\?\\%ls\\*", path);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Both names are reported as folders. Following "." would recurse into the same folder
            // without end, and ".." would climb out of the tree that is to be removed.
            if (texts_equal(found.cFileName, L".") || texts_equal(found.cFileName, L".."))
                continue;
            wchar_t child[text_capacity];
            format_text(child, text_capacity, L"%ls\\%ls", path, found.cFileName);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                wchar_t long_child[text_capacity];
                format_text(long_child, text_capacity, L"\\\\?\\%ls", child);
                DeleteFileW(long_child);
            }
        } while (FindNextFileW(search, &found));
        // Closed before the folder is removed below, since an open search keeps the folder in use.
        FindClose(search);
    }
    wchar_t long_path[text_capacity];
    format_text(long_path, text_capacity, L"\\\\?\\%ls", path);
    RemoveDirectoryW(long_path);
}

// A text of count copies of c, for long names, values and paths.
const wchar_t* repeated(wchar_t c, size_t count)
{
    // Four texts can be in use at once, one more than the three in the first snprintf of
    // test_command_limits. count has to stay below text_capacity, because the terminator is
    // written at out[count].
    static wchar_t buffers[4][text_capacity];
    static int next = 0;
    wchar_t* out = buffers[next];
    next = (next + 1) % 4;
    for (size_t i = 0; i < count; ++i)
        out[i] = c;
    out[count] = L'\0';
    return out;
}

// ---- environment

// The entry routine reads the search folders and PATHEXT into the run's
// context once; a case that changes PATH or PATHEXT reads them again, into
// blocks held for the run as the launcher's are.
void set_variable(const wchar_t* name, const wchar_t* value)
{
    SetEnvironmentVariableW(name, value);
    if (texts_equal(name, L"PATH"))
        context.search_folders = read_search_folders(context.launcher_path);
    if (texts_equal(name, L"PATHEXT"))
        context.search_extensions = read_search_extensions();
}

// The context of a launcher at @\launcher\tool.exe called with no
// arguments, as the entry routine settles it. That folder holds nothing, so
// that its place at the head of the search folders finds nothing a case
// looks for; the py.ini paths are the cases' own.
void settle_context()
{
    static wchar_t command_line[path_capacity + 1];
    format_text(launcher_path, path_capacity, L"%ls\\launcher\\tool.exe", work_directory);
    format_text(script_path, path_capacity, L"%ls\\launcher\\tool-script.py", work_directory);
    format_text(script_folder, path_capacity, L"%ls\\launcher\\", work_directory);
    format_text(command_line, path_capacity + 1, L"%ls ", script_path);
    context.launcher_path = launcher_path;
    context.script_path = script_path;
    context.script_folder = script_folder;
    context.local_appdata = L"";
    context.local_config = local_config_path;
    context.global_config = global_config_path;
    context.arguments = L"";
    context.command_line = command_line;
    context.search_folders = read_search_folders(launcher_path);
    context.search_extensions = read_search_extensions();
}

// Covers the three keys that the cases form: python, python2 and python3. Run before a case and
// after it, so that neither the caller's environment nor the case before can decide a choice.
void clear_default_variables()
{
    set_variable(L"py_python", nullptr);
    set_variable(L"py_python2", nullptr);
    set_variable(L"py_python3", nullptr);
}

// ---- the command table from py.ini files

struct CommandRow {
    const wchar_t* name;
    const wchar_t* command;
};

struct ReadCommandsCase {
    const wchar_t* name;
    const char* global_ini;  // nullptr: no global file
    const char* local_ini;   // nullptr: no local file
    CommandRow expected[8];  // the whole table in order, ended by a row with no name
    // This list and the next are read up to a null entry, so each holds at most three texts. A
    // fourth would leave no end mark, and the check would run on into the following member.
    const wchar_t* trace_in_order[4];
    const wchar_t* trace_absent[4];
};

// Entries left out of a row are null, and this is what ends the lists. In the first case the
// global file gives rows 0 to 3; the local BETA then overwrites row 1, delta is new and becomes
// row 4, and ALPHA overwrites row 0. The expected order is therefore that of the global file, not
// of the local one.
constexpr ReadCommandsCase read_commands_cases[] = {
    {
        L"local names replace global ones by name, in the local spelling; local-only names follow",
        "[commands]\r\nalpha=a-global\r\nBeta=b-global\r\ngamma=g-global\r\nepsilon=e-global\r\n",
        "; a comment line\r\n[Commands]\r\nBETA=b-local\r\ndelta=d-local\r\nALPHA = a-local \r\n",
        {{L"ALPHA", L"a-local"}, {L"BETA", L"b-local"}, {L"gamma", L"g-global"}, {L"epsilon", L"e-global"},
         {L"delta", L"d-local"}},
        {},
        {L"read_commands:", L"can't add"},
    },
    {
        L"a blank or empty local value leaves the global command in force",
        "[commands]\r\nalpha=a-global\r\nbeta=b-global\r\ngamma=g-global\r\n",
        "[commands]\r\nalpha=\r\nbeta=\" \t \"\r\ngamma=   \r\nnew=\r\n",
        {{L"alpha", L"a-global"}, {L"beta", L"b-global"}, {L"gamma", L"g-global"}},
        {},
        {},
    },
    {
        L"only the commands section is read",
        "[defaults]\r\npython=3.7\r\n[other]\r\nalpha=x\r\n[commands]\r\nalpha=a\r\n",
        nullptr,
        {{L"alpha", L"a"}},
        {},
        {},
    },
};

// The files' paths go into the context's buffers, which the entries name as
// long as they are in the table.
void load_commands(const wchar_t* case_folder, const char* global_ini, const char* local_ini)
{
    commands.count = 0;
    format_text(global_config_path, path_capacity, L"%ls\\%ls\\global\\py.ini", work_directory, case_folder);
    format_text(local_config_path, path_capacity, L"%ls\\%ls\\local\\py.ini", work_directory, case_folder);
    if (global_ini != nullptr) {
        write_text_file(global_config_path, global_ini);
        read_commands(&commands, global_config_path);
    }
    if (local_ini != nullptr) {
        write_text_file(local_config_path, local_ini);
        read_commands(&commands, local_config_path);
    }
}

void expect_command_table(const CommandRow* expected)
{
    int count = 0;
    while (count < 8 && expected[count].name != nullptr)
        ++count;
    expect_number(L"commands.count", commands.count, count);
    for (int i = 0; i < count && i < commands.count; ++i) {
        expect_text(L"entry name", commands.entries[i].name, expected[i].name);
        expect_text(L"entry command", commands.entries[i].command, expected[i].command);
    }
}

void test_read_commands()
{
    int number = 0;
    for (const ReadCommandsCase& c : read_commands_cases) {
        begin_case(c.name);
        wchar_t folder[32];
        // A folder of its own for each case: commands0, commands1 and so on.
        format_text(folder, 32, L"commands%d", number++);
        start_trace();
        load_commands(folder, c.global_ini, c.local_ini);
        stop_trace();
        expect_command_table(c.expected);
        expect_trace_in_order(c.trace_in_order);
        expect_trace_lacks(c.trace_absent);
    }
}

// The table holds 100 names; the 101st is traced and dropped, and names
// after it that the table already holds still take their new values.
void test_command_table_full()
{
    begin_case(L"the 101st name is dropped and later known names are still replaced");
    static char global_ini[8192];
    size_t used = static_cast<size_t>(snprintf(global_ini, sizeof global_ini, "[commands]\r\n"));
    for (int i = 0; i < 100; ++i)
        used += static_cast<size_t>(snprintf(global_ini + used, sizeof global_ini - used, "n%03d=g%03d\r\n", i, i));
    const char* local_ini = "[commands]\r\nn100=new\r\nn050=changed\r\nN099=changed too\r\nn101=newer\r\n";
    start_trace();
    load_commands(L"commands_full", global_ini, local_ini);
    stop_trace();
    expect_number(L"commands.count", commands.count, 100);
    expect_text(L"entry 0", commands.entries[0].command, L"g000");
    expect_text(L"entry 50", commands.entries[50].command, L"changed");
    expect_text(L"entry 99 name", commands.entries[99].name, L"N099");
    expect_text(L"entry 99", commands.entries[99].command, L"changed too");
    const wchar_t* in_order[] = {L"can't add n100 = 'new': no room\n", L"can't add n101 = 'newer': no room\n",
                                 nullptr};
    expect_trace_in_order(in_order);
    expect_text(L"lookup of the dropped name", configured_command(commands, L"n100") ? L"found" : nullptr, nullptr);
}

// A value of 1023 characters is the longest kept, whole and untraced; a
// longer one is traced and keeps its entry, marked too long, with no
// command. Every name of a section is read, however long its list of names.
void test_command_limits()
{
    begin_case(L"a value of 1023 characters is kept whole; a longer one keeps its entry, marked too long");
    static char ini[32768];
    snprintf(ini, sizeof ini, "[commands]\r\nexact=%ls\r\nlonger=%ls\r\nshort=%ls\r\n", repeated(L'x', 1023),
             repeated(L'y', 1024), repeated(L'z', 1022));
    start_trace();
    load_commands(L"commands_values", ini, nullptr);
    stop_trace();
    expect_number(L"commands.count", commands.count, 3);
    expect_text(L"exact", commands.entries[0].command, repeated(L'x', 1023));
    expect_text(L"longer", commands.entries[1].command, L"");
    expect_text(L"short", commands.entries[2].command, repeated(L'z', 1022));
    expect_number(L"exact too long", commands.entries[0].value_too_long, 0);
    expect_number(L"longer too long", commands.entries[1].value_too_long, 1);
    expect_text(L"longer's file", commands.entries[1].config_path, global_config_path);
    const wchar_t* in_order[] = {L"read_commands: @\\commands_values\\global\\py.ini: not enough space for longer\n",
                                 nullptr};
    expect_trace_in_order(in_order);
    const wchar_t* absent[] = {L"not enough space for short", L"not enough space for exact", nullptr};
    expect_trace_lacks(absent);

    begin_case(L"every name of a section is read, however long the list of its names");
    // 100 names of 259 characters: 26,000 characters with their terminators.
    size_t used = static_cast<size_t>(snprintf(ini, sizeof ini, "[commands]\r\n"));
    for (int i = 0; i < 100; ++i)
        used += static_cast<size_t>(snprintf(ini + used, sizeof ini - used, "%02d%ls=v%02d\r\n", i,
                                             repeated(L'n', 257), i));
    start_trace();
    load_commands(L"commands_names", ini, nullptr);
    stop_trace();
    expect_number(L"commands.count", commands.count, 100);
    for (int i = 0; i < commands.count; ++i) {
        wchar_t name[path_capacity];
        wchar_t value[8];
        format_text(name, path_capacity, L"%d%d%ls", i / 10, i % 10, repeated(L'n', 257));
        format_text(value, 8, L"v%d%d", i / 10, i % 10);
        expect_text(L"entry name", commands.entries[i].name, name);
        expect_text(L"entry command", commands.entries[i].command, value);
    }

    begin_case(L"a name longer than 259 characters is stored cut, once, from both files");
    snprintf(ini, sizeof ini, "[commands]\r\n%ls=first\r\n", repeated(L'n', 300));
    static char second_ini[4096];
    snprintf(second_ini, sizeof second_ini, "[commands]\r\n%ls=second\r\n", repeated(L'N', 300));
    load_commands(L"commands_long_name", ini, second_ini);
    expect_number(L"commands.count", commands.count, 1);
    expect_text(L"entry name", commands.entries[0].name, repeated(L'N', 259));
    expect_text(L"entry command", commands.entries[0].command, L"second");
}

// The reader takes a quote off both ends of a value that begins and ends
// with the same one, paired or not; the table notes that quote beside the
// value that the reader gave, so that it can be given back.
struct DroppedQuoteRow {
    const wchar_t* name;
    const wchar_t* command;  // as the reader gives it
    wchar_t quote;           // NUL: nothing was dropped
};

// In "last" the first and the final quote belong to different arguments, yet both are taken off,
// which leaves a text that makes sense only with the quote given back. "unlike" begins and ends
// with different quotes, "first" only begins with one and "inner" does neither, so these keep
// their text. "replaced" had a quote in the global file, and its note must go when the unquoted
// local value takes over.
constexpr DroppedQuoteRow dropped_quote_rows[] = {
    {L"whole", L"C:\\x y\\p.exe", L'"'},
    {L"last", L"C:\\x y\\p.exe\" --out \"C:\\a b", L'"'},
    {L"single", L"s q", L'\''},
    {L"unlike", L"\"unlike'", L'\0'},
    {L"first", L"\"C:\\p.exe\" -a", L'\0'},
    {L"inner", L"C:\\p.exe \"a b\"", L'\0'},
    {L"replaced", L"C:\\local.exe", L'\0'},
};

void test_dropped_quotes()
{
    begin_case(L"the quote that the reader took off both ends is noted, and only that");
    load_commands(L"commands_quotes",
                  "[commands]\r\n"
                  "whole=\"C:\\x y\\p.exe\"\r\n"
                  "; last=\"commented out\"\r\n"
                  "  last  =   \"C:\\x y\\p.exe\" --out \"C:\\a b\"  \r\n"
                  "single='s q'\r\n"
                  "unlike=\"unlike'\r\n"
                  "first=\"C:\\p.exe\" -a\r\n"
                  "inner=C:\\p.exe \"a b\"\r\n"
                  "replaced=\"C:\\global.exe\"\r\n",
                  "[commands]\r\nreplaced=C:\\local.exe\r\n");
    int count = static_cast<int>(sizeof dropped_quote_rows / sizeof dropped_quote_rows[0]);
    expect_number(L"commands.count", commands.count, count);
    for (int i = 0; i < count && i < commands.count; ++i) {
        const DroppedQuoteRow& row = dropped_quote_rows[i];
        expect_text(L"entry name", commands.entries[i].name, row.name);
        expect_text(L"entry command", commands.entries[i].command, row.command);
        expect_number(row.name, commands.entries[i].dropped_quote, row.quote);
    }
}

// ---- the search along the search path

struct SearchCase {
    const wchar_t* name;
    const wchar_t* pathext;  // nullptr: PATHEXT unset
    const wchar_t* searched;
    const wchar_t* expected;  // pattern of the path found, nullptr: none
};

// A found path is the folder, the searched name and the extension as PATHEXT spells it. "rtool"
// with ".COM" therefore gives rtool.COM although the file is called rtool.com; Windows finds it
// because file names ignore case. With only .COM listed, "rtool.exe" is tried as rtool.exe.COM,
// which does not exist, so nothing is found.
constexpr SearchCase search_cases[] = {
    {L"each PATHEXT extension in order: .COM before .EXE", L".COM;.EXE;.BAT", L"rtool", L"@\\bin\\rtool.COM"},
    {L"the order of PATHEXT decides, empty items are skipped", L";;.EXE;;.COM;", L"rtool", L"@\\bin\\rtool.EXE"},
    {L"the first extension that is found wins", L".BAT;.EXE", L"rtool", L"@\\bin\\rtool.EXE"},
    {L"a name without '.' is never searched bare", L".COM;.EXE", L"rbare", nullptr},
    {L"PATHEXT unset: a name without '.' is not found", nullptr, L"rtool", nullptr},
    {L"PATHEXT empty: a name without '.' is not found", L"", L"rtool", nullptr},
    {L"PATHEXT of separators only: not found", L";;;", L"rtool", nullptr},
    {L"a name with an extension of PATHEXT is searched unchanged", L".COM;.EXE", L"rtool.exe", L"@\\bin\\rtool.exe"},
    {L"a name with another extension gets those of PATHEXT", L".COM", L"rtool.exe", nullptr},
    {L"without PATHEXT a name with '.' is searched unchanged", nullptr, L"rother.exe", L"@\\bin\\rother.exe"},
    {L"a dotted name gets the extensions of PATHEXT", L".EXE", L"rdotted.x", L"@\\bin\\rdotted.x.EXE"},
    {L"a name with '.' that is missing is not found", L".EXE", L"rother.com", nullptr},
    {L"a missing name is not found", L".COM;.EXE", L"rmissing", nullptr},
};

// find_program as a console searches, every search folder asked: the path
// found, or nullptr. The result starts filled, so that a search that finds
// nothing is seen to leave it empty.
const wchar_t* search_as_command(const wchar_t* name)
{
    static wchar_t result[program_path_capacity];
    for (size_t i = 0; i + 1 < program_path_capacity; ++i)
        result[i] = L'#';
    result[program_path_capacity - 1] = L'\0';
    bool found = find_program(name, search_as_console, nullptr, context, result);
    if (!found && result[0] != L'\0')
        fail(L"the search for %ls found nothing but left '%ls'", name, result);
    return found ? result : nullptr;
}

void test_search_as_console()
{
    const wchar_t* bin = expand(L"@\\bin");
    write_text_file(expand(L"@\\bin\\rtool.com"), "com");
    write_text_file(expand(L"@\\bin\\rtool.exe"), "exe");
    write_text_file(expand(L"@\\bin\\rother.exe"), "exe");
    write_text_file(expand(L"@\\bin\\rbare"), "bare");
    write_text_file(expand(L"@\\bin\\rdotted.x"), "x");
    write_text_file(expand(L"@\\bin\\rdotted.x.exe"), "not this one");

    static wchar_t old_path[32768];
    DWORD old_length = GetEnvironmentVariableW(L"PATH", old_path, 32768);
    static wchar_t new_path[32768 + path_capacity];
    format_text(new_path, 32768 + path_capacity, L"%ls;%ls", bin, old_length > 0 ? old_path : L"");
    set_variable(L"PATH", new_path);

    for (const SearchCase& c : search_cases) {
        begin_case(c.name);
        set_variable(L"PATHEXT", c.pathext);
        expect_text(L"search result", search_as_command(c.searched), c.expected ? expand(c.expected) : nullptr);
    }

    // A first line's command takes the table's entry, and searches only for
    // a name that the table does not hold (script/line_command.cpp); here
    // each of the two answers for itself.
    begin_case(L"a configured command wins over a program of the same name on the search path");
    set_variable(L"PATHEXT", L".COM;.EXE");
    load_commands(L"commands_shadow", "[commands]\r\nrtool=C:\\custom\\rtool.exe --flag\r\n", nullptr);
    const CommandEntry* entry = configured_command(commands, L"RTOOL");
    expect_text(L"configured", entry ? entry->command : nullptr, L"C:\\custom\\rtool.exe --flag");
    expect_text(L"not configured", configured_command(commands, L"rother") ? L"configured" : nullptr, nullptr);
    expect_text(L"not configured, searched", search_as_command(L"rother"), expand(L"@\\bin\\rother.EXE"));
    expect_text(L"not configured, not found",
                configured_command(commands, L"rmissing") ? L"configured" : search_as_command(L"rmissing"), nullptr);

    // A full path of 1024 characters or more does not fit a found program's path.
    begin_case(L"a search result too long for the buffer is not found");
    wchar_t deep[text_capacity];
    format_text(deep, text_capacity, L"%ls\\deep", work_directory);
    for (int i = 0; i < 5; ++i) {
        append_text(deep, text_capacity, L"\\");
        append_text(deep, text_capacity, repeated(L'd', 220));
    }
    wchar_t deep_program[text_capacity];
    format_text(deep_program, text_capacity, L"%ls\\rdeep.exe", deep);
    write_text_file(deep_program, "deep");
    format_text(new_path, 32768 + path_capacity, L"%ls;%ls", deep, old_length > 0 ? old_path : L"");
    set_variable(L"PATH", new_path);
    expect_text(L"search result", search_as_command(L"rdeep.exe"), nullptr);

    set_variable(L"PATH", old_length > 0 ? old_path : nullptr);
    set_variable(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
}

// PATHEXT as the run's context holds it: read once into a block of its own,
// which neither a later change of the variable nor the next env_lookup
// (whose buffer short values share) touches.
void test_search_extensions()
{
    struct ExtensionsCase {
        const wchar_t* name;
        const wchar_t* value;  // nullptr: unset; "@": 5000 characters
        bool copied;           // false: no extensions
    };
    constexpr ExtensionsCase cases[] = {
        {L"a set PATHEXT is copied", L".COM;.EXE", true},
        {L"an unset PATHEXT gives no extensions", nullptr, false},
        {L"an empty PATHEXT gives no extensions", L"", false},
        {L"a long PATHEXT is copied whole", L"@", true},
    };
    for (const ExtensionsCase& c : cases) {
        begin_case(c.name);
        const wchar_t* value = c.value;
        if (value != nullptr && texts_equal(value, L"@"))
            value = repeated(L'v', 5000);
        SetEnvironmentVariableW(L"PATHEXT", value);
        const wchar_t* extensions = read_search_extensions();
        SetEnvironmentVariableW(L"PATHEXT", L".CHANGED");
        env_lookup(L"PATHEXT");
        expect_text(L"extensions", extensions, c.copied ? value : nullptr);
    }
    set_variable(L"PATHEXT", L".COM;.EXE;.BAT;.CMD");
}

// ---- configured defaults

struct DefaultCase {
    const wchar_t* name;
    wchar_t major;                 // the key's major version character, L'\0' for "python"
    const wchar_t* variable;       // the variable to set, nullptr: none
    const wchar_t* variable_value;
    const char* local_ini;         // nullptr: no local file
    const char* global_ini;        // nullptr: no global file
    const wchar_t* expected;       // nullptr: none
    const wchar_t* trace;
};

// The rows go down the order of precedence: environment, local file, global file. A level that
// lacks the key, or holds only blanks for it, passes the question on, and the trace names the
// level that answered. The '#' in the paths is the number of the case, which is also part of the
// folder name that test_configured_default creates.
constexpr DefaultCase default_cases[] = {
    {L"the environment beats both files", L'3', L"py_python3", L"3.7-32",
     "[defaults]\r\npython3=3.8\r\n", "[defaults]\r\npython3=3.9\r\n", L"3.7-32",
     L"found configured value 'python3=3.7-32' in environment\n"},
    {L"the variable name ignores case", L'3', L"PY_PYTHON3", L"3.6", nullptr, nullptr, L"3.6",
     L"found configured value 'python3=3.6' in environment\n"},
    {L"an empty variable is not seen: the local file is asked", L'3', L"py_python3", L"",
     "[defaults]\r\npython3=3.8\r\n", "[defaults]\r\npython3=3.9\r\n", L"3.8",
     L"found configured value 'python3=3.8' in @\\defaults#\\local\\py.ini\n"},
    {L"the local file beats the global one", L'\0', nullptr, nullptr, "[defaults]\r\npython=2.7\r\n",
     "[defaults]\r\npython=3.9\r\n", L"2.7", L"found configured value 'python=2.7' in @\\defaults#\\local\\py.ini\n"},
    {L"a local file without the key: the global file is asked", L'3', nullptr, nullptr,
     "[defaults]\r\npython=2.7\r\npython2=2.6\r\n", "[Defaults]\r\nPYTHON3=3.9-64\r\n", L"3.9-64",
     L"found configured value 'python3=3.9-64' in @\\defaults#\\global\\py.ini\n"},
    {L"an empty local value: the global file is asked", L'3', nullptr, nullptr, "[defaults]\r\npython3=\r\n",
     "[defaults]\r\npython3=3.9\r\n", L"3.9", L"found configured value 'python3=3.9' in @\\defaults#\\global\\py.ini\n"},
    {L"no local file: the global one is asked", L'2', nullptr, nullptr, nullptr, "[defaults]\r\npython2=2.7\r\n",
     L"2.7", L"found configured value 'python2=2.7' in @\\defaults#\\global\\py.ini\n"},
    {L"the key of another major version does not count", L'3', L"py_python", L"3.5",
     "[defaults]\r\npython=3.4\r\npython2=2.7\r\n", nullptr, nullptr, L"found no configured value for 'python3'\n"},
    {L"nothing configured anywhere", L'\0', nullptr, nullptr, nullptr, nullptr, nullptr,
     L"found no configured value for 'python'\n"},
    {L"blanks and tabs around a value are not part of it", L'3', L"py_python3", L" \t3.7-32 ", nullptr, nullptr,
     L"3.7-32", L"found configured value 'python3=3.7-32' in environment\n"},
    {L"blanks in quotes around a file's value are not part of it", L'\0', nullptr, nullptr,
     "[defaults]\r\npython=\" 3.8-64\t\"\r\n", nullptr, L"3.8-64",
     L"found configured value 'python=3.8-64' in @\\defaults#\\local\\py.ini\n"},
    {L"values of blanks alone count as none", L'3', L"py_python3", L"  ", "[defaults]\r\npython3=\" \"\r\n",
     "[defaults]\r\npython3=3.9\r\n", L"3.9",
     L"found configured value 'python3=3.9' in @\\defaults#\\global\\py.ini\n"},
};

void test_configured_default()
{
    wchar_t local_path[path_capacity];
    wchar_t global_path[path_capacity];
    wchar_t value_text[default_value_capacity];
    for (const DefaultCase& c : default_cases) {
        begin_case(c.name);
        clear_default_variables();
        if (c.variable != nullptr)
            set_variable(c.variable, c.variable_value);
        // A new file name per case: the system may keep a profile file it has read.
        format_text(local_path, path_capacity, L"%ls\\defaults%d\\local\\py.ini", work_directory, cases_run);
        format_text(global_path, path_capacity, L"%ls\\defaults%d\\global\\py.ini", work_directory, cases_run);
        local_config_path[0] = L'\0';
        global_config_path[0] = L'\0';
        if (c.local_ini != nullptr) {
            write_text_file(local_path, c.local_ini);
            copy_text(local_config_path, path_capacity, local_path);
        }
        if (c.global_ini != nullptr) {
            write_text_file(global_path, c.global_ini);
            copy_text(global_config_path, path_capacity, global_path);
        }
        start_trace();
        const wchar_t* value = configured_default(c.major, context, value_text);
        stop_trace();
        expect_text(L"configured default", value, c.expected);
        expect_text(L"trace", traced, expand(c.trace));
    }

    begin_case(L"a value of more than 1023 characters is traced and counts as none; one of 1023 is kept");
    clear_default_variables();
    set_variable(L"py_python3", repeated(L'3', 1024));
    format_text(local_path, path_capacity, L"%ls\\defaults%d\\local\\py.ini", work_directory, cases_run);
    format_text(global_path, path_capacity, L"%ls\\defaults%d\\global\\py.ini", work_directory, cases_run);
    static char ini[2048];
    snprintf(ini, sizeof ini, "[defaults]\r\npython3=%ls\r\n", repeated(L'4', 1024));
    write_text_file(local_path, ini);
    copy_text(local_config_path, path_capacity, local_path);
    snprintf(ini, sizeof ini, "[defaults]\r\npython3=%ls\r\n", repeated(L'5', 1023));
    write_text_file(global_path, ini);
    copy_text(global_config_path, path_capacity, global_path);
    start_trace();
    const wchar_t* value = configured_default(L'3', context, value_text);
    stop_trace();
    expect_text(L"configured default", value, repeated(L'5', 1023));
    const wchar_t* in_order[] = {L"configured value of 'python3' in environment is too long\n",
                                 L"configured value of 'python3' in @\\defaults#\\local\\py.ini is too long\n",
                                 nullptr};
    expect_trace_in_order(in_order);

    clear_default_variables();
    local_config_path[0] = L'\0';
    global_config_path[0] = L'\0';
}

// ---- order, match and choice over a table filled by hand

struct ExpectedRecord {
    const wchar_t* version;
    int bitness;
    const wchar_t* path;  // pattern, as stored
};

void fill_table(const ExpectedRecord* records)
{
    interpreters.count = 0;
    for (; records->version != nullptr; ++records) {
        InterpreterRecord& record = interpreters.records[interpreters.count++];
        set_record_version(&record, records->version);
        record.bitness = records->bitness;
        copy_text(record.executable_path, path_capacity, expand(records->path));
    }
}

// The table exactly in this order: the sort keeps records that compare
// equal in the order in which they were found.
void expect_table(const ExpectedRecord* expected)
{
    int count = 0;
    while (expected[count].version != nullptr)
        ++count;
    expect_number(L"interpreters.count", interpreters.count, count);
    for (int i = 0; i < interpreters.count && i < count; ++i) {
        const InterpreterRecord& record = interpreters.records[i];
        if (!texts_equal(record.version_text, expected[i].version) || record.bitness != expected[i].bitness ||
            !texts_equal(record.executable_path, expand(expected[i].path)))
            fail(L"record %d: got %ls/%d '%ls', expected %ls/%d '%ls'", i, record.version_text, record.bitness,
                 record.executable_path, expected[i].version, expected[i].bitness, expand(expected[i].path));
    }
}

// An empty wanted text asks for the default Python; a null one ends the list. The variable is set
// for this row alone.
struct ChoiceRow {
    const wchar_t* wanted;
    bool prefer_major_2;
    const wchar_t* variable;  // a default variable to set, nullptr: none
    const wchar_t* variable_value;
    const wchar_t* expected;  // pattern of executable_path, nullptr: none
    const wchar_t* trace;     // pattern that the trace holds, nullptr: not looked at
};

void run_choices(const ChoiceRow* rows)
{
    for (; rows->wanted != nullptr; ++rows) {
        clear_default_variables();
        if (rows->variable != nullptr)
            set_variable(rows->variable, rows->variable_value);
        start_trace();
        const InterpreterRecord* chosen =
            choose_interpreter(&interpreters, rows->wanted, rows->prefer_major_2, context);
        stop_trace();
        wchar_t what[256];
        format_text(what, 256, L"choose_interpreter('%ls', %ls)%ls%ls", rows->wanted,
                    rows->prefer_major_2 ? L"true" : L"false", rows->variable ? L" with " : L"",
                    rows->variable ? rows->variable : L"");
        expect_text(what, chosen ? chosen->executable_path : nullptr, rows->expected ? expand(rows->expected) : nullptr);
        if (rows->trace != nullptr) {
            const wchar_t* lines[] = {rows->trace, nullptr};
            expect_trace_in_order(lines);
        }
    }
    clear_default_variables();
}

void test_order_and_match()
{
    begin_case(L"records sort by major and minor as numbers, 64-bit first, no build tag first, then as found");
    // Discovery order; the three 64-bit 3.12 records compare equal, the
    // platform "-arm64" being no build tag.
    constexpr ExpectedRecord unsorted[] = {
        {L"3.12-32", 32, L"C:\\py312-32\\python.exe"},
        {L"2.7", 32, L"C:\\py27\\python.exe"},
        {L"3.9", 64, L"C:\\py39\\python.exe"},
        {L"_d3.7", 64, L"C:\\debug37\\python.exe"},
        {L"3.13t-32", 32, L"C:\\py313t-32\\python.exe"},
        {L"3.13t", 64, L"C:\\py313t\\python.exe"},
        {L"3.10", 64, L"\"C:\\Py 310\\python.exe\""},
        {L"3.12", 64, L"C:\\py312\\python.exe"},
        {L"3.13-32", 32, L"C:\\py313-32\\python.exe"},
        {L"3.13", 64, L"C:\\py313\\python.exe"},
        {L"3.12-arm64", 64, L"C:\\arm312\\python.exe"},
        {L"3.12", 64, L"C:\\py312\\PCbuild\\amd64\\python.exe"},
        {L"_d3.10", 64, L"C:\\debug310\\python.exe"},
        {L"3.1", 64, L"C:\\py31\\python.exe"},
        {L"3.13t-arm64", 64, L"C:\\arm313t\\python.exe"},
        {nullptr, 0, nullptr},
    };
    constexpr ExpectedRecord sorted[] = {
        {L"3.13", 64, L"C:\\py313\\python.exe"},
        {L"3.13t", 64, L"C:\\py313t\\python.exe"},
        {L"3.13t-arm64", 64, L"C:\\arm313t\\python.exe"},
        {L"3.13-32", 32, L"C:\\py313-32\\python.exe"},
        {L"3.13t-32", 32, L"C:\\py313t-32\\python.exe"},
        {L"3.12", 64, L"C:\\py312\\python.exe"},
        {L"3.12-arm64", 64, L"C:\\arm312\\python.exe"},
        {L"3.12", 64, L"C:\\py312\\PCbuild\\amd64\\python.exe"},
        {L"3.12-32", 32, L"C:\\py312-32\\python.exe"},
        {L"3.10", 64, L"\"C:\\Py 310\\python.exe\""},
        {L"3.9", 64, L"C:\\py39\\python.exe"},
        {L"3.1", 64, L"C:\\py31\\python.exe"},
        {L"2.7", 32, L"C:\\py27\\python.exe"},
        {L"_d3.7", 64, L"C:\\debug37\\python.exe"},  // not numbered: after every version, higher text first
        {L"_d3.10", 64, L"C:\\debug310\\python.exe"},
        {nullptr, 0, nullptr},
    };
    fill_table(unsorted);
    sort_interpreters(&interpreters, false);
    expect_table(sorted);

    begin_case(L"wanted texts: versions as numbers, a build tag or platform only when asked for, bitness from a "
               L"final -32 or -64, other texts as prefixes");
    constexpr struct {
        const wchar_t* wanted;
        const wchar_t* expected;
    } matches[] = {
        {L"3", L"C:\\py313\\python.exe"},
        {L"3.12", L"C:\\py312\\python.exe"},
        {L"3.12-32", L"C:\\py312-32\\python.exe"},
        {L"3.12-64", L"C:\\py312\\python.exe"},
        {L"3.1", L"C:\\py31\\python.exe"},
        {L"3.10", L"\"C:\\Py 310\\python.exe\""},
        {L"3.120", nullptr},
        {L"3.11", nullptr},
        {L"3.13t", L"C:\\py313t\\python.exe"},
        {L"3.13-32", L"C:\\py313-32\\python.exe"},
        {L"3.13t-32", L"C:\\py313t-32\\python.exe"},
        {L"3.12-arm64", L"C:\\arm312\\python.exe"},
        {L"3.13x", nullptr},
        {L"3-32", L"C:\\py313-32\\python.exe"},
        {L"-64", L"C:\\py313\\python.exe"},
        {L"-32", L"C:\\py313-32\\python.exe"},
        {L"2", L"C:\\py27\\python.exe"},
        {L"2.7-64", nullptr},
        {L"4", nullptr},
        {L"31234567890", nullptr},
        {L"_d", L"C:\\debug37\\python.exe"},
        {L"_d3.1", L"C:\\debug310\\python.exe"},
        {L"_d2", nullptr},
    };
    for (const auto& m : matches) {
        const InterpreterRecord* found = match_interpreter(interpreters, m.wanted);
        wchar_t what[64];
        format_text(what, 64, L"match_interpreter('%ls')", m.wanted);
        expect_text(what, found ? found->executable_path : nullptr, m.expected);
    }

    begin_case(L"the ARM64 launcher's order: -arm64 before the others of its version, bitness and build tag");
    constexpr ExpectedRecord sorted_arm64[] = {
        {L"3.13", 64, L"C:\\py313\\python.exe"},
        {L"3.13t-arm64", 64, L"C:\\arm313t\\python.exe"},
        {L"3.13t", 64, L"C:\\py313t\\python.exe"},
        {L"3.13-32", 32, L"C:\\py313-32\\python.exe"},
        {L"3.13t-32", 32, L"C:\\py313t-32\\python.exe"},
        {L"3.12-arm64", 64, L"C:\\arm312\\python.exe"},
        {L"3.12", 64, L"C:\\py312\\python.exe"},
        {L"3.12", 64, L"C:\\py312\\PCbuild\\amd64\\python.exe"},
        {L"3.12-32", 32, L"C:\\py312-32\\python.exe"},
        {L"3.10", 64, L"\"C:\\Py 310\\python.exe\""},
        {L"3.9", 64, L"C:\\py39\\python.exe"},
        {L"3.1", 64, L"C:\\py31\\python.exe"},
        {L"2.7", 32, L"C:\\py27\\python.exe"},
        {L"_d3.7", 64, L"C:\\debug37\\python.exe"},
        {L"_d3.10", 64, L"C:\\debug310\\python.exe"},
        {nullptr, 0, nullptr},
    };
    fill_table(unsorted);
    sort_interpreters(&interpreters, true);
    expect_table(sorted_arm64);
    const InterpreterRecord* arm64_choice = match_interpreter(interpreters, L"3.12");
    expect_text(L"match_interpreter('3.12') on ARM64", arm64_choice ? arm64_choice->executable_path : nullptr,
                L"C:\\arm312\\python.exe");

    begin_case(L"explicit versions never fall back; the default falls back to the major versions");
    constexpr ExpectedRecord installed[] = {
        {L"3.6", 64, L"C:\\py36\\python.exe"},
        {L"3.6", 32, L"C:\\py36-32\\python.exe"},
        {L"2.7", 32, L"\"C:\\Py 27\\python.exe\""},
        {nullptr, 0, nullptr},
    };
    fill_table(installed);
    local_config_path[0] = L'\0';
    global_config_path[0] = L'\0';
    constexpr ChoiceRow choices[] = {
        {L"", false, nullptr, nullptr, L"C:\\py36\\python.exe",
         L"search for default Python found version 3.6 at 'C:\\py36\\python.exe'\n"},
        {L"", true, nullptr, nullptr, L"\"C:\\Py 27\\python.exe\"",
         L"search for default Python found version 2.7 at '\"C:\\Py 27\\python.exe\"'\n"},
        {L"3", false, nullptr, nullptr, L"C:\\py36\\python.exe",
         L"search for Python version '3' found 'C:\\py36\\python.exe'\n"},
        {L"3", false, L"py_python3", L"3.6-32", L"C:\\py36-32\\python.exe",
         L"search for Python version '3.6-32' found 'C:\\py36-32\\python.exe'\n"},
        {L"3", false, L"py_python3", L"3.5", nullptr, L"search for Python version '3.5' found no interpreter\n"},
        {L"3", false, L"py_python3", L"3.6 ", L"C:\\py36\\python.exe",
         L"search for Python version '3.6' found 'C:\\py36\\python.exe'\n"},
        {L"", false, L"py_python", L" 3.6-32\t", L"C:\\py36-32\\python.exe", nullptr},
        {L"3.5", false, nullptr, nullptr, nullptr, L"search for Python version '3.5' found no interpreter\n"},
        {L"3.6", true, L"py_python3", L"3.5", L"C:\\py36\\python.exe", nullptr},
        {L"", false, L"py_python", L"3.5", L"C:\\py36\\python.exe",
         L"search for default Python found version 3.6 at 'C:\\py36\\python.exe'\n"},
        {L"", true, L"py_python", L"3.5", L"\"C:\\Py 27\\python.exe\"", nullptr},
        {L"", true, L"py_python", L"3-32", L"C:\\py36-32\\python.exe", nullptr},
        {L"", false, L"py_python", L"2", L"\"C:\\Py 27\\python.exe\"", nullptr},
        {L"2", false, L"py_python", L"3", L"\"C:\\Py 27\\python.exe\"", nullptr},
        {L"4", false, nullptr, nullptr, nullptr, L"search for Python version '4' found no interpreter\n"},
        {nullptr, false, nullptr, nullptr, nullptr, nullptr},
    };
    run_choices(choices);

    begin_case(L"the default with only 2.x installed and no preference for 2");
    constexpr ExpectedRecord only_2[] = {{L"2.7", 64, L"C:\\py27\\python.exe"}, {nullptr, 0, nullptr}};
    fill_table(only_2);
    constexpr ChoiceRow choices_2[] = {
        {L"", false, nullptr, nullptr, L"C:\\py27\\python.exe", nullptr},
        {L"3", false, nullptr, nullptr, nullptr, nullptr},
        {nullptr, false, nullptr, nullptr, nullptr, nullptr},
    };
    run_choices(choices_2);
}

// ---- the registry scan

enum class ValueForm {
    terminated,      // the text and its NUL
    unterminated,    // the text without a NUL
    no_data,         // a REG_SZ value of 0 bytes
    no_install_key,  // the version key has no InstallPath subkey
};

struct RegistryRow {
    HKEY root;
    REGSAM view;  // KEY_WOW64_64KEY or KEY_WOW64_32KEY; HKCU is one key in both
    const wchar_t* version;
    const wchar_t* value;  // pattern
    DWORD type;
    ValueForm form;
    // Rows that leave this field out get null, so most of them have no ExecutablePath value.
    const wchar_t* program;  // pattern of the ExecutablePath value (REG_SZ); nullptr: none
};

enum class FileKind { program_32, program_64, folder, text, dos_program };

struct InstallRow {
    const wchar_t* path;  // pattern
    FileKind kind;
};

// One scan from start to end: the keys and files that are set up, then the records, the trace and
// the choices expected from them. Unused rows of registry and installs are skipped by their null
// version or path. The other four lists are read up to a null entry, so each must keep at least
// one free: seven records, eleven and three trace texts, and five choices are the most.
struct ScanCase {
    const wchar_t* name;
    RegistryRow registry[8];
    InstallRow installs[8];
    ExpectedRecord records[8];
    const wchar_t* trace_in_order[12];
    const wchar_t* trace_absent[4];
    ChoiceRow choices[6];
};

// Version 3.11 with a tag that fills the name to the registry's 255
// characters, and one character more, which Wine also lets a key have.
wchar_t name_255[256];
// Both arrays are empty until test_scan_cases fills them. scan_cases holds only their addresses,
// so its rows see the finished names as long as the filling comes before the loop.
wchar_t name_256[257];

// The root keys and scan_cases are const and not constexpr, because Windows defines the HKEY
// constants as integers cast to pointers, which C++ does not allow in a constant expression.
const HKEY hkcu = HKEY_CURRENT_USER;
const HKEY hklm = HKEY_LOCAL_MACHINE;
constexpr REGSAM view_64 = KEY_WOW64_64KEY;
constexpr REGSAM view_32 = KEY_WOW64_32KEY;

// Removes the whole Python key, not just PythonCore, with what is below it. HKCU is cleared once
// because both views show the same key; HKLM has a separate tree for each view. Results of the
// deletion are ignored, as the key is often not there.
void clear_registry()
{
    const struct {
        HKEY root;
        REGSAM view;
    } places[] = {{HKEY_CURRENT_USER, view_64}, {HKEY_LOCAL_MACHINE, view_64}, {HKEY_LOCAL_MACHINE, view_32}};
    for (const auto& place : places) {
        HKEY software;
        if (RegOpenKeyExW(place.root, L"SOFTWARE", 0, KEY_ALL_ACCESS | place.view, &software) != ERROR_SUCCESS)
            continue;
        RegDeleteTreeW(software, L"Python");
        RegCloseKey(software);
    }
}

void add_registry_row(const RegistryRow& row)
{
    wchar_t key_path[text_capacity];
    // Without an InstallPath subkey the path ends at the version key, so the scan meets a version
    // that has nothing below it. RegCreateKeyExW creates the keys in between as needed.
    format_text(key_path, text_capacity, L"SOFTWARE\\Python\\PythonCore\\%ls%ls", row.version,
                row.form == ValueForm::no_install_key ? L"" : L"\\InstallPath");
    HKEY key;
    if (RegCreateKeyExW(row.root, key_path, 0, nullptr, 0, KEY_ALL_ACCESS | row.view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        fail(L"cannot create key %ls", key_path);
        return;
    }
    if (row.form != ValueForm::no_install_key) {
        const wchar_t* value = expand(row.value);
        // The registry stores as many bytes as it is told. "@\py39" with a work directory of 7
        // characters has 12 characters and takes 24 bytes, or 26 with its NUL; no_data stores 0
        // bytes whatever the text is.
        DWORD bytes = static_cast<DWORD>(text_length(value) * sizeof(wchar_t));
        if (row.form == ValueForm::terminated)
            bytes += sizeof(wchar_t);
        if (row.form == ValueForm::no_data)
            bytes = 0;
        // The null name addresses the default value of the key, which is where the install folder
        // stands. The program goes into the named value ExecutablePath of the same key.
        if (RegSetValueExW(key, nullptr, 0, row.type, reinterpret_cast<const BYTE*>(value), bytes) != ERROR_SUCCESS)
            fail(L"cannot set the value of %ls", key_path);
    }
    if (row.program != nullptr) {
        const wchar_t* program = expand(row.program);
        DWORD bytes = static_cast<DWORD>((text_length(program) + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key, L"ExecutablePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(program), bytes) !=
            ERROR_SUCCESS)
            fail(L"cannot set ExecutablePath of %ls", key_path);
    }
    RegCloseKey(key);
}

void add_install(const wchar_t* path, FileKind kind)
{
    // The head of a DOS program: "MZ" and no new-style header.
    static const char dos_program[64] = {'M', 'Z', 0x40, 0x00, 0x01};
    switch (kind) {
    case FileKind::program_32: copy_program(program_32, path); break;
    case FileKind::program_64: copy_program(program_64, path); break;
    case FileKind::folder: make_directories(path); break;
    case FileKind::text: write_text_file(path, "print('not a program')\r\n"); break;
    // Written with its size and not as text, since the first NUL byte would end it after three
    // characters.
    case FileKind::dos_program: write_file(path, dos_program, sizeof dos_program); break;
    }
}

void rescan()
{
    interpreters.count = 0;
    start_trace();
    scan_registry(&interpreters);
    stop_trace();
}

const ScanCase scan_cases[] = {
    {
        L"3.9 and 3.11: the records keep their whole names, 3.11 first",
        {{hklm, view_64, L"3.9", L"@\\py39", REG_SZ, ValueForm::terminated},
         {hklm, view_64, L"3.11", L"@\\py311", REG_SZ, ValueForm::terminated}},
        {{L"@\\py39\\python.exe", FileKind::program_64}, {L"@\\py311\\python.exe", FileKind::program_64}},
        {{L"3.11", 64, L"@\\py311\\python.exe"}, {L"3.9", 64, L"@\\py39\\python.exe"}},
        {L"locating Pythons in 64bit registry\n",
         L"locate_pythons_for_key: unable to open PythonCore key in HKCU\n",
         L"locate_pythons_for_key: @\\py311\\python.exe is a 64bit executable\n",
         L"locate_pythons_for_key: @\\py311\\PCbuild\\win32\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py39\\python.exe is a 64bit executable\n",
         L"locating Pythons in native registry\n",
         L"locate_pythons_for_key: unable to open PythonCore key in HKLM\n"},
        {},
        {{L"3", false, nullptr, nullptr, L"@\\py311\\python.exe", nullptr},
         {L"", false, nullptr, nullptr, L"@\\py311\\python.exe",
          L"search for default Python found version 3.11 at '@\\py311\\python.exe'\n"},
         {L"3.9", false, nullptr, nullptr, L"@\\py39\\python.exe", nullptr},
         {L"3.1", false, nullptr, nullptr, nullptr, L"search for Python version '3.1' found no interpreter\n"}},
    },
    {
        L"the 64-bit view first; a path seen again is already found; blanks quoted; two records from one folder",
        {{hkcu, view_64, L"3.8", L"@\\py38", REG_SZ, ValueForm::terminated},
         {hklm, view_64, L"3.7", L"@\\Py 37\\", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"3.6-32", L"@\\py36-32", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"3.5", L"@\\PY38", REG_SZ, ValueForm::terminated}},
        {{L"@\\py38\\python.exe", FileKind::program_64},
         {L"@\\Py 37\\python.exe", FileKind::program_64},
         {L"@\\Py 37\\PCbuild\\amd64\\python.exe", FileKind::program_32},
         {L"@\\py36-32\\python.exe", FileKind::program_32}},
        {{L"3.8", 64, L"@\\py38\\python.exe"},
         {L"3.7", 64, L"\"@\\Py 37\\python.exe\""},
         {L"3.7", 32, L"\"@\\Py 37\\PCbuild\\amd64\\python.exe\""},
         {L"3.6-32", 32, L"@\\py36-32\\python.exe"}},
        {L"locating Pythons in 64bit registry\n",
         L"locate_pythons_for_key: @\\py38\\python.exe is a 64bit executable\n",
         L"locate_pythons_for_key: \"@\\Py 37\\python.exe\" is a 64bit executable\n",
         L"locate_pythons_for_key: \"@\\Py 37\\PCbuild\\amd64\\python.exe\" is a 32bit executable\n",
         L"locating Pythons in native registry\n",
         L"locate_pythons_for_key: @\\py38\\python.exe: already found\n",
         L"locate_pythons_for_key: @\\PY38\\python.exe: already found\n",
         L"locate_pythons_for_key: @\\py36-32\\python.exe is a 32bit executable\n"},
        {},
        {{L"3.7", false, nullptr, nullptr, L"\"@\\Py 37\\python.exe\"",
          L"search for Python version '3.7' found '\"@\\Py 37\\python.exe\"'\n"},
         {L"3.7-32", false, nullptr, nullptr, L"\"@\\Py 37\\PCbuild\\amd64\\python.exe\"", nullptr},
         {L"3-64", false, nullptr, nullptr, L"@\\py38\\python.exe", nullptr},
         {L"-32", false, nullptr, nullptr, L"\"@\\Py 37\\PCbuild\\amd64\\python.exe\"", nullptr},
         {L"3.6", false, nullptr, nullptr, L"@\\py36-32\\python.exe", nullptr}},
    },
    {
        L"one trailing backslash or none give the same candidates, in the order of the suffixes",
        {{hklm, view_32, L"3.5", L"@\\py35\\", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"3.4", L"@\\py34", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"3.3", L"@\\py33\\\\", REG_SZ, ValueForm::terminated}},
        {{L"@\\py35\\PCbuild\\python.exe", FileKind::program_32},
         {L"@\\py34\\PCbuild\\win32\\python.exe", FileKind::program_32}},
        {{L"3.5", 32, L"@\\py35\\PCbuild\\python.exe"}, {L"3.4", 32, L"@\\py34\\PCbuild\\win32\\python.exe"}},
        {L"locate_pythons_for_key: @\\py33\\\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py33\\\\PCbuild\\win32\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py34\\python.exe: {2}\n",
         L"locate_pythons_for_key: @\\py34\\PCbuild\\win32\\python.exe is a 32bit executable\n",
         L"locate_pythons_for_key: @\\py34\\PCbuild\\amd64\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py34\\PCbuild\\python.exe: {2}\n",
         L"locate_pythons_for_key: @\\py35\\python.exe: {2}\n",
         L"locate_pythons_for_key: @\\py35\\PCbuild\\win32\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py35\\PCbuild\\amd64\\python.exe: {3}\n",
         L"locate_pythons_for_key: @\\py35\\PCbuild\\python.exe is a 32bit executable\n"},
        {},
        {},
    },
    {
        L"values and files that give no record, each with its trace; the next subkey still counts",
        {{hklm, view_32, L"2.1", L"@\\expand", REG_EXPAND_SZ, ValueForm::terminated},
         {hklm, view_32, L"2.2", L"", REG_SZ, ValueForm::no_install_key},
         {hklm, view_32, L"2.3", L"", REG_SZ, ValueForm::no_data},
         {hklm, view_32, L"2.4", L"", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"2.5", L"@\\folder", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"2.6", L"@\\odd", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"2.7", L"@\\good", REG_SZ, ValueForm::unterminated}},
        {{L"@\\expand\\python.exe", FileKind::program_32},
         {L"@\\folder\\python.exe", FileKind::folder},
         {L"@\\odd\\python.exe", FileKind::text},
         {L"@\\odd\\PCbuild\\python.exe", FileKind::dos_program},
         {L"@\\good\\python.exe", FileKind::program_32}},
        {{L"2.7", 32, L"@\\good\\python.exe"}},
        {L"HKLM\\SOFTWARE\\Python\\PythonCore\\2.2\\InstallPath: {2}\n",
         L"HKLM\\SOFTWARE\\Python\\PythonCore\\2.3\\InstallPath: no install directory\n",
         L"HKLM\\SOFTWARE\\Python\\PythonCore\\2.4\\InstallPath: no install directory\n",
         L"locate_pythons_for_key: '@\\folder\\python.exe' is a directory\n",
         L"Failure getting binary type: @\\odd\\python.exe\n",
         L"locate_pythons_for_key: @\\odd\\PCbuild\\python.exe: invalid binary type: 1\n",
         L"locate_pythons_for_key: @\\good\\python.exe is a 32bit executable\n"},
        {L"expand\\", L"locate_pythons_for_key: \\python.exe"},
        {},
    },
    {
        L"names of 10 and 255 characters are read whole; a longer one is traced and skipped",
        {{hklm, view_32, L"3.12-arm64", L"@\\arm", REG_SZ, ValueForm::terminated},
         {hklm, view_32, name_255, L"@\\long", REG_SZ, ValueForm::terminated},
         {hklm, view_32, name_256, L"@\\longer", REG_SZ, ValueForm::terminated},
         {hklm, view_32, L"3.13", L"@\\py313", REG_SZ, ValueForm::terminated}},
        {{L"@\\arm\\python.exe", FileKind::program_32},
         {L"@\\long\\python.exe", FileKind::program_32},
         {L"@\\longer\\python.exe", FileKind::program_32},
         {L"@\\py313\\python.exe", FileKind::program_32}},
        {{L"3.13", 32, L"@\\py313\\python.exe"}, {L"3.12-arm64", 32, L"@\\arm\\python.exe"},
         {name_255, 32, L"@\\long\\python.exe"}},
        {L"locate_pythons_for_key: @\\long\\python.exe is a 32bit executable\n",
         L"Can't enumerate registry key for version : {234}\n",
         L"locate_pythons_for_key: @\\arm\\python.exe is a 32bit executable\n",
         L"locate_pythons_for_key: @\\py313\\python.exe is a 32bit executable\n"},
        {L"@\\longer\\"},
        {{L"3.11", false, nullptr, nullptr, L"@\\long\\python.exe", nullptr}},
    },
    {
        L"ExecutablePath names the program of a build that shares its folder; one that names no file, or an "
        L"install folder or program that is no absolute path, is not taken",
        {{hklm, view_64, L"3.13t", L"@\\py313", REG_SZ, ValueForm::terminated, L"@\\py313\\python3.13t.exe"},
         {hklm, view_64, L"3.13", L"@\\py313", REG_SZ, ValueForm::terminated, L"@\\py313\\python.exe"},
         {hklm, view_64, L"3.12", L"@\\py312", REG_SZ, ValueForm::terminated, L"@\\py312\\gone.exe"},
         {hklm, view_64, L"3.11", L"py311", REG_SZ, ValueForm::terminated, nullptr},
         {hklm, view_64, L"3.10", L"@\\py310", REG_SZ, ValueForm::terminated, L"py310\\python.exe"}},
        {{L"@\\py313\\python.exe", FileKind::program_64},
         {L"@\\py313\\python3.13t.exe", FileKind::program_32},
         {L"@\\py312\\python.exe", FileKind::program_64},
         {L"@\\py310\\python.exe", FileKind::program_64}},
        {{L"3.13", 64, L"@\\py313\\python.exe"}, {L"3.13t", 32, L"@\\py313\\python3.13t.exe"},
         {L"3.12", 64, L"@\\py312\\python.exe"}, {L"3.10", 64, L"@\\py310\\python.exe"}},
        {L"HKLM\\SOFTWARE\\Python\\PythonCore\\3.10\\InstallPath\\ExecutablePath: 'py310\\python.exe' is not an "
         L"absolute path\n",
         L"locate_pythons_for_key: @\\py310\\python.exe is a 64bit executable\n",
         L"HKLM\\SOFTWARE\\Python\\PythonCore\\3.11\\InstallPath: 'py311' is not an absolute path\n",
         L"locate_pythons_for_key: @\\py312\\gone.exe: {2}\n",
         L"locate_pythons_for_key: @\\py312\\python.exe is a 64bit executable\n",
         L"locate_pythons_for_key: @\\py313\\python.exe is a 64bit executable\n",
         L"locate_pythons_for_key: @\\py313\\python3.13t.exe is a 32bit executable\n"},
        {L"@\\py313\\PCbuild", L"locate_pythons_for_key: py311"},
        {{L"3.13t", false, nullptr, nullptr, L"@\\py313\\python3.13t.exe", nullptr}},
    },
};

// The install folder text of an InstallPath value as RegQueryValueExW
// delivers it. Wine difference: its RegQueryValueExW adds the NUL to a
// REG_SZ stored without one (and counts it), so the unterminated rows are
// reached only here, not through the registry.
void test_install_directory_text()
{
    begin_case(L"the install folder text: the data less its NUL, less one trailing backslash");
    constexpr struct {
        const wchar_t* data;  // the value's characters, NULs included
        size_t bytes;
        const wchar_t* expected;  // nullptr: no install folder
    } rows[] = {
        {L"C:\\Py\0", 12, L"C:\\Py"},
        {L"C:\\Py\\\0", 14, L"C:\\Py"},
        {L"C:\\Py\\\\\0", 16, L"C:\\Py\\"},
        {L"C:\\Py", 10, L"C:\\Py"},
        {L"C:\\Py\\", 12, L"C:\\Py"},
        {L"C:\\Py\0junk\0", 22, L"C:\\Py"},
        {L"C:\\Py\0", 13, L"C:\\Py"},
        {L"\0", 2, nullptr},
        {L"", 0, nullptr},
        {L"C", 1, nullptr},
    };
    for (const auto& row : rows) {
        wchar_t value[path_capacity];
        for (size_t i = 0; i < path_capacity; ++i)
            value[i] = L'#';
        for (size_t i = 0; i * sizeof(wchar_t) < row.bytes; ++i)
            value[i] = row.data[i];
        bool taken = take_program_path(value, path_capacity, row.bytes);
        if (taken)
            drop_trailing_backslash(value);
        wchar_t what[64];
        format_text(what, 64, L"%zd bytes of '%ls'", row.bytes, row.data);
        expect_text(what, taken ? value : nullptr, row.expected);
    }

    begin_case(L"an unterminated value that fills the buffer stays within it");
    wchar_t value[path_capacity];
    for (size_t i = 0; i < path_capacity; ++i)
        value[i] = L'p';
    bool taken = take_program_path(value, path_capacity, path_capacity * sizeof(wchar_t) - 1);
    expect_text(L"folder", taken ? value : nullptr, repeated(L'p', 259));
}

void test_scan_cases()
{
    // "3.11-" has five characters; 250 more make 255 and 251 make 256. The arrays have one unit on
    // top for the NUL.
    format_text(name_255, 256, L"3.11-%ls", repeated(L't', 250));
    format_text(name_256, 257, L"3.11-%ls", repeated(L'u', 251));
    local_config_path[0] = L'\0';
    global_config_path[0] = L'\0';
    for (const ScanCase& c : scan_cases) {
        begin_case(c.name);
        clear_registry();
        for (const RegistryRow& row : c.registry)
            if (row.version != nullptr)
                add_registry_row(row);
        for (const InstallRow& install : c.installs)
            if (install.path != nullptr)
                add_install(expand(install.path), install.kind);
        // The keys and files must be complete before this call. The records, trace and choices
        // below are all read from this one scan.
        rescan();
        expect_table(c.records);
        expect_trace_in_order(c.trace_in_order);
        expect_trace_lacks(c.trace_absent);
        run_choices(c.choices);
    }
}

// An enumeration error: a name too long for the buffer is only that subkey,
// traced with the 255 characters that fit; any other error ends the subkeys
// of that root and view, and the subkeys before it have given their records.
void test_enumeration_errors()
{
    wchar_t filled_name_line[text_capacity];
    // A buffer of 256 units leaves 255 characters after the scan has put its terminator in the
    // last one, so the traced name is one 'x' shorter than what the fault wrote.
    format_text(filled_name_line, text_capacity, L"Can't enumerate registry key for version %ls: {234}\n",
                repeated(L'x', 255));
    const struct {
        const wchar_t* name;
        LONG status;
        bool fills_name;
        ExpectedRecord records[3];
        const wchar_t* trace_line;
        const wchar_t* trace_absent[3];
    } cases[] = {
        {L"an enumeration error other than a long name ends that root and view", ERROR_ACCESS_DENIED, false,
         {{L"3.1", 32, L"@\\e31\\python.exe"}, {nullptr, 0, nullptr}},
         L"Can't enumerate registry key for version : {5}\n",
         {L"e32", L"e33", nullptr}},
        // As Windows may leave it: the name's first units up to the last,
        // no terminator. Not ended by the scan, the trace reads past it.
        {L"a name that fills the whole buffer is traced cut to 255 characters and skipped", ERROR_MORE_DATA, true,
         {{L"3.3", 32, L"@\\e33\\python.exe"}, {L"3.1", 32, L"@\\e31\\python.exe"}, {nullptr, 0, nullptr}},
         filled_name_line,
         {L"e32", nullptr, nullptr}},
    };
    // Registered in a single root and view, so index 1 is reached in one enumeration only and
    // always means 3.2. Access denied then leaves 3.1 alone, whereas the overlong name costs only
    // 3.2 and the scan goes on to 3.3.
    const RegistryRow rows[] = {
        {hklm, view_32, L"3.1", L"@\\e31", REG_SZ, ValueForm::terminated},
        {hklm, view_32, L"3.2", L"@\\e32", REG_SZ, ValueForm::terminated},
        {hklm, view_32, L"3.3", L"@\\e33", REG_SZ, ValueForm::terminated},
    };
    for (const auto& c : cases) {
        begin_case(c.name);
        clear_registry();
        for (const RegistryRow& row : rows) {
            add_registry_row(row);
            wchar_t program[path_capacity];
            format_text(program, path_capacity, L"%ls\\python.exe", expand(row.value));
            add_install(program, FileKind::program_32);
        }
        enumeration_fault_index = 1;
        enumeration_fault_status = c.status;
        enumeration_fault_fills_name = c.fills_name;
        rescan();
        // Switched off right after the scan and before the checks, so that the fault is limited to
        // this one call of rescan.
        enumeration_fault_status = ERROR_SUCCESS;
        enumeration_fault_fills_name = false;
        expect_table(c.records);
        const wchar_t* in_order[] = {c.trace_line, nullptr};
        expect_trace_in_order(in_order);
        expect_trace_lacks(c.trace_absent);
    }
}

// Install folders whose candidates come close to the 259-character limit.
void test_long_candidates()
{
    begin_case(L"a candidate of 258 or 259 characters with a blank is skipped; shorter ones are quoted");
    clear_registry();
    // "@\" followed by one folder name, padded so that the install folder
    // has the wanted length; "\python.exe" adds 11 characters.
    struct LongRow {
        const wchar_t* version;
        size_t candidate_length;
        bool blank;
        bool recorded;
    };
    constexpr LongRow rows[] = {
        {L"3.1", 259, true, false},
        {L"3.2", 258, true, false},
        {L"3.3", 257, true, true},
        {L"3.4", 259, false, true},
    };
    wchar_t folders[4][path_capacity];
    size_t prefix = text_length(work_directory) + 1;
    for (int i = 0; i < 4; ++i) {
        const LongRow& row = rows[i];
        size_t folder_length = row.candidate_length - 11;
        format_text(folders[i], path_capacity, L"%ls\\%ls%ls", work_directory, row.blank ? L"l b" : L"lnb",
                    repeated(static_cast<wchar_t>(L'a' + i), folder_length - prefix - 3));
        RegistryRow registry_row = {hklm, view_32, row.version, folders[i], REG_SZ, ValueForm::terminated};
        add_registry_row(registry_row);
        wchar_t program[text_capacity];
        format_text(program, text_capacity, L"%ls\\python.exe", folders[i]);
        add_install(program, FileKind::program_32);
    }
    rescan();
    int expected_count = 0;
    for (int i = 0; i < 4; ++i) {
        wchar_t program[text_capacity];
        format_text(program, text_capacity, L"%ls\\python.exe", folders[i]);
        if (text_length(program) != rows[i].candidate_length)
            fail(L"set-up: candidate of %zd characters", text_length(program));
        wchar_t stored[text_capacity];
        format_text(stored, text_capacity, rows[i].blank ? L"\"%ls\"" : L"%ls", program);
        bool found = false;
        for (int r = 0; r < interpreters.count; ++r)
            found = found || texts_equal(interpreters.records[r].executable_path, stored);
        if (found != rows[i].recorded)
            fail(L"candidate of %zd characters: %ls", rows[i].candidate_length, found ? L"recorded" : L"not recorded");
        wchar_t line[text_capacity];
        format_text(line, text_capacity, rows[i].recorded ? L"locate_pythons_for_key: %ls is a 32bit executable\n"
                                                          : L"locate_pythons_for_key: %ls: too long to quote\n",
                    rows[i].recorded ? stored : program);
        if (find_text(traced, line) == nullptr)
            fail(L"trace lacks '%ls'", line);
        // The longer suffixes do not fit: traced, never the folder in their place.
        format_text(line, text_capacity, L"locate_pythons_for_key: %ls\\PCbuild\\win32\\python.exe is too long for a "
                    L"path\n", folders[i]);
        if (find_text(traced, line) == nullptr)
            fail(L"trace lacks '%ls'", line);
        format_text(line, text_capacity, L"locate_pythons_for_key: '%ls' is a directory\n", folders[i]);
        if (find_text(traced, line) != nullptr)
            fail(L"trace holds '%ls'", line);
        if (rows[i].recorded)
            ++expected_count;
    }
    expect_number(L"interpreters.count", interpreters.count, expected_count);
    for (int r = 0; r < interpreters.count; ++r)
        if (text_length(interpreters.records[r].executable_path) >= path_capacity)
            fail(L"record %d overflows its field", r);

    begin_case(L"an install folder value of 259 characters does not fit 519 bytes");
    clear_registry();
    wchar_t value[path_capacity];
    format_text(value, path_capacity, L"%ls\\%ls", work_directory, repeated(L'v', 259 - prefix));
    RegistryRow too_long = {hklm, view_32, L"3.5", value, REG_SZ, ValueForm::terminated};
    add_registry_row(too_long);
    RegistryRow fits = {hklm, view_32, L"3.6", L"@\\py36", REG_SZ, ValueForm::terminated};
    add_registry_row(fits);
    add_install(expand(L"@\\py36\\python.exe"), FileKind::program_32);
    rescan();
    constexpr ExpectedRecord expected[] = {{L"3.6", 32, L"@\\py36\\python.exe"}, {nullptr, 0, nullptr}};
    expect_table(expected);
    const wchar_t* in_order[] = {L"HKLM\\SOFTWARE\\Python\\PythonCore\\3.5\\InstallPath: {234}\n", nullptr};
    expect_trace_in_order(in_order);
}

// The table takes 100 records; what comes after is dropped without a word.
void test_table_limit()
{
    begin_case(L"a 101st interpreter is never recorded");
    clear_registry();
    for (int i = 0; i < 26; ++i) {
        wchar_t version[8];
        wchar_t folder[path_capacity];
        format_text(version, 8, L"4.%d%d", i / 10, i % 10);
        format_text(folder, path_capacity, L"@\\many\\%d%d", i / 10, i % 10);
        RegistryRow row = {hklm, view_64, version, folder, REG_SZ, ValueForm::terminated};
        add_registry_row(row);
        for (int s = 0; install_suffixes[s] != nullptr; ++s) {
            wchar_t program[path_capacity];
            format_text(program, path_capacity, L"%ls%lspython.exe", expand(folder), install_suffixes[s]);
            add_install(program, FileKind::program_32);
        }
    }
    rescan();
    expect_number(L"interpreters.count", interpreters.count, 100);
    const wchar_t* absent[] = {L"@\\many\\25\\", L"no room", nullptr};
    expect_trace_lacks(absent);
    const wchar_t* in_order[] = {L"@\\many\\24\\PCbuild\\python.exe is a 32bit executable\n", nullptr};
    expect_trace_in_order(in_order);

    begin_case(L"a table that holds records is not scanned again");
    start_trace();
    choose_interpreter(&interpreters, L"", false, context);
    stop_trace();
    const wchar_t* scan_lines[] = {L"locating Pythons", nullptr};
    expect_trace_lacks(scan_lines);
}

void test_nothing_registered()
{
    begin_case(L"with nothing registered every call scans again and finds none");
    clear_registry();
    interpreters.count = 0;
    for (int call = 0; call < 2; ++call) {
        start_trace();
        const InterpreterRecord* chosen = choose_interpreter(&interpreters, L"", false, context);
        stop_trace();
        expect_text(L"chosen", chosen ? chosen->executable_path : nullptr, nullptr);
        const wchar_t* in_order[] = {L"locating Pythons in 64bit registry\n",
                                     L"locate_pythons_for_key: unable to open PythonCore key in HKCU\n",
                                     L"locate_pythons_for_key: unable to open PythonCore key in HKLM\n",
                                     L"locating Pythons in native registry\n",
                                     L"search for default Python found no interpreter\n",
                                     nullptr};
        expect_trace_in_order(in_order);
    }
}

}  // namespace

int wmain(int argument_count, wchar_t** arguments)
{
    if (argument_count != 4) {
        say(L"usage: resolve_test <work directory on C:> <32-bit program> <64-bit program>\n");
        return 2;
    }
    work_directory = arguments[1];
    program_32 = arguments[2];
    program_64 = arguments[3];
    remove_tree(work_directory);
    make_directories(work_directory);
    SetCurrentDirectoryW(work_directory);
    settle_context();

    test_read_commands();
    test_command_table_full();
    test_command_limits();
    test_dropped_quotes();
    test_search_as_console();
    test_search_extensions();
    test_configured_default();
    test_order_and_match();
    test_install_directory_text();
    test_scan_cases();
    test_enumeration_errors();
    test_long_candidates();
    test_table_limit();
    test_nothing_registered();

    clear_registry();
    SetCurrentDirectoryW(L"C:\\");
    say(L"%d cases, %d failed checks\n", cases_run, failures);
    return failures == 0 ? 0 : 1;
}
