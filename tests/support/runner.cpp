// SPDX-License-Identifier: MIT
// The runner: starts one command line with CreateProcessW under Wine and
// reports how it ended, with the full 32-bit exit code (the Unix status of
// the wine command keeps only 8 bits of it).
//
//   runner [options]
//
// Options come from the runner's own arguments as --name value, or, for
// texts that must arrive exactly (blanks, quotes, non-ASCII, line ends),
// from a job file of UTF-8 lines "name value" (the name without the dashes,
// one blank, the value escaped as support.h describes); empty lines and
// lines starting with '#' are skipped.
//   --job FILE              read more options from FILE
//   --command TEXT          the child's command line (required)
//   --application PATH      lpApplicationName (default: none, the command line names the program)
//   --native-start          start the child with RtlCreateUserProcess, the call
//                           beneath CreateProcessW, which has no 260-character
//                           limit on the program's path (Wine's CreateProcessW
//                           has one); needs --application with the full path
//   --cwd DIR               the child's current directory (default: the runner's)
//   --set NAME=VALUE        set a variable for the child (repeatable)
//   --unset NAME            remove a variable for the child (repeatable)
//   --no-stdin              start the child without a standard input handle
//   --show-window N         start the child with STARTF_USESHOWWINDOW and
//                           wShowWindow N, as a shortcut set to "Run:
//                           Minimized" starts its program (7, SW_SHOWMINNOACTIVE)
//   --stdout FILE, --stderr FILE
//                           the child's standard output / error go to FILE
//   --report FILE           write the report to FILE instead of standard output
//   --timeout MS            limit for the whole run (default 20000); the
//                           child is then terminated and "timed out" reported
//   --kill-when-file FILE   before --kill-after counts, wait for FILE to exist
//                           and hold something (within the time limit)
//   --kill-after MS         terminate the child when it still runs after MS
//   --check-pid-file FILE   after the child ended, tell whether the process
//                           whose pid FILE holds is still running (repeatable);
//                           a running one is terminated after the report
//   --pid-grace MS          how long such a process may take to end (default 1000)
//   --no-stderr             start the child without a standard error handle
//   --stdout-pipe, --stderr-pipe
//                           the child's standard output / error is a pipe that
//                           the runner drains into its own while the child runs
//   --stderr-closed-pipe    the child's standard error is a pipe whose reading
//                           end is closed before the start: every write fails
//   --lock FILE             hold FILE open for reading, sharing nothing, from
//                           before the start until the child has ended
//   --inherit-file FILE     create FILE with an inheritable handle (not one of
//                           the standard handles) and give its value to the
//                           child, in decimal, in STAND_IN_INHERITED_HANDLE
//   --delete-at-open FILE   start the child under the runner as its debugger and
//                           delete FILE at the moment the child calls CreateFileW
//                           for it, before that call goes on; the runner then
//                           detaches (the child's own children are not debugged)
//   --first-read-of FILE    the same, until the child's first ReadFile call on a
//                           handle for FILE, whose byte count is reported
//                           (both x86 and x64 only: the ARM64 runner sets no
//                           breakpoint, so it never deletes and sees no read)
//   --kill-pid-from-file    with --kill-when-file: terminate the process whose
//                           pid that file holds instead of the child
//   --kill-code N           the exit code of a process terminated by the
//                           runner (default 1)
//   --detached              start the child with DETACHED_PROCESS, without a
//                           console, as services and background jobs start
//                           their commands
//   --new-console           leave the runner's console, if any, and make a new
//                           one that the child shares; the runner itself ignores
//                           console control events
//   --stdin-console, --stderr-console
//                           the child's standard input / error is the console
//                           (CONIN$ / CONOUT$); needs a console
//   --console-event c|break once --event-when-file FILE holds something, send
//                           CTRL_C_EVENT to the runner's own process group
//                           (which the child shares), or CTRL_BREAK_EVENT to the
//                           child's group (the child is then started with
//                           CREATE_NEW_PROCESS_GROUP); needs a console
//   --event-when-file FILE
//   --apc-when-file FILE    once FILE holds something, queue a user APC to the
//                           child's main thread, as a parent that holds the
//                           thread's handle can: an alertable wait in the
//                           child ends for it, any other wait goes on
//   --invalid-std-handles   the child's standard handles are all
//                           INVALID_HANDLE_VALUE (-1), as a careless parent
//                           may pass them; under Wine, which turns them into
//                           none while the child starts, the runner debugs
//                           the child up to its entry point and writes -1
//                           into its process parameters there
//   --hold-at-job-assignment FILE
//                           when the child calls AssignProcessToJobObject,
//                           hold it there (as its debugger, up to its own
//                           entry point and that call) until FILE holds
//                           something or 1500 ms have passed, then detach
//                           (not with --invalid-std-handles or --delete-at-open)
//   --watch-windows         while the child runs, report every visible top-level
//                           window of the child's process (its title and the
//                           text of its control 0xFFFF, a message box's text)
//                           and close it with WM_CLOSE, so that no box waits for
//                           a user; user32 is loaded only for this (Wine needs a
//                           display for windows)
//   --exit-with-child       exit with the child's exit code instead of 0, for a
//                           runner that stands between a test and its program;
//                           the standard handles are then passed on explicitly
//   --registry-scratch V|KEY
//                           a key tree that the run owns: deleted before the
//                           keys below are made and again after the child ended
//   --registry-key V|KEY    make a key
//   --registry-value V|KEY|NAME|TYPE|DATA
//                           set a value (an empty NAME is the default value);
//                           TYPE is sz, expand_sz (DATA as text, stored with its
//                           terminator), dword (DATA a number) or a type number
//                           with DATA as hex bytes, stored exactly ("1|" is an
//                           REG_SZ value without any data)
// V is the registry view, 32 or 64; KEY starts with HKCU\ or HKLM\ (or the long
// root names). Registry work is done in the order given, before the child is
// started; without --command the runner only does the registry work.
//
// Report lines, in this order, each only when it applies:
//   registry failed: <the option's value>: error N
//   start failed: error N
//   terminated: yes          (or "terminated: pid N" with --kill-pid-from-file)
//   console event: sent | failed, error N
//   user APC: queued | failed, error N
//   deleted at open: yes | no
//   first read: N bytes | none
//   held at job assignment: file written | no file
//   window: <title>         for each window of --watch-windows, in the order
//   window text: <text>     found, both escaped
//   timed out
//   exit code: N            (unsigned decimal)
//   pid N: ended | running | unknown
// Exit status of the runner: 0 when the child ran and ended (its exit code
// with --exit-with-child), 1 on a usage error or when the child could not be
// started, 2 when the time ran out.
#include "support.h"

