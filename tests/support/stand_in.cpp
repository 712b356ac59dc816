// SPDX-License-Identifier: MIT
// The stand-in interpreter: the program that the tests put where the launcher
// looks for python.exe. It tells what it received and then behaves as its
// environment asks.
//
// Report, on standard output in UTF-8, one item per line (values escaped as
// support.h describes, so a line end inside a value stays inside its line):
//   module: <its own path, from GetModuleFileNameW>
//   command line: <GetCommandLineW(), exactly>
//   current directory: <GetCurrentDirectoryW()>
//   bitness: 32 | 64
//   pid: <its process id>
//   stdin: present | none          (whether it has a standard input handle)
//   inherited handle: <file> | invalid
//                                  with STAND_IN_INHERITED_HANDLE (a handle value
//                                  in decimal, see runner.cpp --inherit-file):
//                                  the file that handle names in this process
//   handles: <in> <out> <err>      the kind of each standard handle: none,
//                                  invalid (-1), disk, char, pipe, process (a
//                                  handle to a process, which no standard
//                                  handle should be) or other
//   startup flags: 0x<8 hex digits>
//                                  dwFlags of its own GetStartupInfoW
//   show window: <n> | none        its wShowWindow, or none when those flags
//                                  lack STARTF_USESHOWWINDOW
//   console: attached | none       whether it is attached to a console
//                                  (GetConsoleProcessList)
//   in job: yes | no | unknown     whether it was in a job when it began to
//                                  run (IsProcessInJob on itself, first thing)
//   archive: holds __main__.py | no __main__.py | not a zip archive | cannot be read
//                                  what its first argument names, read as
//                                  Python reads a zip archive that it runs
//                                  as a script: the end record nearest the
//                                  end of the file, the central directory
//                                  before it, each entry and its local header
//   process handles: <n>           with STAND_IN_FIND_PROCESS_HANDLES: how
//                                  many of its handles (values 4 to 16380)
//                                  are handles to a process, such as one to
//                                  its parent that it was given by mistake
//   env: NAME=VALUE                for each name in STAND_IN_REPORT that is set
//   env-unset: NAME                for each name in STAND_IN_REPORT that is not
//   spawned: <pid>                 when STAND_IN_SPAWN started a process
//   replaced: done | rename failed: error <n> | write failed: error <n>
//                                  with STAND_IN_REPLACE: how the file's
//                                  replacement went
//   console event: <type>          for each console control event caught
//                                  (with STAND_IN_CATCH_EVENTS; written when
//                                  the event arrives, after the report)
//
// In this order, each step only when its variable is set:
//   STAND_IN_CATCH_EVENTS   a console control handler is installed that
//                           reports each event and counts it as handled; the
//                           first event ends the sleep of STAND_IN_SLEEP_MS,
//                           and the stand-in lives on for the value of this
//                           variable in milliseconds, so that a parent that
//                           the same event ended has ended first;
//   STAND_IN_SPAWN          this command line is started with CreateProcessW,
//                           inheriting no handles and without the STAND_IN_SPAWN,
//                           STAND_IN_PID_FILE and STAND_IN_SELF_PID_FILE variables
//                           (so it starts nothing further), and its pid is
//                           written to the file named in STAND_IN_PID_FILE;
//   STAND_IN_REPLACE        the file of that path is renamed aside (its name
//                           with ".old" added, replacing a file of that name)
//                           and a new file is written in its place, as a
//                           package manager replaces the very command that
//                           runs it;
//   (the report is written here)
//   STAND_IN_SELF_PID_FILE  its own pid is written to this file, last, so that
//                           a test waiting for this file knows that all of
//                           the above has happened;
//   STAND_IN_SLEEP_MS       it sleeps that many milliseconds;
//   STAND_IN_EXIT           it exits with that code: decimal or 0x hex, the
//                           full unsigned 32-bit range (default 0).
// With STAND_IN_REPORT_FILE the report is also written to that file, for a
// stand-in whose standard output is not one.
// A malformed control value ends it with exit code 99 and a line on stderr.
#include "support.h"

using support::Text;

namespace {

constexpr DWORD value_capacity = 32768;  // the longest value an environment variable can hold
constexpr unsigned bad_control_value = 99;

Text report;
wchar_t value[value_capacity];

// The variable's value in `value`, or false when it is not set. An empty
// value counts as set.
bool read_variable(const wchar_t* name)
{
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name, value, value_capacity);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n >= value_capacity) n = 0;
    value[n] = 0;
    return true;
}

