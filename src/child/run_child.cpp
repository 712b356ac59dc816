// SPDX-License-Identifier: MIT
// The child: its command line, its job object, its standard handles, the
// wait, and the launcher's exit with the child's exit code.
//
// The program is always given to CreateProcessW by the full path the
// launcher found, so the system neither searches nor guesses at a blank; a
// batch file runs through the system folder's cmd.exe, given arguments it
// acts on no character of (child/command_line.cpp). The child runs in an
// anonymous job whose kill-on-close limit ends it when the launcher's
// process ends first, for whatever reason; silent breakaway lets the
// processes that the child starts live on. It is created suspended and let
// run only once it is in the job, so that a launcher ended at any moment
// leaves nothing running. Console control events are ignored here, so
// Ctrl+C and Ctrl+Break reach the child, which shares the console, and the
// launcher waits for whatever exit code it ends with.

#include "child/run_child.h"

#include "child/command_line.h"
#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "core/launcher_main.h"

#include <stdlib.h>
#include <string.h>

// Every event counts as handled: the launcher lives as long as its child.
static BOOL WINAPI ignore_console_event(DWORD)
{
    return TRUE;
}

// Puts an inheritable duplicate of handle into member. A launcher that has
// no such handle (ERROR_INVALID_HANDLE) hands none on, which is not a failure.
// INVALID_HANDLE_VALUE, which a parent may pass, is no handle either: to
// DuplicateHandle it would be the launcher's own process.
static bool inherit_std_handle(HANDLE handle, HANDLE* member)
{
    *member = nullptr;
    if (handle == INVALID_HANDLE_VALUE) {
        trace(L"inherit_std_handle: INVALID_HANDLE_VALUE, none passed on\n");
        return true;
    }
    HANDLE process = GetCurrentProcess();
    if (DuplicateHandle(process, handle, process, member, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_HANDLE) {
        trace(L"DuplicateHandle returned ERROR_INVALID_HANDLE\n");
        return true;
    }
    trace(L"DuplicateHandle returned %d\n", static_cast<int>(error));
    return false;
}

// ---- what runs

namespace {

// The system's text for an error, without the line end it usually carries.
void system_error_text(DWORD error, wchar_t* text, size_t capacity)
{
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, static_cast<DWORD>(capacity),
                                  nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' '))
        --length;
    if (length == 0 || length >= capacity)
        format_text(text, capacity, L"system error %u", static_cast<unsigned>(error));
    else
        text[length] = L'\0';
}

constexpr size_t fatal_text_capacity = 1024;
// Each name in the lines about a missing program, and the system's reason,
// is cut to this many characters, so that the lines and the reason always
// fit the message with room for the start of the command line.
constexpr size_t shown_name_capacity = 181;
constexpr size_t reason_capacity = 201;

// The start of text, with "..." in place of what does not fit capacity.
const wchar_t* shortened(const wchar_t* text, wchar_t* shown, size_t capacity)
{
    if (text == nullptr || copy_text(shown, capacity, text))
        return text;
    put_units(shown, text, capacity - 4);
    append_text(shown, capacity, L"...");
    return shown;
}

// The lines that say which name is missing and where it came from, and
// what to do; empty for a program the launcher found itself.
void missing_program_lines(const ChildProgram& child, wchar_t* lines, size_t capacity)
{
    wchar_t named[shown_name_capacity];
    wchar_t source[shown_name_capacity];
    wchar_t command_name[shown_name_capacity];
    const wchar_t* named_shown = shortened(child.named, named, shown_name_capacity);
    const wchar_t* source_shown = shortened(child.origin_source, source, shown_name_capacity);
    const wchar_t* name_shown = shortened(child.origin_name, command_name, shown_name_capacity);
    lines[0] = L'\0';
    switch (child.origin) {
    case origin_first_line:
        format_text(lines, capacity,
                    L"\nThe program '%ls', named in the first line of '%ls', does not exist."
                    L"\nThe interpreter may have been moved or removed; reinstalling the command, or correcting "
                    L"that first line, mends it.",
                    named_shown, source_shown);
        break;
    case origin_made_up_line:
        format_text(lines, capacity,
                    L"\nThe script has no first line that names its interpreter, and the folder above its own, "
                    L"'%ls', holds no '%ls'."
                    L"\nThe interpreter may have been moved or removed; reinstalling the command, or giving the "
                    L"script a first line that names its interpreter, mends it.",
                    source_shown, named_shown);
        break;
    case origin_py_ini:
        format_text(lines, capacity,
                    L"\nThe program '%ls', named by the command '%ls' in '%ls', does not exist."
                    L"\nThe interpreter may have been moved or removed; reinstalling the command, or correcting "
                    L"that command, mends it.",
                    named_shown, name_shown, source_shown);
        break;
    case origin_launcher:
        break;
    }
}