using support::Text;
using support::fail;
using support::keep;
using support::number;

namespace {

constexpr size_t max_pid_files = 8;
constexpr size_t max_registry_steps = 256;

enum RegistryStepKind { registry_scratch, registry_key, registry_value };

struct RegistryStep {
    RegistryStepKind kind;
    wchar_t* text;  // the option's value, kept whole for the report
};
constexpr unsigned poll_ms = 5;

struct Options {
    wchar_t* command;
    wchar_t* application;
    wchar_t* cwd;
    bool no_stdin;
    bool native_start;
    bool show_window_given;
    unsigned show_window;
    wchar_t* stdout_file;
    wchar_t* stderr_file;
    wchar_t* report_file;
    unsigned timeout_ms = 20000;
    wchar_t* kill_when_file;
    unsigned kill_after_ms;
    bool kill;
    wchar_t* pid_files[max_pid_files];
    size_t pid_file_count;
    unsigned pid_grace_ms = 1000;
    RegistryStep registry_steps[max_registry_steps];
    size_t registry_step_count;
    bool no_stderr;
    bool stdout_pipe;
    bool stderr_pipe;
    bool stderr_closed_pipe;
    wchar_t* lock_file;
    wchar_t* first_read_of;
    wchar_t* inherit_file;
    wchar_t* delete_at_open;
    bool kill_pid_from_file;
    unsigned kill_code = 1;
    bool new_console;
    bool detached;
    bool stdin_console;
    bool stderr_console;
    wchar_t* console_event;  // "c" or "break"
    wchar_t* event_when_file;
    wchar_t* apc_when_file;
    bool exit_with_child;
    bool invalid_std_handles;
    wchar_t* hold_at_job_assignment;
    bool watch_windows;
};

Options options;
Text report;

[[noreturn]] void finish(int status)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool to_file = options.report_file != nullptr;
    if (to_file)
        out = CreateFileW(options.report_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    support::write_utf8(out, report.chars, report.used);
    if (to_file) CloseHandle(out);
    ExitProcess(status);
}




void read_job(const wchar_t* path);

// One option; returns whether it took the value.
bool apply_option(const wchar_t* name, const wchar_t* value)
{
    if (support::equal(name, L"no-stdin")) return options.no_stdin = true, false;
    if (support::equal(name, L"native-start")) return options.native_start = true, false;
    if (support::equal(name, L"no-stderr")) return options.no_stderr = true, false;
    if (support::equal(name, L"stdout-pipe")) return options.stdout_pipe = true, false;
    if (support::equal(name, L"stderr-pipe")) return options.stderr_pipe = true, false;
    if (support::equal(name, L"stderr-closed-pipe")) return options.stderr_closed_pipe = true, false;
    if (support::equal(name, L"kill-pid-from-file")) return options.kill_pid_from_file = true, false;
    if (support::equal(name, L"new-console")) return options.new_console = true, false;
    if (support::equal(name, L"detached")) return options.detached = true, false;
    if (support::equal(name, L"stdin-console")) return options.stdin_console = true, false;
    if (support::equal(name, L"stderr-console")) return options.stderr_console = true, false;
    if (support::equal(name, L"exit-with-child")) return options.exit_with_child = true, false;
    if (support::equal(name, L"invalid-std-handles")) return options.invalid_std_handles = true, false;
    if (support::equal(name, L"watch-windows")) return options.watch_windows = true, false;
    if (!value) fail(L"missing value for ", name);
    if (support::equal(name, L"job")) read_job(value);
    else if (support::equal(name, L"command")) options.command = keep(value);
    else if (support::equal(name, L"application")) options.application = keep(value);
    else if (support::equal(name, L"cwd")) options.cwd = keep(value);
    else if (support::equal(name, L"stdout")) options.stdout_file = keep(value);
    else if (support::equal(name, L"stderr")) options.stderr_file = keep(value);
    else if (support::equal(name, L"report")) options.report_file = keep(value);
    else if (support::equal(name, L"timeout")) options.timeout_ms = number(name, value);
    else if (support::equal(name, L"show-window"))
        options.show_window = number(name, value), options.show_window_given = true;
    else if (support::equal(name, L"kill-when-file")) options.kill_when_file = keep(value), options.kill = true;
    else if (support::equal(name, L"kill-after")) options.kill_after_ms = number(name, value), options.kill = true;
    else if (support::equal(name, L"pid-grace")) options.pid_grace_ms = number(name, value);
    else if (support::equal(name, L"lock")) options.lock_file = keep(value);
    else if (support::equal(name, L"first-read-of")) options.first_read_of = keep(value);
    else if (support::equal(name, L"inherit-file")) options.inherit_file = keep(value);
    else if (support::equal(name, L"delete-at-open")) options.delete_at_open = keep(value);
    else if (support::equal(name, L"kill-code")) options.kill_code = number(name, value);
    else if (support::equal(name, L"event-when-file")) options.event_when_file = keep(value);
    else if (support::equal(name, L"apc-when-file")) options.apc_when_file = keep(value);
    else if (support::equal(name, L"hold-at-job-assignment")) options.hold_at_job_assignment = keep(value);
    else if (support::equal(name, L"console-event")) {
        if (!support::equal(value, L"c") && !support::equal(value, L"break")) fail(L"not c or break: ", value);
        options.console_event = keep(value);
    }
    else if (support::equal(name, L"check-pid-file")) {
        if (options.pid_file_count == max_pid_files) fail(L"too many pid files", L"");
        options.pid_files[options.pid_file_count++] = keep(value);
    } else if (support::starts_with(name, L"registry-")) {
        RegistryStepKind kind = registry_scratch;
        if (support::equal(name, L"registry-key")) kind = registry_key;
        else if (support::equal(name, L"registry-value")) kind = registry_value;
        else if (!support::equal(name, L"registry-scratch")) fail(L"unknown option ", name);
        if (options.registry_step_count == max_registry_steps) fail(L"too many registry steps", L"");
        options.registry_steps[options.registry_step_count++] = {kind, keep(value)};
    } else if (support::equal(name, L"set")) {
        wchar_t* copy = keep(value);
        wchar_t* equals = copy + 1;  // a name may start with '=' (the drive variables)
        while (*equals && *equals != L'=') ++equals;
        if (!*equals) fail(L"--set needs NAME=VALUE: ", value);
        *equals = 0;
        if (!SetEnvironmentVariableW(copy, equals + 1)) fail(L"cannot set ", copy);
    } else if (support::equal(name, L"unset")) {
        SetEnvironmentVariableW(value, nullptr);
    } else {
        fail(L"unknown option ", name);
    }
    return true;
}

void read_job(const wchar_t* path)
{
    static wchar_t text[support::text_capacity];
    static int depth;
    if (++depth > 4) fail(L"job files nested too deeply: ", path);
    if (!support::read_utf8_file(path, text, support::text_capacity)) fail(L"cannot read job file ", path);
    // The lines are cut out in place and each value is unescaped before use.
    wchar_t* job = keep(text);
    for (wchar_t* line = job; *line;) {
        wchar_t* end = line;
        while (*end && *end != L'\n') ++end;
        bool last = *end == 0;
        *end = 0;
        if (end > line && end[-1] == L'\r') end[-1] = 0;
        if (*line && *line != L'#') {
            wchar_t* value = line;
            while (*value && *value != L' ') ++value;
            if (*value) *value++ = 0;
            else value = nullptr;
            if (value) support::unescape(value);
            apply_option(line, value);
        }
        if (last) break;
        line = end + 1;
    }
    --depth;
}

HANDLE inheritable_file(const wchar_t* path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(L"cannot create ", path);
    return file;
}

HANDLE inheritable_console(const wchar_t* name)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE console = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) fail(L"cannot open ", name);
    return console;
}

