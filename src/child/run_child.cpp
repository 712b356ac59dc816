// SPDX-License-Identifier: MIT
// The child: its command line, its job object, its standard handles, the
// wait, and the launcher's exit with the child's exit code (README,
// "Environment" and "Guarantees").

#include "child/run_child.h"

#include "child/command_line.h"
#include "child/start_failure.h"
#include "core/diagnostics.h"
#include "core/launcher_kind.h"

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

// The message of a start that failed, and the end of the run with 101.
[[noreturn]] void fail_to_start(const wchar_t* command_line, DWORD error, const Decision& decision)
{
    wchar_t reason[failure_reason_capacity];
    system_error_text(error, reason, failure_reason_capacity);
    bool missing = decision.program[0] == L'\0' ||
                   ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
                    GetFileAttributesW(decision.program) == INVALID_FILE_ATTRIBUTES);
    StartFailure failure;
    compose_start_failure(&failure, command_line, reason, missing, decision);
    if (failure.cut)
        fatal_error(exit_child_process, L"Unable to create process using '%ls...' (cut): %ls%ls", failure.command_line,
                    failure.reason, failure.lines);
    fatal_error(exit_child_process, L"Unable to create process using '%ls': %ls%ls", failure.command_line,
                failure.reason, failure.lines);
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

// A zeroed heap block of length units and a terminator, for a command line.
wchar_t* allocate_command_text(size_t length)
{
    wchar_t* text = static_cast<wchar_t*>(calloc(length + 1, sizeof(wchar_t)));
    if (text == nullptr)
        fatal_error(exit_child_process, L"unable to allocate %zd bytes for child command.", (length + 1) * sizeof(wchar_t));
    return text;
}

// cmd.exe, given the batch file and every argument so quoted that it acts
// on none of them.
wchar_t* batch_command_line(const Decision& decision, const RunContext& context, const wchar_t* cmd_path)
{
    const BatchPart parts[] = {
        {decision.command + decision.command_arguments, false},
        {decision.arguments, false},
        {context.script_path, true},
        {context.arguments, false},
    };
    constexpr size_t part_count = sizeof parts / sizeof parts[0];
    size_t longest = 0;
    for (const BatchPart& part : parts)
        if (part.text != nullptr && text_length(part.text) > longest)
            longest = text_length(part.text);
    wchar_t* scratch = allocate_command_text(longest);

    BatchRefusal refusal;
    size_t length = compose_batch_command_line(nullptr, 0, cmd_path, decision.program, parts, part_count, scratch, &refusal);
    if (refusal == batch_line_break)
        fatal_error(exit_child_process,
                    L"Unable to run the batch file '%ls': an argument holds a line break, where cmd.exe would end "
                    L"the command and run the rest as another one.",
                    decision.program);
    if (refusal == batch_too_long)
        fatal_error(exit_child_process,
                    L"Unable to run the batch file '%ls': its command line would be %zd characters long, more than "
                    L"the 8191 that cmd.exe reads.",
                    decision.program, length);
    wchar_t* command_line = allocate_command_text(length);
    compose_batch_command_line(command_line, length + 1, cmd_path, decision.program, parts, part_count, scratch,
                               &refusal);
    free(scratch);
    return command_line;
}

// The command, the first line's arguments and the wrapped command line, as
// they stand, in a heap block of exactly their size.
wchar_t* plain_command_line(const Decision& decision, const RunContext& context)
{
    size_t length = compose_plain_command_line(nullptr, 0, decision, context.command_line);
    wchar_t* command_line = allocate_command_text(length);
    compose_plain_command_line(command_line, length + 1, decision, context.command_line);
    return command_line;
}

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

// An anonymous job that ends its processes when its last handle closes,
// with the launcher's process at the latest, and lets the processes that
// they start break away silently.
HANDLE create_job()
{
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
    return job;
}

// The launcher's own start-up information with its standard handles passed
// on. A show-window request made to the console kind is for its console, not
// the child's; the windowed kind passes the caller's on (wShowWindow stays
// as reported) to the GUI script, whose window it is meant for.
void prepare_startup(STARTUPINFOW* startup)
{
    memset(startup, 0, sizeof *startup);
    GetStartupInfoW(startup);
    if (!inherit_std_handle(GetStdHandle(STD_INPUT_HANDLE), &startup->hStdInput))
        fatal_error(exit_standard_handles, L"stdin duplication failed");
    if (!inherit_std_handle(GetStdHandle(STD_OUTPUT_HANDLE), &startup->hStdOutput))
        fatal_error(exit_standard_handles, L"stdout duplication failed");
    if (!inherit_std_handle(GetStdHandle(STD_ERROR_HANDLE), &startup->hStdError))
        fatal_error(exit_standard_handles, L"stderr duplication failed");
    DWORD show_window_flag = child_keeps_show_state ? startup->dwFlags & STARTF_USESHOWWINDOW : 0;
    startup->dwFlags = STARTF_USESTDHANDLES | show_window_flag;
}

// Waits for the child and ends the launcher with its exit code: the 32-bit
// code unchanged, which the runtime's exit hands to the system as it stands.
[[noreturn]] void exit_with_child_code(HANDLE process)
{
    WaitForSingleObjectEx(process, INFINITE, FALSE);
    DWORD exit_code;
    if (!GetExitCodeProcess(process, &exit_code))
        fatal_error(exit_child_process, L"Failed to get exit code of process");
    trace(L"child process exit code: %d\n", static_cast<int>(exit_code));
    exit(static_cast<int>(exit_code));
}

[[noreturn]] void run_child(const wchar_t* application, wchar_t* command_line, const Decision& decision)
{
    trace(L"run_child: about to run '%ls'\n", command_line);
    HANDLE job = create_job();
    STARTUPINFOW startup;
    prepare_startup(&startup);
    if (!SetConsoleCtrlHandler(ignore_console_event, TRUE))
        fatal_error(exit_child_process, L"control handler setting failed");

    PROCESS_INFORMATION process;
    if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED | console_flags(),
                        nullptr, nullptr, &startup, &process))
        fail_to_start(command_line, GetLastError(), decision);
    // A child that cannot join the job (a launcher in a job that allows no
    // nesting) still runs, outside it.
    if (!AssignProcessToJobObject(job, process.hProcess))
        trace(L"run_child: AssignProcessToJobObject returned %d; the child runs outside the job\n",
              static_cast<int>(GetLastError()));
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        DWORD error = GetLastError();
        // Left suspended it would never end, and the launcher would wait for ever.
        TerminateProcess(process.hProcess, exit_child_process);
        fail_to_start(command_line, error, decision);
    }
    CloseHandle(process.hThread);
    exit_with_child_code(process.hProcess);
}

}  // namespace

void launch_interpreter(const Decision& decision, const RunContext& context)
{
    if (decision.program[0] == L'\0') {
        wchar_t* command_line = plain_command_line(decision, context);
        trace(L"run_child: about to run '%ls'\n", command_line);
        fail_to_start(command_line, ERROR_FILE_NOT_FOUND, decision);
    }
    if (is_batch_file(decision.program)) {
        const wchar_t* cmd_path = command_processor(decision.program);
        run_child(cmd_path, batch_command_line(decision, context, cmd_path), decision);
    }
    run_child(decision.program, plain_command_line(decision, context), decision);
}