[[noreturn]] void give_up(const wchar_t* name)
{
    static Text message;
    message.add(L"stand-in: bad value for ");
    message.add(name);
    message.add(L"\n");
    support::write_utf8(GetStdHandle(STD_ERROR_HANDLE), message.chars, message.used);
    ExitProcess(bad_control_value);
}

unsigned read_number(const wchar_t* name, unsigned fallback)
{
    if (!read_variable(name)) return fallback;
    unsigned number = 0;
    if (!support::parse_unsigned(value, &number)) give_up(name);
    return number;
}

void add_line(const wchar_t* key, const wchar_t* text)
{
    report.add(key);
    report.add_escaped(text);
    report.add_char(L'\n');
}

// One report line per name of the semicolon-separated STAND_IN_REPORT.
void report_variables()
{
    static wchar_t names[value_capacity];
    if (!read_variable(L"STAND_IN_REPORT")) return;
    for (DWORD i = 0; i < value_capacity; ++i) names[i] = value[i];
    wchar_t* name = names;
    while (*name) {
        wchar_t* end = name;
        while (*end && *end != L';') ++end;
        bool last = *end == 0;
        *end = 0;
        if (*name) {
            if (read_variable(name)) {
                report.add(L"env: ");
                report.add_escaped(name);
                report.add_char(L'=');
                report.add_escaped(value);
                report.add_char(L'\n');
            } else {
                add_line(L"env-unset: ", name);
            }
        }
        if (last) break;
        name = end + 1;
    }
}

// The file behind the handle value in STAND_IN_INHERITED_HANDLE, without the
// "\\?\" prefix, or "invalid" when that value is no file handle here.
void report_inherited_handle()
{
    static wchar_t file[value_capacity];
    if (!read_variable(L"STAND_IN_INHERITED_HANDLE")) return;
    unsigned number = 0;
    if (!support::parse_unsigned(value, &number)) give_up(L"STAND_IN_INHERITED_HANDLE");
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(number));
    DWORD flags = 0, n = 0;
    if (GetHandleInformation(handle, &flags) && GetFileType(handle) == FILE_TYPE_DISK)
        n = GetFinalPathNameByHandleW(handle, file, value_capacity, VOLUME_NAME_DOS);
    const wchar_t* shown = n && n < value_capacity ? file : L"invalid";
    if (support::starts_with(shown, L"\\\\?\\")) shown += 4;
    add_line(L"inherited handle: ", shown);
}

HANDLE event_caught;  // set by the console control handler

BOOL WINAPI catch_event(DWORD type)
{
    static Text line;
    line.used = 0;
    line.add(L"console event: ");
    line.add_unsigned(type);
    line.add_char(L'\n');
    support::write_utf8(GetStdHandle(STD_OUTPUT_HANDLE), line.chars, line.used);
    SetEvent(event_caught);
    return TRUE;
}

bool write_pid_file(const wchar_t* path, DWORD pid)
{
    static Text text;
    text.used = 0;
    text.add_unsigned(pid);
    text.add_char(L'\n');
    return support::write_file_atomically(path, text.chars);
}