HANDLE inheritable_copy(DWORD which)
{
    HANDLE handle = GetStdHandle(which), copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

unsigned remaining(ULONGLONG deadline)
{
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<unsigned>(deadline - now);
}

bool file_holds_something(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path, GetFileExInfoStandard, &data) && (data.nFileSizeLow || data.nFileSizeHigh);
}

// The pid that a pid file holds, or 0.
unsigned read_pid_file(const wchar_t* path)
{
    static wchar_t text[64];
    unsigned pid = 0;
    if (!support::read_utf8_file(path, text, 64)) return 0;
    wchar_t* end = text;
    while (*end >= L'0' && *end <= L'9') ++end;
    *end = 0;
    return support::parse_unsigned(text, &pid) ? pid : 0;
}

// Reports and then ends the process named in a pid file, so that a test
// leaves nothing running.
void check_pid_file(const wchar_t* path, ULONGLONG deadline)
{
    unsigned pid = read_pid_file(path);
    if (!pid) {
        report.add(L"pid ? (");
        report.add_escaped(path);
        report.add(L"): unknown\n");
        return;
    }
    report.add(L"pid ");
    report.add_unsigned(pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!process) {
        report.add(L": ended\n");
        return;
    }
    if (WaitForSingleObject(process, remaining(deadline)) == WAIT_OBJECT_0) {
        report.add(L": ended\n");
    } else {
        report.add(L": running\n");
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 2000);
    }
    CloseHandle(process);
}

// ---- registry work

[[noreturn]] void registry_failed(const wchar_t* step, LONG error)
{
    report.add(L"registry failed: ");
    report.add_escaped(step);
    report.add(L": error ");
    report.add_unsigned(static_cast<unsigned>(error));
    report.add_char(L'\n');
    finish(1);
}

// Cuts `text` in place into exactly `count` '|'-separated fields, the last
// taking the whole remainder; false when there are fewer.
bool split_fields(wchar_t* text, wchar_t** fields, int count)
{
    for (int i = 0; i < count; ++i) {
        fields[i] = text;
        if (i == count - 1) return true;
        while (*text && *text != L'|') ++text;
        if (!*text) return false;
        *text++ = 0;
    }
    return true;
}

struct RegistryPlace {
    HKEY root;
    const wchar_t* path;
    REGSAM view;
};

