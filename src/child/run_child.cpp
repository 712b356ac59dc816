// SPDX-License-Identifier: MIT
// The child: its command line, its job object, its standard handles, the
// wait, and the launcher's exit with the child's exit code.
//
// The child runs in an anonymous job whose kill-on-close limit ends it when
// the launcher's process ends first, for whatever reason; silent breakaway
// lets the processes that the child starts live on. It is created suspended
// and let run only once it is in the job, so that a launcher ended at any
// moment leaves nothing running. A program named bare on the command line
// is found along the launcher's search folders (never in the current
// directory, as the system's own search would), one named by a relative
// path below the script's folder (never below the current directory), and
// either is started by its full path. Console control events are ignored here, so Ctrl+C and Ctrl+Break
// reach the child, which shares the console, and the launcher waits for
// whatever exit code it ends with.

#include "child/run_child.h"

#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/search_path.h"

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

// CreateProcessW's application name for the command line: nullptr when its
// program part has a drive or a leading '\' (the system then takes it as
// written), else the full path that the search finds, along the launcher's
// folders for a bare name, below the script's folder for a relative path.
// A program found nowhere fails as a start would.
static const wchar_t* application_name_of(const wchar_t* command_line)
{
    static wchar_t program_name[command_text_capacity];
    ProgramNaming naming = program_name_of(command_line, program_name, command_text_capacity);
    if (naming == program_with_folder)
        return nullptr;
    const wchar_t* found = naming != program_name_too_long ? search_program(program_name) : nullptr;
    if (found == nullptr) {
        trace(L"run_child: program '%ls' not found\n", program_name);
        fatal_error(exit_child_process, L"Unable to create process using '%ls'", command_line);
    }
    trace(L"run_child: program '%ls' is '%ls'\n", program_name, found);
    return found;
}

void launch_interpreter(const wchar_t* executable, const wchar_t* arguments, const wchar_t* command_line)
{
    bool no_arguments = arguments == nullptr || arguments[0] == L'\0';
    if (no_arguments && command_line[0] == L'\0') {
        // Every text that reaches here lives in a writable buffer of the
        // launcher (a table, a path buffer or the first line), which
        // CreateProcessW may write into.
        run_child(const_cast<wchar_t*>(executable));
    }

    size_t count = text_length(executable) + text_length(command_line) + 2;
    if (!no_arguments)
        count += text_length(arguments) + 1;
    wchar_t* child_command_line = static_cast<wchar_t*>(calloc(count, sizeof(wchar_t)));
    if (child_command_line == nullptr)
        fatal_error(exit_child_process, L"unable to allocate %zd bytes for child command.", count * sizeof(wchar_t));
    if (no_arguments)
        format_text(child_command_line, count, L"%ls %ls", executable, command_line);
    else
        format_text(child_command_line, count, L"%ls %ls %ls", executable, arguments, command_line);
    run_child(child_command_line);
}

void run_child(wchar_t* command_line)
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
    const wchar_t* application_name = application_name_of(command_line);
    PROCESS_INFORMATION child;
    if (!CreateProcessW(application_name, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &child))
        fatal_error(exit_child_process, L"Unable to create process using '%ls'", command_line);
    // A child that cannot join the job (a launcher in a job that allows no
    // nesting) still runs, outside it.
    if (!AssignProcessToJobObject(job, child.hProcess))
        trace(L"run_child: AssignProcessToJobObject returned %d; the child runs outside the job\n",
              static_cast<int>(GetLastError()));
    if (ResumeThread(child.hThread) == static_cast<DWORD>(-1)) {
        // Left suspended it would never end, and the launcher would wait for ever.
        TerminateProcess(child.hProcess, exit_child_process);
        fatal_error(exit_child_process, L"Unable to create process using '%ls'", command_line);
    }
    CloseHandle(child.hThread);

    WaitForSingleObjectEx(child.hProcess, INFINITE, FALSE);
    DWORD exit_code;
    if (!GetExitCodeProcess(child.hProcess, &exit_code))
        fatal_error(exit_child_process, L"Failed to get exit code of process");
    trace(L"child process exit code: %d\n", static_cast<int>(exit_code));
    // The status is the child's 32-bit code unchanged; the runtime's exit
    // hands it to the system as it stands.
    exit(static_cast<int>(exit_code));
}