// Starts STAND_IN_SPAWN's command line with no inherited handles and no
// standard handles, so that it holds none of the test's pipes or files open.
void spawn()
{
    static wchar_t command_line[value_capacity];
    static wchar_t pid_file[MAX_PATH];
    if (!read_variable(L"STAND_IN_SPAWN")) return;
    for (DWORD i = 0; i < value_capacity; ++i) command_line[i] = value[i];
    pid_file[0] = 0;
    if (read_variable(L"STAND_IN_PID_FILE")) {
        if (support::length(value) >= MAX_PATH) give_up(L"STAND_IN_PID_FILE");
        for (size_t i = 0; i <= support::length(value); ++i) pid_file[i] = value[i];
    }
    SetEnvironmentVariableW(L"STAND_IN_SPAWN", nullptr);
    SetEnvironmentVariableW(L"STAND_IN_PID_FILE", nullptr);
    SetEnvironmentVariableW(L"STAND_IN_SELF_PID_FILE", nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        give_up(L"STAND_IN_SPAWN");
    report.add(L"spawned: ");
    report.add_unsigned(process.dwProcessId);
    report.add_char(L'\n');
    if (pid_file[0] && !write_pid_file(pid_file, process.dwProcessId)) give_up(L"STAND_IN_PID_FILE");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Renames STAND_IN_REPLACE's file aside and writes a new one in its place.
// Either step fails while another process holds the file open without
// delete sharing.
void replace_file()
{
    static wchar_t path[MAX_PATH];
    static wchar_t aside[MAX_PATH];
    if (!read_variable(L"STAND_IN_REPLACE")) return;
    size_t n = support::length(value);
    if (n + 4 >= MAX_PATH) give_up(L"STAND_IN_REPLACE");
    for (size_t i = 0; i <= n; ++i) path[i] = aside[i] = value[i];
    for (size_t i = 0; i <= 4; ++i) aside[n + i] = L".old"[i];

    report.add(L"replaced: ");
    if (!MoveFileExW(path, aside, MOVEFILE_REPLACE_EXISTING)) {
        report.add(L"rename failed: error ");
        report.add_unsigned(GetLastError());
    } else if (!support::write_file_atomically(path, L"replacement\n")) {
        report.add(L"write failed: error ");
        report.add_unsigned(GetLastError());
    } else {
        report.add(L"done");
    }
    report.add_char(L'\n');
}

// ---- standard handles and the job, as the stand-in found them

const wchar_t* handle_kind(HANDLE handle)
{
    if (!handle) return L"none";
    if (handle == INVALID_HANDLE_VALUE) return L"invalid";
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return L"disk";
    case FILE_TYPE_CHAR: return L"char";
    case FILE_TYPE_PIPE: return L"pipe";
    default: return GetProcessId(handle) ? L"process" : L"other";
    }
}

// The show state that its parent handed it, as a GUI program would use it.
void report_startup()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    report.add(L"startup flags: 0x");
    report.add_hex(startup.dwFlags, 8);
    report.add(L"\nshow window: ");
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        report.add_unsigned(startup.wShowWindow);
    else
        report.add(L"none");
    report.add_char(L'\n');
}

void report_handles()
{
    report.add(L"handles: ");
    report.add(handle_kind(GetStdHandle(STD_INPUT_HANDLE)));
    report.add_char(L' ');
    report.add(handle_kind(GetStdHandle(STD_OUTPUT_HANDLE)));
    report.add_char(L' ');
    report.add(handle_kind(GetStdHandle(STD_ERROR_HANDLE)));
    report.add_char(L'\n');
}

// Wine hands a child none of a standard handle that is a process handle,
// but the child still inherits it: the handle table shows it.
void report_process_handles()
{
    if (!read_variable(L"STAND_IN_FIND_PROCESS_HANDLES")) return;
    unsigned count = 0;
    for (ULONG_PTR value = 4; value < 16384; value += 4)
        if (GetProcessId(reinterpret_cast<HANDLE>(value))) ++count;
    report.add(L"process handles: ");
    report.add_unsigned(count);
    report.add_char(L'\n');
}

// ---- the script it was given, as a zip archive

// The first argument on the command line: after the program name (quoted,
// or up to a blank or tab), in double quotes or up to a blank or tab.
void first_argument(const wchar_t* command_line, wchar_t* argument, size_t capacity)
{
    const wchar_t* at = command_line;
    if (*at == L'"') {
        for (++at; *at && *at != L'"'; ++at) {}
        if (*at) ++at;
    } else {
        for (; *at && *at != L' ' && *at != L'\t'; ++at) {}
    }
    while (*at == L' ' || *at == L'\t') ++at;
    wchar_t end = *at == L'"' ? L'"' : L' ';
    if (end == L'"') ++at;
    size_t n = 0;
    for (; *at && *at != end && (end == L'"' || *at != L'\t') && n + 1 < capacity; ++at) argument[n++] = *at;
    argument[n] = 0;
}

unsigned read_16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

unsigned read_32(const unsigned char* p)
{
    return read_16(p) | read_16(p + 2) << 16;
}

constexpr size_t archive_capacity = 1 << 22;
unsigned char archive_bytes[archive_capacity];