bool parse_place(const wchar_t* view, const wchar_t* key, RegistryPlace* place)
{
    struct Root {
        const wchar_t* name;
        HKEY root;
    };
    static const Root roots[] = {  // not constexpr: the HKEY constants are casts
        {L"HKCU\\", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
        {L"HKLM\\", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
        {nullptr, nullptr},
    };
    if (support::equal(view, L"32")) place->view = KEY_WOW64_32KEY;
    else if (support::equal(view, L"64")) place->view = KEY_WOW64_64KEY;
    else return false;
    for (const Root* r = roots; r->name; ++r)
        if (support::starts_with(key, r->name)) {
            place->root = r->root;
            place->path = key + support::length(r->name);
            return *place->path != 0;
        }
    return false;
}

// The step's text cut into its fields, in a buffer of its own.
wchar_t** step_fields(const RegistryStep& step, int count)
{
    static wchar_t text[support::text_capacity];
    static wchar_t* fields[5];
    size_t n = support::length(step.text);
    if (n >= support::text_capacity) registry_failed(step.text, ERROR_INVALID_PARAMETER);
    for (size_t i = 0; i <= n; ++i) text[i] = step.text[i];
    if (!split_fields(text, fields, count)) registry_failed(step.text, ERROR_INVALID_PARAMETER);
    return fields;
}

void delete_tree(const RegistryStep& step)
{
    wchar_t** fields = step_fields(step, 2);
    RegistryPlace place;
    if (!parse_place(fields[0], fields[1], &place)) registry_failed(step.text, ERROR_INVALID_PARAMETER);
    HKEY key;
    LONG error = RegOpenKeyExW(place.root, place.path, 0, KEY_ALL_ACCESS | place.view, &key);
    if (error == ERROR_FILE_NOT_FOUND) return;
    if (error != ERROR_SUCCESS) registry_failed(step.text, error);
    error = RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    if (error == ERROR_SUCCESS) error = RegDeleteKeyExW(place.root, place.path, place.view, 0);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) registry_failed(step.text, error);
}

// The data of a value step as the registry stores it; false when malformed.
bool value_data(const wchar_t* type, const wchar_t* text, DWORD* kind, BYTE* data, DWORD* size)
{
    unsigned number = 0;
    *size = 0;
    if (support::equal(type, L"sz") || support::equal(type, L"expand_sz")) {
        *kind = support::equal(type, L"sz") ? REG_SZ : REG_EXPAND_SZ;
        *size = static_cast<DWORD>((support::length(text) + 1) * sizeof(wchar_t));
        for (DWORD i = 0; i < *size; ++i) data[i] = reinterpret_cast<const BYTE*>(text)[i];
        return true;
    }
    if (support::equal(type, L"dword")) {
        if (!support::parse_unsigned(text, &number)) return false;
        *kind = REG_DWORD;
        *size = sizeof(DWORD);
        for (DWORD i = 0; i < *size; ++i) data[i] = static_cast<BYTE>(number >> (8 * i));
        return true;
    }
    if (!support::parse_unsigned(type, &number)) return false;
    *kind = number;
    for (const wchar_t* c = text; c[0]; c += 2) {
        if (support::hex_digit(c[0]) < 0 || support::hex_digit(c[1]) < 0) return false;
        data[(*size)++] = static_cast<BYTE>(support::hex_digit(c[0]) << 4 | support::hex_digit(c[1]));
    }
    return true;
}

void make_key_or_value(const RegistryStep& step)
{
    static BYTE data[support::text_capacity * 2];
    bool is_value = step.kind == registry_value;
    // view | key [| name | type | data]; a key path here cannot hold '|'.
    wchar_t** fields = step_fields(step, is_value ? 5 : 2);
    RegistryPlace place;
    if (!parse_place(fields[0], fields[1], &place)) registry_failed(step.text, ERROR_INVALID_PARAMETER);
    DWORD kind = 0, size = 0;
    if (is_value && !value_data(fields[3], fields[4], &kind, data, &size))
        registry_failed(step.text, ERROR_INVALID_PARAMETER);

    HKEY key;
    LONG error = RegCreateKeyExW(place.root, place.path, 0, nullptr, 0, KEY_ALL_ACCESS | place.view, nullptr,
                                 &key, nullptr);
    if (error != ERROR_SUCCESS) registry_failed(step.text, error);
    if (is_value) error = RegSetValueExW(key, *fields[2] ? fields[2] : nullptr, 0, kind, data, size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) registry_failed(step.text, error);
}

void do_registry_work(bool before_child)
{
    for (size_t i = 0; i < options.registry_step_count; ++i)
        if (options.registry_steps[i].kind == registry_scratch) delete_tree(options.registry_steps[i]);
    if (!before_child) return;
    for (size_t i = 0; i < options.registry_step_count; ++i)
        if (options.registry_steps[i].kind != registry_scratch) make_key_or_value(options.registry_steps[i]);
}

// ---- starting a program whose path is too long for CreateProcessW

struct UnicodeString {
    USHORT length, maximum_length;  // in bytes
    wchar_t* buffer;
};

// The start of the system's process parameters block, as far as it is used here.
struct ProcessParameters {
    ULONG allocation_size, size, flags, debug_flags;
    HANDLE console_handle;
    ULONG console_flags;
    HANDLE standard_input, standard_output, standard_error;
    UnicodeString current_directory;
    HANDLE current_directory_handle;
    UnicodeString dll_path, image_path_name, command_line;
    wchar_t* environment;
    ULONG x, y, x_size, y_size, x_count_chars, y_count_chars, fill_attribute, window_flags, show_window;
};

struct ProcessInformation {
    ULONG length;
    HANDLE process, thread;
    HANDLE process_id, thread_id;
    BYTE image_information[256];  // more than the system's structure needs
};

using create_parameters_call = LONG(WINAPI*)(ProcessParameters**, const UnicodeString*, const UnicodeString*,
                                             const UnicodeString*, const UnicodeString*, wchar_t*,
                                             const UnicodeString*, const UnicodeString*,
                                             const UnicodeString*, const UnicodeString*, ULONG);
using create_process_call = LONG(WINAPI*)(UnicodeString*, ULONG, ProcessParameters*, void*, void*, HANDLE,
                                          BOOLEAN, HANDLE, HANDLE, ProcessInformation*);
using nt_path_call = BOOLEAN(WINAPI*)(const wchar_t*, UnicodeString*, wchar_t**, void*);
using resume_call = LONG(WINAPI*)(HANDLE, ULONG*);

void make_string(UnicodeString* string, wchar_t* text)
{
    string->buffer = text;
    string->length = static_cast<USHORT>(support::length(text) * sizeof(wchar_t));
    string->maximum_length = static_cast<USHORT>(string->length + sizeof(wchar_t));
}

template <typename Call>
Call ntdll_call(const char* name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

// Like CreateProcessW with handle inheritance; false with the last error set.
bool start_natively(const STARTUPINFOW& startup, PROCESS_INFORMATION* child)
{
    static wchar_t current_directory[MAX_PATH * 4];
    auto create_parameters = ntdll_call<create_parameters_call>("RtlCreateProcessParametersEx");
    auto create_process = ntdll_call<create_process_call>("RtlCreateUserProcess");
    auto nt_path = ntdll_call<nt_path_call>("RtlDosPathNameToNtPathName_U");
    auto resume = ntdll_call<resume_call>("NtResumeThread");
    if (!create_parameters || !create_process || !nt_path || !resume || !options.application) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (options.cwd) {
        size_t n = support::length(options.cwd);
        if (n >= MAX_PATH * 4) return SetLastError(ERROR_FILENAME_EXCED_RANGE), false;
        for (size_t i = 0; i <= n; ++i) current_directory[i] = options.cwd[i];
    } else {
        GetCurrentDirectoryW(MAX_PATH * 4, current_directory);
    }
    UnicodeString image, command, directory, nt_image;
    make_string(&image, options.application);
    make_string(&command, options.command);
    make_string(&directory, current_directory);
    if (!nt_path(options.application, &nt_image, nullptr, nullptr)) return SetLastError(ERROR_PATH_NOT_FOUND), false;
    ProcessParameters* parameters = nullptr;
    constexpr ULONG parameters_normalized = 1;
    if (create_parameters(&parameters, &image, nullptr, &directory, &command, nullptr, nullptr, nullptr, nullptr,
                          nullptr, parameters_normalized) < 0)
        return SetLastError(ERROR_INVALID_PARAMETER), false;
    if (startup.dwFlags & STARTF_USESTDHANDLES) {
        parameters->window_flags = STARTF_USESTDHANDLES;
        parameters->standard_input = startup.hStdInput;
        parameters->standard_output = startup.hStdOutput;
        parameters->standard_error = startup.hStdError;
    }
    ProcessInformation information{};
    information.length = sizeof information;
    constexpr ULONG object_case_insensitive = 0x40;
    LONG status = create_process(&nt_image, object_case_insensitive, parameters, nullptr, nullptr, nullptr, TRUE,
                                 nullptr, nullptr, &information);
    if (status < 0) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    resume(information.thread, nullptr);
    child->hProcess = information.process;
    child->hThread = information.thread;
    child->dwProcessId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(information.process_id));
    return true;
}

// ---- standard handles as pipes

// A pipe whose reading end the runner keeps and drains into one of its own
// standard handles while the child runs.
struct DrainedPipe {
    HANDLE read_end;
    HANDLE target;
};

DrainedPipe drained_pipes[2];
size_t drained_pipe_count;

// The writing end of a new pipe, inheritable, for the child. With `target`
// the reading end is drained into it; without, the reading end is closed at
// once, so that every write to the pipe fails.
HANDLE pipe_for_child(HANDLE target)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) fail(L"cannot create a pipe", L"");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    if (target) drained_pipes[drained_pipe_count++] = {read_end, target};
    else CloseHandle(read_end);
    return write_end;
}

