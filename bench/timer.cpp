// SPDX-License-Identifier: MIT
// The benchmark's clock: starts each of a list of command lines many times,
// interleaved (every case once per round, in the order given), and records
// the wall time of each start with QueryPerformanceCounter, from just before
// CreateProcessW to the return of the wait for the process's end. Timing
// inside Wine keeps Wine's own start-up (the `wine` command, the loader of
// the first process) out of every sample.
//
//   timer --job FILE
//
// The job file has UTF-8 lines "name value", the value escaped as
// tests/support/support.h describes; empty lines and lines starting with '#'
// are skipped. Settings for the whole run:
//   rounds N          timed rounds (default 50)
//   warmup N          rounds run first and not recorded (default 3)
//   samples FILE      where the samples go: CSV "round,case,microseconds,exit_code"
// A case starts with "case NAME"; its lines follow:
//   command TEXT      the command line (required), started with no application
//                     name, inheriting handles, in the timer's console
//   cwd DIR           its current directory (default: the timer's)
//   set NAME=VALUE    a variable set for this case only (repeatable)
//   unset NAME        a variable removed for this case only (repeatable)
//   state NAME        the machine state the case needs (say, which registry
//                     keys exist); when the state before the case is another
//                     one, the state's preparation runs first, untimed
//   prepare TEXT      the command line that makes the state NAME (given once,
//                     in the first case that names the state)
// Every case's standard input, output and error are the NUL device.
// Exit status: 0 when every start succeeded (a case that exits with a code
// other than 0 is recorded all the same), 1 on a usage error or a failed start.
#include "support.h"

using support::Text;
using support::fail;
using support::keep;
using support::number;

namespace {

constexpr size_t max_cases = 32;
constexpr size_t max_variables = 8;
constexpr size_t max_states = 8;

struct Variable {
    wchar_t* name;
    wchar_t* value;  // nullptr: removed for the case
    wchar_t* saved;  // the timer's own value while the case runs, or nullptr
};

struct Case {
    wchar_t* name;
    wchar_t* command;
    wchar_t* cwd;
    Variable variables[max_variables];
    size_t variable_count;
    int state;  // -1: the case runs in any state
};

struct State {
    wchar_t* name;
    wchar_t* prepare;
};

Case cases[max_cases];
size_t case_count;
State states[max_states];
size_t state_count;
unsigned rounds = 50;
unsigned warmup = 3;
wchar_t* samples_path;




int find_state(const wchar_t* name)
{
    for (size_t i = 0; i < state_count; ++i)
        if (support::equal(states[i].name, name)) return static_cast<int>(i);
    if (state_count == max_states) fail(L"too many states", L"");
    states[state_count] = {keep(name), nullptr};
    return static_cast<int>(state_count++);
}

Case& current_case(const wchar_t* option)
{
    if (case_count == 0) fail(option, L" comes before the first case");
    return cases[case_count - 1];
}

void add_variable(Case& c, const wchar_t* name, const wchar_t* value)
{
    if (c.variable_count == max_variables) fail(L"too many variables in case ", c.name);
    c.variables[c.variable_count++] = {keep(name), value ? keep(value) : nullptr, nullptr};
}

void apply_option(const wchar_t* name, wchar_t* value)
{
    if (support::equal(name, L"rounds")) rounds = number(name, value);
    else if (support::equal(name, L"warmup")) warmup = number(name, value);
    else if (support::equal(name, L"samples")) samples_path = keep(value);
    else if (support::equal(name, L"case")) {
        if (case_count == max_cases) fail(L"too many cases", L"");
        Case& c = cases[case_count++];
        c.name = keep(value);
        c.state = -1;
    } else if (support::equal(name, L"command")) current_case(name).command = keep(value);
    else if (support::equal(name, L"cwd")) current_case(name).cwd = keep(value);
    else if (support::equal(name, L"unset")) add_variable(current_case(name), value, nullptr);
    else if (support::equal(name, L"set")) {
        wchar_t* equals = value + 1;  // a name may start with '='
        while (*equals && *equals != L'=') ++equals;
        if (!*equals) fail(L"set needs NAME=VALUE: ", value);
        *equals = 0;
        add_variable(current_case(name), value, equals + 1);
    } else if (support::equal(name, L"state")) current_case(name).state = find_state(value);
    else if (support::equal(name, L"prepare")) {
        Case& c = current_case(name);
        if (c.state < 0) fail(L"prepare without a state in case ", c.name);
        states[c.state].prepare = keep(value);
    } else fail(L"unknown option ", name);
}

void read_job(const wchar_t* path)
{
    static wchar_t text[support::text_capacity];
    if (!support::read_utf8_file(path, text, support::text_capacity)) fail(L"cannot read the job file ", path);
    wchar_t* line = text;
    while (*line) {
        wchar_t* end = line;
        while (*end && *end != L'\n') ++end;
        bool last = *end == 0;
        *end = 0;
        if (end > line && end[-1] == L'\r') end[-1] = 0;
        if (*line && *line != L'#') {
            wchar_t* value = line;
            while (*value && *value != L' ') ++value;
            if (!*value) fail(L"a line without a value: ", line);
            *value++ = 0;
            support::unescape(value);
            apply_option(line, value);
        }
        if (last) break;
        line = end + 1;
    }
}

HANDLE null_device()
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(L"cannot open NUL", L"");
    return handle;
}