// "Unable to create process using '...': " and the system's text for the
// error, and, when the program file does not exist, the lines that say
// where its name came from and what to do. The message never passes 1023
// characters: the command line is shortened to leave room for the rest.
[[noreturn]] void fail_to_start(const wchar_t* command_line, DWORD error, const ChildProgram& child)
{
    wchar_t reason[reason_capacity];
    system_error_text(error, reason, reason_capacity);
    wchar_t lines[fatal_text_capacity];
    bool missing = child.program == nullptr || ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
                                                GetFileAttributesW(child.program) == INVALID_FILE_ATTRIBUTES);
    if (missing)
        missing_program_lines(child, lines, fatal_text_capacity);
    else
        lines[0] = L'\0';

    size_t fixed = text_length(L"Unable to create process using '... (cut)': ") + text_length(reason) +
                   text_length(lines);
    size_t room = fatal_text_capacity - 1 - fixed;
    wchar_t shown[fatal_text_capacity];
    if (copy_text(shown, room + 1, command_line))
        fatal_error(exit_child_process, L"Unable to create process using '%ls': %ls%ls", shown, reason, lines);
    put_units(shown, command_line, room);
    fatal_error(exit_child_process, L"Unable to create process using '%ls...' (cut): %ls%ls", shown, reason, lines);
}

// The system folder's cmd.exe, which a batch file is run with.
const wchar_t* command_processor(const wchar_t* batch_path)
{
    static wchar_t path[path_capacity];
    UINT length = GetSystemDirectoryW(path, path_capacity);
    if (length == 0 || length >= path_capacity || !append_text(path, path_capacity, L"\\cmd.exe"))
        fatal_error(exit_child_process, L"Unable to run the batch file '%ls': the system folder is not known.",
                    batch_path);
    return path;
}

// cmd.exe, given the batch file and every argument so quoted that it acts
// on none of them.
wchar_t* batch_command_line(const ChildProgram& child, const wchar_t* cmd_path)
{
    const BatchPart parts[] = {
        {child.command_arguments, false},
        {child.arguments, false},
        {wrapped_script_path, true},
        {launcher_arguments, false},
    };
    constexpr size_t part_count = sizeof parts / sizeof parts[0];
    size_t longest = 0;
    for (const BatchPart& part : parts)
        if (part.text != nullptr && text_length(part.text) > longest)
            longest = text_length(part.text);
    wchar_t* scratch = static_cast<wchar_t*>(calloc(longest + 1, sizeof(wchar_t)));
    if (scratch == nullptr)
        fatal_error(exit_child_process, L"unable to allocate %zd bytes for child command.", (longest + 1) * sizeof(wchar_t));

    BatchRefusal refusal;
    size_t length = compose_batch_command_line(nullptr, 0, cmd_path, child.program, parts, part_count, scratch, &refusal);
    if (refusal == batch_line_break)
        fatal_error(exit_child_process,
                    L"Unable to run the batch file '%ls': an argument holds a line break, where cmd.exe would end "
                    L"the command and run the rest as another one.",
                    child.program);
    if (refusal == batch_too_long)
        fatal_error(exit_child_process,
                    L"Unable to run the batch file '%ls': its command line would be %zd characters long, more than "
                    L"the 8191 that cmd.exe reads.",
                    child.program, length);
    wchar_t* command_line = static_cast<wchar_t*>(calloc(length + 1, sizeof(wchar_t)));
    if (command_line == nullptr)
        fatal_error(exit_child_process, L"unable to allocate %zd bytes for child command.", (length + 1) * sizeof(wchar_t));
    compose_batch_command_line(command_line, length + 1, cmd_path, child.program, parts, part_count, scratch,
                               &refusal);
    free(scratch);
    return command_line;
}