// Moves what the pipes hold now into their targets; returns at once.
void drain_pipes()
{
    static char bytes[4096];
    for (size_t i = 0; i < drained_pipe_count; ++i) {
        DrainedPipe& pipe = drained_pipes[i];
        DWORD available = 0, got = 0, written = 0;
        while (pipe.read_end && PeekNamedPipe(pipe.read_end, nullptr, 0, nullptr, &available, nullptr) &&
               available && ReadFile(pipe.read_end, bytes, sizeof bytes, &got, nullptr) && got)
            WriteFile(pipe.target, bytes, got, &written, nullptr);
    }
}

// ---- windows of the child

// The user32 calls of --watch-windows, loaded at run time: every other run
// of the runner stays without user32, whose start is slow under Wine.
struct WindowCalls {
    decltype(&EnumWindows) enum_windows;
    decltype(&GetWindowThreadProcessId) window_process;
    decltype(&IsWindowVisible) is_visible;
    decltype(&GetWindowTextW) window_text;
    decltype(&GetDlgItemTextW) item_text;
    decltype(&PostMessageW) post_message;
};

WindowCalls window_calls;
constexpr size_t max_windows = 16;
HWND windows_seen[max_windows];
size_t window_count;
DWORD watched_process_id;
constexpr int message_box_text_id = 0xFFFF;

template <typename Call>
void load_call(HMODULE module, const char* name, Call* call)
{
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!*call) fail(L"user32 lacks a call for --watch-windows", L"");
}

void load_window_calls()
{
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (!user32) fail(L"cannot load user32 for --watch-windows", L"");
    load_call(user32, "EnumWindows", &window_calls.enum_windows);
    load_call(user32, "GetWindowThreadProcessId", &window_calls.window_process);
    load_call(user32, "IsWindowVisible", &window_calls.is_visible);
    load_call(user32, "GetWindowTextW", &window_calls.window_text);
    load_call(user32, "GetDlgItemTextW", &window_calls.item_text);
    load_call(user32, "PostMessageW", &window_calls.post_message);
}

BOOL CALLBACK report_and_close_window(HWND window, LPARAM)
{
    DWORD process_id = 0;
    window_calls.window_process(window, &process_id);
    if (process_id != watched_process_id || !window_calls.is_visible(window)) return TRUE;
    for (size_t i = 0; i < window_count; ++i)
        if (windows_seen[i] == window) return TRUE;
    if (window_count == max_windows) return FALSE;
    windows_seen[window_count++] = window;
    static wchar_t text[4096];
    text[0] = 0;
    window_calls.window_text(window, text, 4096);
    report.add(L"window: ");
    report.add_escaped(text);
    text[0] = 0;
    window_calls.item_text(window, message_box_text_id, text, 4096);
    report.add(L"\nwindow text: ");
    report.add_escaped(text);
    report.add_char(L'\n');
    window_calls.post_message(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void watch_windows()
{
    if (options.watch_windows) window_calls.enum_windows(report_and_close_window, 0);
}

// WaitForSingleObject on the child that keeps the pipes drained and its
// windows watched meanwhile.
DWORD wait_for(HANDLE process, unsigned ms)
{
    if (!drained_pipe_count && !options.watch_windows) return WaitForSingleObject(process, ms);
    ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        drain_pipes();
        watch_windows();
        ULONGLONG now = GetTickCount64();
        unsigned step = now >= deadline ? 0 : deadline - now < poll_ms ? unsigned(deadline - now) : poll_ms;
        DWORD result = WaitForSingleObject(process, step);
        if (result != WAIT_TIMEOUT || step == 0) {
            drain_pipes();
            return result;
        }
    }
}

// ---- a handle that only inheritance hands on

// The file of --inherit-file, its handle inheritable and none of the standard
// handles (which Wine hands a child even without handle inheritance), so
// that only a child created with inheritance can use its value.
HANDLE inherited_file()
{
    static Text value;
    HANDLE file = inheritable_file(options.inherit_file);
    value.add_unsigned(reinterpret_cast<ULONG_PTR>(file));
    if (!SetEnvironmentVariableW(L"STAND_IN_INHERITED_HANDLE", value.chars))
        fail(L"cannot set ", L"STAND_IN_INHERITED_HANDLE");
    return file;
}

// ---- stopping the child at its calls of a system function

// The address of a function in kernelbase, where every call of it passes
// (kernel32's and the C runtime's included). System DLLs load at the same
// address in every process of a prefix; the child's bytes there are checked
// against the runner's own before a breakpoint is set.
BYTE* kernelbase_entry(const char* name)
{
#if defined(__aarch64__)
    // ARM64 has no one-byte breakpoint instruction to put in place of the
    // first byte: nothing is armed there.
    (void)name;
    return nullptr;
#else
    HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    return kernelbase ? reinterpret_cast<BYTE*>(GetProcAddress(kernelbase, name)) : nullptr;
#endif
}

bool read_child(HANDLE process, const void* address, void* data, SIZE_T size)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, address, data, size, &got) && got == size;
}

bool write_code_byte(HANDLE process, BYTE* address, BYTE value)
{
    SIZE_T written = 0;
    bool ok = WriteProcessMemory(process, address, &value, 1, &written) && written == 1;
    FlushInstructionCache(process, address, 1);
    return ok;
}

// Argument `index` (from 0, at most 3) of a call stopped at the function's
// first instruction.
ULONG_PTR call_argument(HANDLE process, const CONTEXT& context, int index)
{
#if defined(__x86_64__)
    (void)process;
    const DWORD64 registers[] = {context.Rcx, context.Rdx, context.R8, context.R9};
    return registers[index];
#elif defined(__aarch64__)
    (void)process;
    return context.X[index];
#else
    ULONG_PTR value = 0;
    read_child(process, reinterpret_cast<void*>(context.Esp + 4 + 4 * index), &value, sizeof value);
    return value;
#endif
}

wchar_t fold_ascii(wchar_t x)
{
    return x >= L'A' && x <= L'Z' ? wchar_t(x - L'A' + L'a') : x;
}