// Runs a command line to its end; false when it could not be started.
bool run(wchar_t* command, const wchar_t* cwd, STARTUPINFOW& startup, DWORD* exit_code)
{
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, cwd, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void set_variables(Case& c)
{
    static wchar_t value[32768];
    for (size_t i = 0; i < c.variable_count; ++i) {
        Variable& v = c.variables[i];
        DWORD n = GetEnvironmentVariableW(v.name, value, 32768);
        v.saved = n || GetLastError() != ERROR_ENVVAR_NOT_FOUND ? keep(value) : nullptr;
        SetEnvironmentVariableW(v.name, v.value);
    }
}

void restore_variables(Case& c)
{
    for (size_t i = c.variable_count; i-- > 0;) {
        Variable& v = c.variables[i];
        SetEnvironmentVariableW(v.name, v.saved);
        if (v.saved) HeapFree(GetProcessHeap(), 0, v.saved);
        v.saved = nullptr;
    }
}

// The command lines are copied before each start: CreateProcessW may write
// into the text it gets.
wchar_t* writable(const wchar_t* text)
{
    static wchar_t copy[32768];
    size_t n = support::length(text);
    if (n >= 32768) fail(L"command line too long: ", text);
    for (size_t i = 0; i <= n; ++i) copy[i] = text[i];
    return copy;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    support::program_name = L"timer";
    if (argc != 3 || !support::equal(argv[1], L"--job")) fail(L"usage: timer --job FILE", L"");
    read_job(argv[2]);
    if (!samples_path) fail(L"no samples file given", L"");
    for (size_t i = 0; i < case_count; ++i) {
        if (!cases[i].command) fail(L"no command in case ", cases[i].name);
        if (cases[i].state >= 0 && !states[cases[i].state].prepare)
            fail(L"no prepare command for the state of case ", cases[i].name);
    }

    HANDLE nul = null_device();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;

    HANDLE samples_file = CreateFileW(samples_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (samples_file == INVALID_HANDLE_VALUE) fail(L"cannot write ", samples_path);
    static Text line;
    line.add(L"round,case,microseconds,exit_code\n");
    if (!support::write_utf8(samples_file, line.chars, line.used)) fail(L"cannot write ", samples_path);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int state = -1;
    for (unsigned round = 0; round < warmup + rounds; ++round) {
        for (size_t i = 0; i < case_count; ++i) {
            Case& c = cases[i];
            DWORD exit_code = 0;
            if (c.state >= 0 && c.state != state) {
                if (!run(writable(states[c.state].prepare), nullptr, startup, &exit_code) || exit_code != 0)
                    fail(L"preparing the state failed: ", states[c.state].name);
                state = c.state;
            }
            set_variables(c);
            wchar_t* command = writable(c.command);
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            bool started = run(command, c.cwd, startup, &exit_code);
            QueryPerformanceCounter(&end);
            restore_variables(c);
            if (!started) fail(L"cannot start case ", c.name);
            if (round < warmup) continue;
            // Written at once, outside the timed span, so nothing is lost
            // when a later case fails.
            line.used = 0;
            line.add_unsigned(round - warmup);
            line.add_char(L',');
            line.add(c.name);
            line.add_char(L',');
            line.add_unsigned(static_cast<unsigned long long>(end.QuadPart - start.QuadPart) * 1000000ull /
                              static_cast<unsigned long long>(frequency.QuadPart));
            line.add_char(L',');
            line.add_unsigned(exit_code);
            line.add_char(L'\n');
            if (!support::write_utf8(samples_file, line.chars, line.used)) fail(L"cannot write ", samples_path);
        }
    }
    CloseHandle(samples_file);
    return 0;
}