const wchar_t* archive_state(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"cannot be read";
    DWORD size = 0;
    bool read = GetFileType(file) == FILE_TYPE_DISK && ReadFile(file, archive_bytes, archive_capacity, &size, nullptr);
    CloseHandle(file);
    if (!read || size == archive_capacity) return L"cannot be read";
    const unsigned char* data = archive_bytes;

    // The end record nearest the end whose comment fits in the file (it
    // need not end the file: a certificate table may follow it).
    constexpr size_t record_bytes = 22;
    if (size < record_bytes) return L"not a zip archive";
    size_t lowest = size > record_bytes + 65535 ? size - record_bytes - 65535 : 0;
    size_t record = size - record_bytes + 1;
    bool found = false;
    while (!found && record-- > lowest)
        found = read_32(data + record) == 0x06054B50 && record + record_bytes + read_16(data + record + 20) <= size;
    if (!found) return L"not a zip archive";
    size_t directory_size = read_32(data + record + 12), directory_offset = read_32(data + record + 16);
    if (directory_size > record || directory_offset > record - directory_size) return L"not a zip archive";
    size_t entry = record - directory_size;
    size_t prepended = entry - directory_offset;  // the bytes before the archive that its offsets leave out
    bool main_found = false;
    for (unsigned i = read_16(data + record + 10); i > 0; --i) {
        if (entry > record || record - entry < 46 || read_32(data + entry) != 0x02014B50) return L"not a zip archive";
        size_t name_length = read_16(data + entry + 28);
        size_t local = prepended + read_32(data + entry + 42);
        if (record - entry - 46 < name_length || local + 30 > size || read_32(data + local) != 0x04034B50)
            return L"not a zip archive";
        const char main_name[] = "__main__.py";
        size_t same = 0;
        while (same < name_length && same < 11 && data[entry + 46 + same] == static_cast<unsigned char>(main_name[same]))
            ++same;
        main_found = main_found || (name_length == 11 && same == 11);
        entry += 46 + name_length + read_16(data + entry + 30) + read_16(data + entry + 32);
    }
    return main_found ? L"holds __main__.py" : L"no __main__.py";
}

void report_archive()
{
    static wchar_t script[value_capacity];
    first_argument(GetCommandLineW(), script, value_capacity);
    add_line(L"archive: ", script[0] ? archive_state(script) : L"cannot be read");
}

const wchar_t* in_job_at_start;

void note_job()
{
    BOOL in_job = FALSE;
    in_job_at_start = !IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) ? L"unknown" : in_job ? L"yes" : L"no";
}

void write_report_file()
{
    if (read_variable(L"STAND_IN_REPORT_FILE") && !support::write_file_atomically(value, report.chars))
        give_up(L"STAND_IN_REPORT_FILE");
}

}  // namespace

int wmain()
{
    note_job();
    static wchar_t path[value_capacity];
    unsigned after_event_ms = read_number(L"STAND_IN_CATCH_EVENTS", 0);
    if (read_variable(L"STAND_IN_CATCH_EVENTS")) {
        event_caught = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event_caught || !SetConsoleCtrlHandler(catch_event, TRUE)) give_up(L"STAND_IN_CATCH_EVENTS");
    }
    DWORD n = GetModuleFileNameW(nullptr, path, value_capacity);
    path[n < value_capacity ? n : 0] = 0;
    add_line(L"module: ", path);
    add_line(L"command line: ", GetCommandLineW());
    n = GetCurrentDirectoryW(value_capacity, path);
    path[n < value_capacity ? n : 0] = 0;
    add_line(L"current directory: ", path);
    report.add(L"bitness: ");
    report.add_unsigned(sizeof(void*) * 8);
    report.add(L"\npid: ");
    report.add_unsigned(GetCurrentProcessId());
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    report.add(input && input != INVALID_HANDLE_VALUE ? L"\nstdin: present\n" : L"\nstdin: none\n");
    report_inherited_handle();
    report_handles();
    report_startup();
    DWORD console_process;
    add_line(L"console: ", GetConsoleProcessList(&console_process, 1) != 0 ? L"attached" : L"none");
    add_line(L"in job: ", in_job_at_start);
    report_archive();
    report_process_handles();
    report_variables();

    unsigned sleep_ms = read_number(L"STAND_IN_SLEEP_MS", 0);
    unsigned exit_code = read_number(L"STAND_IN_EXIT", 0);

    static wchar_t self_pid_file[MAX_PATH];
    if (read_variable(L"STAND_IN_SELF_PID_FILE")) {
        if (support::length(value) >= MAX_PATH) give_up(L"STAND_IN_SELF_PID_FILE");
        for (size_t i = 0; i <= support::length(value); ++i) self_pid_file[i] = value[i];
    }
    spawn();
    replace_file();
    support::write_utf8(GetStdHandle(STD_OUTPUT_HANDLE), report.chars, report.used);
    write_report_file();
    if (self_pid_file[0] && !write_pid_file(self_pid_file, GetCurrentProcessId()))
        give_up(L"STAND_IN_SELF_PID_FILE");
    if (sleep_ms && event_caught) {
        if (WaitForSingleObject(event_caught, sleep_ms) == WAIT_OBJECT_0) Sleep(after_event_ms);
    } else if (sleep_ms) {
        Sleep(sleep_ms);
    }
    ExitProcess(exit_code);
}