// Whether the wide text at `address` in the child equals `path`, ignoring ASCII case.
bool child_text_is(HANDLE process, const wchar_t* address, const wchar_t* path)
{
    for (size_t i = 0;; ++i) {
        wchar_t c;
        if (!read_child(process, address + i, &c, sizeof c)) return false;
        wchar_t want = path[i];
        if (fold_ascii(c) != fold_ascii(want)) return false;
        if (!c) return true;
    }
}

// Whether two paths are equal, ignoring ASCII case.
bool same_path(const wchar_t* a, const wchar_t* b)
{
    while (*a && fold_ascii(*a) == fold_ascii(*b)) ++a, ++b;
    return fold_ascii(*a) == fold_ascii(*b);
}

// Whether the child's handle is a file handle for `path`.
bool child_handle_is(HANDLE process, HANDLE handle, const wchar_t* path)
{
    static wchar_t name[MAX_PATH * 4];
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    DWORD n = GetFinalPathNameByHandleW(copy, name, MAX_PATH * 4, VOLUME_NAME_DOS);
    CloseHandle(copy);
    if (!n || n >= MAX_PATH * 4) return false;
    return same_path(support::starts_with(name, L"\\\\?\\") ? name + 4 : name, path);
}

// Decides at one call of the function whether it is the one waited for:
// true ends the debugging.
using call_check = bool (*)(HANDLE process, const CONTEXT& context);

// Runs the debug loop of a child started with DEBUG_ONLY_THIS_PROCESS,
// stopping it at every call of the function at `entry`, until `check` takes
// a call (the runner then detaches, the call goes on), until the child ends,
// or until the deadline.
void debug_until_call(const PROCESS_INFORMATION& child, ULONGLONG deadline, BYTE* entry, call_check check)
{
    BYTE original = entry ? *entry : 0;
    bool armed = false, stepping = false;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, remaining(deadline))) break;
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        if (!armed && entry) {
            BYTE seen = 0;
            if (read_child(child.hProcess, entry, &seen, 1) && seen == original)
                armed = write_code_byte(child.hProcess, entry, 0xCC);
        }
        bool detach = false;
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
            HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
            bool ours = armed && exception.ExceptionAddress == entry && thread && GetThreadContext(thread, &context);
            if (ours && exception.ExceptionCode == EXCEPTION_BREAKPOINT) {
#if defined(__x86_64__)
                context.Rip = reinterpret_cast<DWORD64>(entry);
#elif defined(__i386__)
                context.Eip = reinterpret_cast<DWORD>(entry);
#endif
                write_code_byte(child.hProcess, entry, original);
                if (check(child.hProcess, context)) {
                    detach = true;
                } else {
#if !defined(__aarch64__)
                    context.EFlags |= 0x100;  // one step, then the breakpoint goes back in
#endif
                    stepping = true;
                }
                SetThreadContext(thread, &context);
            } else if (stepping && exception.ExceptionCode == EXCEPTION_SINGLE_STEP) {
                stepping = false;
                write_code_byte(child.hProcess, entry, 0xCC);
            } else if (exception.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;  // the child's own exceptions stay its own
            }
            if (thread) CloseHandle(thread);
        }
        bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (ended) break;
        if (detach) {
            DebugActiveProcessStop(child.dwProcessId);
            break;
        }
    }
}

// --delete-at-open: CreateFileW(path, ...) for that file deletes it first.
bool deleted_at_open;

bool delete_when_opened(HANDLE process, const CONTEXT& context)
{
    auto path = reinterpret_cast<const wchar_t*>(call_argument(process, context, 0));
    if (!path || !child_text_is(process, path, options.delete_at_open)) return false;
    deleted_at_open = DeleteFileW(options.delete_at_open) != FALSE;
    return true;
}

// --first-read-of: ReadFile(handle, buffer, count, ...) on that file; the
// count asked for is kept.
ULONG_PTR first_read_count;
bool first_read_seen;

bool keep_first_read(HANDLE process, const CONTEXT& context)
{
    HANDLE file = reinterpret_cast<HANDLE>(call_argument(process, context, 0));
    if (!child_handle_is(process, file, options.first_read_of)) return false;
    first_read_count = static_cast<DWORD>(call_argument(process, context, 2));
    first_read_seen = true;
    return true;
}

void debug_child(const PROCESS_INFORMATION& child, ULONGLONG deadline)
{
    if (options.delete_at_open) {
        debug_until_call(child, deadline, kernelbase_entry("CreateFileW"), delete_when_opened);
        report.add(deleted_at_open ? L"deleted at open: yes\n" : L"deleted at open: no\n");
    } else {
        debug_until_call(child, deadline, kernelbase_entry("ReadFile"), keep_first_read);
        report.add(L"first read: ");
        if (first_read_seen) {
            report.add_unsigned(first_read_count);
            report.add(L" bytes\n");
        } else {
            report.add(L"none\n");
        }
    }
}

// ---- standard handles of -1, as Windows hands them on

struct BasicProcessInformation {
    LONG exit_status;
    BYTE* peb;
    ULONG_PTR affinity_mask;
    LONG base_priority;
    ULONG_PTR process_id, parent_process_id;
};

using query_process_call = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