// The command, the first line's arguments and the wrapped command line, as
// they stand.
wchar_t* plain_command_line(const ChildProgram& child)
{
    const wchar_t* arguments = child.arguments;
    bool no_arguments = arguments == nullptr || arguments[0] == L'\0';
    if (no_arguments && wrapped_command_line[0] == L'\0') {
        // Every text that reaches here lives in a writable buffer of the
        // launcher, which CreateProcessW may write into.
        return const_cast<wchar_t*>(child.command);
    }
    size_t count = text_length(child.command) + text_length(wrapped_command_line) + 2;
    if (!no_arguments)
        count += text_length(arguments) + 1;
    wchar_t* command_line = static_cast<wchar_t*>(calloc(count, sizeof(wchar_t)));
    if (command_line == nullptr)
        fatal_error(exit_child_process, L"unable to allocate %zd bytes for child command.", count * sizeof(wchar_t));
    if (no_arguments)
        format_text(command_line, count, L"%ls %ls", child.command, wrapped_command_line);
    else
        format_text(command_line, count, L"%ls %ls %ls", child.command, arguments, wrapped_command_line);
    return command_line;
}

[[noreturn]] void run_child(const wchar_t* application, wchar_t* command_line, const ChildProgram& child);

// A console launcher that has no console (its caller started it detached)
// starts the child detached too, as if the caller had started it: a console
// program would otherwise get a console window of its own.
DWORD console_flags()
{
    if constexpr (launcher_is_windowed)
        return 0;
    DWORD process;
    return GetConsoleProcessList(&process, 1) == 0 ? DETACHED_PROCESS : 0;
}

}  // namespace

void launch_interpreter(const ChildProgram& child)
{
    if (child.program == nullptr) {
        wchar_t* command_line = plain_command_line(child);
        trace(L"run_child: about to run '%ls'\n", command_line);
        fail_to_start(command_line, ERROR_FILE_NOT_FOUND, child);
    }
    if (is_batch_file(child.program)) {
        const wchar_t* cmd_path = command_processor(child.program);
        run_child(cmd_path, batch_command_line(child, cmd_path), child);
    }
    run_child(child.program, plain_command_line(child), child);
}

namespace {

void run_child(const wchar_t* application, wchar_t* command_line, const ChildProgram& child)
{
    trace(L"run_child: about to run '%ls'\n", command_line);

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    DWORD limits_length = 0;
    if (job == nullptr ||
        !QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, &limits_length) ||
        limits_length != sizeof limits)
        fatal_error(exit_child_process, L"Job information querying failed");
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        fatal_error(exit_child_process, L"Job information setting failed");

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    GetStartupInfoW(&startup);
    if (!inherit_std_handle(GetStdHandle(STD_INPUT_HANDLE), &startup.hStdInput))
        fatal_error(exit_standard_handles, L"stdin duplication failed");
    if (!inherit_std_handle(GetStdHandle(STD_OUTPUT_HANDLE), &startup.hStdOutput))
        fatal_error(exit_standard_handles, L"stdout duplication failed");
    if (!inherit_std_handle(GetStdHandle(STD_ERROR_HANDLE), &startup.hStdError))
        fatal_error(exit_standard_handles, L"stderr duplication failed");

    if (!SetConsoleCtrlHandler(ignore_console_event, TRUE))
        fatal_error(exit_child_process, L"control handler setting failed");

    // The standard handles are passed on. A show-window request made to the
    // console kind is for its console, not the child's; the windowed kind
    // passes the caller's on (wShowWindow stays as reported) to the GUI
    // script, whose window it is meant for.
    DWORD show_window_flag = child_keeps_show_state ? startup.dwFlags & STARTF_USESHOWWINDOW : 0;
    startup.dwFlags = STARTF_USESTDHANDLES | show_window_flag;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED | console_flags(),
                        nullptr, nullptr, &startup, &process))
        fail_to_start(command_line, GetLastError(), child);
    // A child that cannot join the job (a launcher in a job that allows no
    // nesting) still runs, outside it.
    if (!AssignProcessToJobObject(job, process.hProcess))
        trace(L"run_child: AssignProcessToJobObject returned %d; the child runs outside the job\n",
              static_cast<int>(GetLastError()));
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        DWORD error = GetLastError();
        // Left suspended it would never end, and the launcher would wait for ever.
        TerminateProcess(process.hProcess, exit_child_process);
        fail_to_start(command_line, error, child);
    }
    CloseHandle(process.hThread);

    WaitForSingleObjectEx(process.hProcess, INFINITE, FALSE);
    DWORD exit_code;
    if (!GetExitCodeProcess(process.hProcess, &exit_code))
        fatal_error(exit_child_process, L"Failed to get exit code of process");
    trace(L"child process exit code: %d\n", static_cast<int>(exit_code));
    // The status is the child's 32-bit code unchanged; the runtime's exit
    // hands it to the system as it stands.
    exit(static_cast<int>(exit_code));
}

}  // namespace