// Writes -1 into the three standard handles of the child's process
// parameters, which GetStdHandle reads.
bool write_invalid_std_handles(HANDLE process)
{
    auto query = ntdll_call<query_process_call>("NtQueryInformationProcess");
    BasicProcessInformation basic{};
    constexpr ULONG process_basic_information = 0;
    if (!query || query(process, process_basic_information, &basic, sizeof basic, nullptr) < 0) return false;
    ProcessParameters* parameters = nullptr;  // an address in the child
    // The PEB holds its parameters' address after three fields of a pointer's size.
    if (!read_child(process, basic.peb + 4 * sizeof(void*), &parameters, sizeof parameters) || !parameters)
        return false;
    HANDLE invalid[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    SIZE_T written = 0;
    return WriteProcessMemory(process, &parameters->standard_input, invalid, sizeof invalid, &written) &&
           written == sizeof invalid;
}

// ---- holding a debugged child at a point of its own code

// Runs the debug loop of a child started with DEBUG_ONLY_THIS_PROCESS until
// it reaches target (nullptr: its entry point, where the system's start-up
// is done and its own has not begun). The child is then held there, the
// breakpoint gone, until continue_and_detach or the next run_to (which gets
// the held event back; a target is then needed); false when it ended or the
// time ran out first.
bool run_to(const PROCESS_INFORMATION& child, ULONGLONG deadline, BYTE* target, DEBUG_EVENT* held)
{
#if defined(__aarch64__)
    // No one-byte breakpoint instruction for ARM64 code.
    (void)child, (void)deadline, (void)target, (void)held;
    return false;
#endif
    BYTE original = 0;
    bool armed = false;
    // A child held by an earlier call goes on only once the breakpoint is in.
    bool holding = target != nullptr;
    if (target) armed = read_child(child.hProcess, target, &original, 1) && write_code_byte(child.hProcess, target, 0xCC);
    if (holding) ContinueDebugEvent(held->dwProcessId, held->dwThreadId, DBG_CONTINUE);
    for (;;) {
        DEBUG_EVENT& event = *held;
        if (!WaitForDebugEvent(&event, remaining(deadline))) return false;
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            if (!target) {
                target = reinterpret_cast<BYTE*>(event.u.CreateProcessInfo.lpStartAddress);
                armed = target && read_child(child.hProcess, target, &original, 1) &&
                        write_code_byte(child.hProcess, target, 0xCC);
            }
        }
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
            if (armed && exception.ExceptionCode == EXCEPTION_BREAKPOINT && exception.ExceptionAddress == target) {
                HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL;
                bool back = thread && GetThreadContext(thread, &context);
                write_code_byte(child.hProcess, target, original);
#if defined(__x86_64__)
                context.Rip = reinterpret_cast<DWORD64>(target);
#elif defined(__i386__)
                context.Eip = reinterpret_cast<DWORD>(target);
#endif
                back = back && SetThreadContext(thread, &context);
                if (thread) CloseHandle(thread);
                if (back) return true;
            } else if (exception.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
        }
        bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (ended) return false;
    }
}

void continue_and_detach(const DEBUG_EVENT& held)
{
    ContinueDebugEvent(held.dwProcessId, held.dwThreadId, DBG_CONTINUE);
    DebugActiveProcessStop(held.dwProcessId);
}

// A child that cannot be brought where an option needs it is terminated,
// and the runner fails.
[[noreturn]] void debugging_failed(const PROCESS_INFORMATION& child, const wchar_t* what)
{
    TerminateProcess(child.hProcess, 1);
    fail(what, L"");
}

// Holds the child when it calls AssignProcessToJobObject until wait_file
// holds something or hold_ms have passed, so that a process it has started
// and not yet put into its job gets the time to run first.
void hold_at_job_assignment(const PROCESS_INFORMATION& child, ULONGLONG deadline)
{
    constexpr unsigned hold_ms = 1500;
    // System DLLs load at the same address in every process of a prefix.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    BYTE* assign = kernel32 ? reinterpret_cast<BYTE*>(GetProcAddress(kernel32, "AssignProcessToJobObject")) : nullptr;
    DEBUG_EVENT held;
    if (!assign || !run_to(child, deadline, nullptr, &held) || !run_to(child, deadline, assign, &held))
        debugging_failed(child, L"cannot hold the child at AssignProcessToJobObject");
    ULONGLONG until = GetTickCount64() + hold_ms;
    while (!file_holds_something(options.hold_at_job_assignment) && GetTickCount64() < until && remaining(deadline))
        Sleep(poll_ms);
    report.add(file_holds_something(options.hold_at_job_assignment) ? L"held at job assignment: file written\n"
                                                                     : L"held at job assignment: no file\n");
    continue_and_detach(held);
}

void invalid_std_handles_at_entry(const PROCESS_INFORMATION& child, ULONGLONG deadline)
{
    DEBUG_EVENT held;
    if (!run_to(child, deadline, nullptr, &held) || !write_invalid_std_handles(child.hProcess))
        debugging_failed(child, L"cannot make the child's standard handles -1");
    continue_and_detach(held);
}

// ---- console control events

BOOL WINAPI runner_ignores_event(DWORD)
{
    return TRUE;
}

// A console of the runner's own, shared by the child; the standard handles
// stay what they were.
void make_console()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) fail(L"cannot make a console", L"");
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    SetConsoleCtrlHandler(runner_ignores_event, TRUE);
}

void send_console_event(const PROCESS_INFORMATION& child)
{
    bool c = support::equal(options.console_event, L"c");
    if (GenerateConsoleCtrlEvent(c ? CTRL_C_EVENT : CTRL_BREAK_EVENT, c ? 0 : child.dwProcessId)) {
        report.add(L"console event: sent\n");
    } else {
        report.add(L"console event: failed, error ");
        report.add_unsigned(GetLastError());
        report.add_char(L'\n');
    }
}

// ---- a user APC for the child's main thread

// The routine is kernel32's Sleep, called with 0, so that an APC that runs
// does nothing else (system DLLs load at the same address in every process
// of a prefix).
void queue_user_apc(const PROCESS_INFORMATION& child, ULONGLONG deadline)
{
    while (!file_holds_something(options.apc_when_file) && wait_for(child.hProcess, poll_ms) == WAIT_TIMEOUT &&
           remaining(deadline))
        ;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    PAPCFUNC routine =
        kernel32 ? reinterpret_cast<PAPCFUNC>(reinterpret_cast<void*>(GetProcAddress(kernel32, "Sleep"))) : nullptr;
    if (routine && QueueUserAPC(routine, child.hThread, 0)) {
        report.add(L"user APC: queued\n");
    } else {
        report.add(L"user APC: failed, error ");
        report.add_unsigned(GetLastError());
        report.add_char(L'\n');
    }
}

// ---- the run

// Splits the runner's own command line into arguments by the usual rules
// (blanks and tabs separate, double quotes group, 2n backslashes before a
// quote give n and leave the quote, 2n+1 give n and a literal quote).
// CommandLineToArgvW would do the same but would load shell32, whose start
// costs more under Wine than the rest of a run.
int split_arguments(wchar_t** arguments, int capacity)
{
    static wchar_t text[support::text_capacity];
    const wchar_t* in = GetCommandLineW();
    wchar_t* out = text;
    wchar_t* end = text + support::text_capacity - 1;
    int count = 0;
    for (;;) {
        while (*in == L' ' || *in == L'\t') ++in;
        if (!*in || count == capacity) return count;
        arguments[count++] = out;
        bool quoted = false;
        while (*in && out < end && (quoted || (*in != L' ' && *in != L'\t'))) {
            if (*in == L'\\') {
                size_t n = 0;
                while (in[n] == L'\\') ++n;
                size_t kept = in[n] == L'"' ? n / 2 : n;
                for (size_t i = 0; i < kept && out < end; ++i) *out++ = L'\\';
                in += n;
                if (in[0] == L'"' && n % 2) *out++ = *in++;  // an escaped quote
            } else if (*in == L'"') {
                quoted = !quoted;
                ++in;
            } else {
                *out++ = *in++;
            }
        }
        *out++ = 0;
    }
}

}  // namespace

int wmain()
{
    support::program_name = L"runner";
    constexpr int max_arguments = 256;
    static wchar_t* arguments[max_arguments];
    int count = split_arguments(arguments, max_arguments);
    for (int i = 1; i < count; ++i) {
        if (!support::starts_with(arguments[i], L"--")) fail(L"not an option: ", arguments[i]);
        if (apply_option(arguments[i] + 2, i + 1 < count ? arguments[i + 1] : nullptr)) ++i;
    }
    do_registry_work(true);
    if (!options.command) {
        if (options.registry_step_count) finish(0);
        fail(L"no --command given", L"");
    }

    if (options.new_console) make_console();
    if (options.watch_windows) load_window_calls();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (options.no_stdin || options.no_stderr || options.stdout_file || options.stderr_file ||
        options.stdout_pipe || options.stderr_pipe || options.stderr_closed_pipe || options.exit_with_child ||
        options.stdin_console || options.stderr_console) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = options.no_stdin        ? nullptr
                            : options.stdin_console ? inheritable_console(L"CONIN$")
                                                    : inheritable_copy(STD_INPUT_HANDLE);
        startup.hStdOutput = options.stdout_file ? inheritable_file(options.stdout_file)
                             : options.stdout_pipe ? pipe_for_child(GetStdHandle(STD_OUTPUT_HANDLE))
                                                   : inheritable_copy(STD_OUTPUT_HANDLE);
        startup.hStdError = options.no_stderr ? nullptr
                            : options.stderr_console ? inheritable_console(L"CONOUT$")
                            : options.stderr_file ? inheritable_file(options.stderr_file)
                            : options.stderr_pipe ? pipe_for_child(GetStdHandle(STD_ERROR_HANDLE))
                            : options.stderr_closed_pipe ? pipe_for_child(nullptr)
                                                         : inheritable_copy(STD_ERROR_HANDLE);
    }
    if (options.invalid_std_handles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    }
    if (options.show_window_given) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(options.show_window);
    }
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (options.lock_file) {
        lock = CreateFileW(options.lock_file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (lock == INVALID_HANDLE_VALUE) fail(L"cannot lock ", options.lock_file);
    }
    HANDLE inherited = options.inherit_file ? inherited_file() : nullptr;
    bool debugged = options.delete_at_open || options.first_read_of || options.invalid_std_handles ||
                    options.hold_at_job_assignment;
    DWORD flags = (debugged ? DEBUG_ONLY_THIS_PROCESS : 0) | (options.detached ? DETACHED_PROCESS : 0) |
                  (options.console_event && !support::equal(options.console_event, L"c") ? CREATE_NEW_PROCESS_GROUP
                                                                                          : 0);
    ULONGLONG deadline = GetTickCount64() + options.timeout_ms;
    PROCESS_INFORMATION child{};
    bool started = options.native_start ? start_natively(startup, &child)
                                        : CreateProcessW(options.application, options.command, nullptr, nullptr,
                                                         TRUE, flags, nullptr, options.cwd, &startup, &child);
    if (!started) {
        report.add(L"start failed: error ");
        report.add_unsigned(GetLastError());
        report.add_char(L'\n');
        finish(1);
    }
    // The child's main thread, kept for --apc-when-file alone.
    if (!options.apc_when_file) CloseHandle(child.hThread);
    if (inherited) CloseHandle(inherited);
    watched_process_id = child.dwProcessId;
    // The runner keeps no copy of the child's files open: a test reads them
    // as soon as the child has ended.
    if ((startup.dwFlags & STARTF_USESTDHANDLES) && !options.invalid_std_handles) {
        if (startup.hStdInput) CloseHandle(startup.hStdInput);
        if (startup.hStdOutput) CloseHandle(startup.hStdOutput);
        if (startup.hStdError) CloseHandle(startup.hStdError);
    }
    if (options.delete_at_open || options.first_read_of) debug_child(child, deadline);
    if (options.invalid_std_handles) invalid_std_handles_at_entry(child, deadline);
    if (options.hold_at_job_assignment) hold_at_job_assignment(child, deadline);

    if (options.console_event) {
        if (options.event_when_file)
            while (!file_holds_something(options.event_when_file) &&
                   wait_for(child.hProcess, poll_ms) == WAIT_TIMEOUT && remaining(deadline))
                ;
        if (wait_for(child.hProcess, 0) == WAIT_TIMEOUT) send_console_event(child);
    }
    if (options.apc_when_file) {
        queue_user_apc(child, deadline);
        CloseHandle(child.hThread);
    }
    if (options.kill) {
        if (options.kill_when_file)
            while (!file_holds_something(options.kill_when_file) &&
                   wait_for(child.hProcess, poll_ms) == WAIT_TIMEOUT && remaining(deadline))
                ;
        unsigned wait = options.kill_after_ms < remaining(deadline) ? options.kill_after_ms : remaining(deadline);
        if (wait_for(child.hProcess, wait) == WAIT_TIMEOUT) {
            if (options.kill_pid_from_file) {
                unsigned pid = read_pid_file(options.kill_when_file);
                HANDLE target = pid ? OpenProcess(PROCESS_TERMINATE, FALSE, pid) : nullptr;
                if (target && TerminateProcess(target, options.kill_code)) {
                    report.add(L"terminated: pid ");
                    report.add_unsigned(pid);
                    report.add_char(L'\n');
                }
                if (target) CloseHandle(target);
            } else {
                TerminateProcess(child.hProcess, options.kill_code);
                report.add(L"terminated: yes\n");
            }
        }
    }
    if (wait_for(child.hProcess, remaining(deadline)) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, 2000);
        report.add(L"timed out\n");
        do_registry_work(false);
        finish(2);
    }
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(child.hProcess, &exit_code)) fail(L"cannot read the exit code", L"");
    report.add(L"exit code: ");
    report.add_unsigned(exit_code);
    report.add_char(L'\n');
    do_registry_work(false);

    ULONGLONG grace = GetTickCount64() + options.pid_grace_ms;
    for (size_t i = 0; i < options.pid_file_count; ++i) check_pid_file(options.pid_files[i], grace);
    finish(options.exit_with_child ? static_cast<int>(exit_code) : 0);
}
