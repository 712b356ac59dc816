// SPDX-License-Identifier: MIT
// Fuzz target: up to 2048 bytes of script head, through decoding, the
// shebang interpretation, the command table, the search path and the
// interpreter choice, to the decision that the launch is made from, and what
// the launch makes of it.
//
// Each input runs in two worlds, each settled as the entry routine settles a
// run (its context, both py.ini files read into the command table, an empty
// interpreter table that the registry scan fills on the first request): one
// with configured commands, programs on the search path, PATHEXT and
// interpreters registered in both registry views, and a script in a Scripts
// folder whose made-up interpreter exists; one with nothing at all and a
// script path that holds a blank. What must hold whatever the bytes:
//   - a decoded first line is NUL-terminated within the 2048-unit buffer,
//     has at most 255 units before its NUL unless it begins with "#!", and
//     holds no CR or LF (but where UTF-32 keeps the low 16 bits of a
//     character above U+FFFF); it comes with the run's own context;
//   - the run gives no decision, a decision, or ends with exit code 101,
//     102, 103 or 105 and the message that belongs to the code; 105 only for
//     a head of the full 2048 bytes, naming the script, and always for one
//     that begins with "#!" and holds no LF or CR byte at all;
//   - a decision has every text terminated within its buffer, a non-empty
//     command, the command's own arguments within it, and arguments (if
//     any) that do not begin with white space; a path the launcher found (a
//     search result, a registered interpreter) heads the command quoted
//     exactly when it holds a blank, and no program path that holds a blank
//     heads it unquoted (a configured program path that the INI reader took
//     out of its quotes or that was written without them included);
//   - the child's command line as the launch composes it for a program that
//     is no batch file begins with the command and ends with the script's
//     command line; for a program that
//     was not found, the start failure's message keeps the system's reason
//     and, for a program that a first line, the made-up line or py.ini
//     named, the lines that say what is missing;
//   - the Store's python.exe alias in WindowsApps runs for the search of
//     "#!/usr/bin/env python" only when no interpreter is registered, however
//     PATH spells its folder;
//   - a program in a decision is a full path, and never one of the programs
//     planted in the current directory and above it unless a name with a
//     folder part named it: a first line may climb from the script's folder
//     to the drive's root and name C:\python.exe, but a bare name is never
//     looked for there, nor a relative one below the current directory; one
//     found for a name with a folder part lies right in the folder that the
//     name names, below the script's folder when it is relative; the made-up
//     line's command is python.exe in the parent of the script's folder
//     (quoted when it holds a blank), and its program that file or none;
//   - the tables stay within their 100 entries.

#include "host_text.h"
#include "fakes.h"

#include "child/command_line.h"
#include "child/start_failure.h"
#include "core/run_context.h"
#include "resolve/commands.h"
#include "resolve/full_path.h"
#include "resolve/interpreters.h"
#include "resolve/search_path.h"
#include "script/script_head.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// ---- the oracle's own text helpers

bool holds(const wchar_t* text, wchar_t c)
{
    for (; *text != 0; ++text)
        if (*text == c)
            return true;
    return false;
}

bool same(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The same file name to the fake's file system, for the ASCII names planted.
bool same_ignoring_case(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && fold_ascii(*a) == fold_ascii(*b); ++a, ++b) {
    }
    return *a == *b;
}

bool starts_with_text(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != 0; ++prefix, ++text)
        if (*text != *prefix)
            return false;
    return true;
}

bool ends_with_text(const wchar_t* text, const wchar_t* suffix)
{
    size_t length = units(text);
    size_t suffix_length = units(suffix);
    return suffix_length <= length && same(text + length - suffix_length, suffix);
}

bool contains_text(const wchar_t* text, const wchar_t* part)
{
    for (; *text != 0; ++text)
        if (starts_with_text(text, part))
            return true;
    return part[0] == 0;
}

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Blank, tab, line feed, vertical tab, form feed, carriage return.
bool is_space(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Whether a NUL lies within the first capacity units of text.
bool terminated_within(const wchar_t* text, size_t capacity)
{
    for (size_t i = 0; i < capacity; ++i)
        if (text[i] == 0)
            return true;
    return false;
}

// ---- the two worlds

const wchar_t local_appdata[] = L"C:\\Users\\u\\AppData\\Local";
const wchar_t local_ini[] = L"C:\\Users\\u\\AppData\\Local\\py.ini";
const wchar_t global_ini[] = L"C:\\Tools\\py.ini";
const wchar_t windows_apps[] = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps";
const wchar_t windows_apps_python[] = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\python.exe";

// In the current directory (the fake's, C:\\here) and above it: never found,
// as PATH does not name them.
const wchar_t* const planted_files[] = {
    L"C:\\here\\python.exe", L"C:\\here\\pip.exe", L"C:\\here\\node.exe", L"C:\\python.exe", L"C:\\here\\sub\\tool.exe", nullptr,
};

// Programs the searches can find; the ones with a blank must come back quoted.
const wchar_t* const world_files[] = {
    L"C:\\Tools\\pip.exe",
    L"C:\\Tools\\python3.exe",
    L"C:\\Program Files\\Python311\\python.exe",
    L"C:\\Program Files\\Tools\\black.exe",
    L"C:\\Program Files\\Tools\\run.bat",
    L"C:\\envs\\tool\\python.exe",
    nullptr,
};

void set_ini(const wchar_t* path, const wchar_t* text)
{
    fake_set_ini(path, text, units(text));
}

// The Store's alias folder, first on the search path and on PATH.
void add_windows_apps(const wchar_t* path)
{
    fake_add_file(windows_apps_python, fake_exe_64);
    fake_add_search_directory(windows_apps);
    fake_set_env(L"PATH", path);
}

// A version key whose InstallPath names directory as written (REG_SZ, with
// its terminator), in one root and view; the programs below it are files of
// their own.
void register_install_path(HKEY root, int view, const wchar_t* version, const wchar_t* directory)
{
    wchar_t key[128] = L"SOFTWARE\\Python\\PythonCore\\";
    size_t at = units(key);
    for (const wchar_t* c = version; *c != 0; ++c)
        key[at++] = *c;
    for (const wchar_t* c = L"\\InstallPath"; *c != 0; ++c)
        key[at++] = *c;
    key[at] = 0;
    fake_set_registry_value(root, view, key, L"", REG_SZ, directory, (units(directory) + 1) * sizeof(wchar_t));
}

void set_up_rich_world()
{
    fake_set_env(L"PATHEXT", L".COM;.EXE;;.BAT");
    fake_set_env(L"py_python2", L"2.7");
    for (const wchar_t* const* file = world_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    fake_add_file(L"C:\\Program Files\\Tools", fake_directory);
    // Past the alias, spelt otherwise on PATH, "#!/usr/bin/env python" finds the one with a blank.
    add_windows_apps(L"C:/Users/U/AppData/Local/Microsoft/./WindowsApps/;;C:\\Program Files\\Python311");
    fake_add_search_directory(L"C:\\Windows");
    fake_add_search_directory(L"C:\\Tools");
    fake_add_search_directory(L"C:\\Program Files\\Tools");
    fake_add_search_directory(L"C:\\Program Files\\Python311");

    set_ini(global_ini,
            L"[commands]\n"
            L"pip=C:\\Tools\\pip.exe --quiet\n"
            L"tool = \"C:\\Program Files\\Tool\\tool.exe\" -x\n"
            L"black = \"C:\\Program Files\\Tools\\black.exe\"\n"
            L"noext = \"C:\\Program Files\\Tools\\black\"\n"
            L"out = \"C:\\Program Files\\Tools\\black.exe\" --out \"C:\\a b\"\n"
            L"tools = \"C:\\Program Files\\Tools\"\n"
            L"blank =   \n"
            L"[defaults]\n"
            L"python=3.9\n");
    set_ini(local_ini,
            L"[Commands]\n"
            L"PIP=C:\\Tools\\pip3.exe\n"
            L"python3.7=C:\\Python37\\python.exe -E\n"
            L"[defaults]\n"
            L"python3=3.6\n");

    // A 32-bit launcher under WOW64 reads the 64-bit view first, then its
    // own; 32-bit installers register in the latter, and HKEY_CURRENT_USER's
    // key is seen in both passes.
    fake_set_wow64(true);
    register_install_path(HKEY_LOCAL_MACHINE, 32, L"2.7", L"C:\\Python27");
    fake_add_file(L"C:\\Python27\\python.exe", fake_exe_32);
    register_install_path(HKEY_LOCAL_MACHINE, 64, L"3.6", L"C:\\Python36\\");
    fake_add_file(L"C:\\Python36\\python.exe", fake_exe_64);
    fake_add_file(L"C:\\Python36\\PCbuild\\win32\\python.exe", fake_exe_32);
    register_install_path(HKEY_LOCAL_MACHINE, 32, L"3.8-32", L"C:\\Python38-32");
    fake_add_file(L"C:\\Python38-32\\python.exe", fake_exe_32);
    fake_register_python(L"3.9", L"C:\\Python39", fake_exe_64);
    fake_register_python(L"3.11", L"C:\\Program Files\\Python311", fake_exe_64);
    register_install_path(HKEY_CURRENT_USER, 64, L"_d3.9", L"C:\\Debug39");
    fake_add_file(L"C:\\Debug39\\python.exe", fake_exe_64);
}

void set_up_bare_world()
{
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        fake_add_file(*file, fake_exe_64);
    add_windows_apps(L"C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps\\");
}

struct World {
    const char* name;
    void (*set_up)();
    const wchar_t* launcher_path;
    const wchar_t* script_path;
    const wchar_t* script_folder;
    const wchar_t* local_config;
    const wchar_t* global_config;
    const wchar_t* arguments;
    const wchar_t* command_line;
    // The made-up line's command: python.exe in the parent of the script's
    // folder, in quotes when it holds a blank; its program when it is there.
    const wchar_t* made_up_command;
    const wchar_t* made_up_program;
};

const World worlds[] = {
    {"rich", set_up_rich_world, L"C:\\envs\\tool\\Scripts\\tool.exe", L"C:\\envs\\tool\\Scripts\\tool-script.py",
     L"C:\\envs\\tool\\Scripts\\", local_ini, global_ini, L"--flag \"two words\"",
     L"C:\\envs\\tool\\Scripts\\tool-script.py --flag \"two words\"", L"C:\\envs\\tool\\python.exe",
     L"C:\\envs\\tool\\python.exe"},
    {"bare", set_up_bare_world, L"C:\\My Envs\\tool\\Scripts\\tool.exe", L"C:\\My Envs\\tool\\Scripts\\tool-script.py",
     L"C:\\My Envs\\tool\\Scripts\\", L"", L"", L"", L"\"C:\\My Envs\\tool\\Scripts\\tool-script.py\" ",
     L"\"C:\\My Envs\\tool\\python.exe\"", L"C:\\My Envs\\tool\\python.exe"},
};

// ---- one run

// The run's tables, as the entry routine holds them for the process.
CommandTable command_table;
InterpreterTable interpreter_table;

struct Run {
    ScriptHead head;
    RunContext context;
    Decision decision;
};

// The run being made, for the check on the way to the shebang interpretation.
const Run* current_run;

bool is_utf32(const ScriptHead& head)
{
    static const unsigned char markers[2][4] = {{0xFF, 0xFE, 0, 0}, {0, 0, 0xFE, 0xFF}};
    return head.length >= 4 && (memcmp(head.bytes, markers[0], 4) == 0 || memcmp(head.bytes, markers[1], 4) == 0);
}

void read_configuration(void* context)
{
    const RunContext* run_context = static_cast<const RunContext*>(context);
    if (run_context->global_config[0] != 0)
        read_commands(&command_table, run_context->global_config);
    if (run_context->local_config[0] != 0)
        read_commands(&command_table, run_context->local_config);
}

void decide(void* context)
{
    Run* run = static_cast<Run*>(context);
    run->decision = maybe_handle_shebang(run->head, run->context, command_table, &interpreter_table);
}

// The full form of the folder that a name with a folder part names, into
// folder: from the script's folder when the name has neither a drive nor a
// leading '\'. False for a bare name, and for one that the system reads
// against a current directory (a drive without a '\' after it, a leading
// '\' alone), which names no file of the fake's, all of them full paths.
bool named_folder(const wchar_t* name, const wchar_t* script_folder, wchar_t* folder, size_t capacity)
{
    size_t folder_length = 0;
    for (size_t i = 0; name[i] != 0; ++i)
        if (is_separator(name[i]))
            folder_length = i + 1;
    bool drive = name[0] != 0 && name[1] == L':';
    bool full = (drive && is_separator(name[2])) || (is_separator(name[0]) && is_separator(name[1]));
    if (folder_length == 0 || (!full && (drive || is_separator(name[0]))))
        return false;
    return normalize_path(folder, capacity, name, folder_length, full ? nullptr : script_folder) != 0;
}

// Whether path names a file right in folder (a full form), ASCII letter case aside.
bool lies_right_in(const wchar_t* path, const wchar_t* folder)
{
    size_t length = units(folder);
    for (size_t i = 0; i < length; ++i)
        if (fold_ascii(path[i]) != fold_ascii(folder[i]))
            return false;
    const wchar_t* rest = path + length;
    if (folder[length - 1] != L'\\' && *rest++ != L'\\')
        return false;
    return *rest != 0 && !holds(rest, L'\\');
}

bool is_planted(const wchar_t* program)
{
    for (const wchar_t* const* file = planted_files; *file != nullptr; ++file)
        if (same_ignoring_case(program, *file))
            return true;
    return false;
}

bool is_full_path(const wchar_t* path)
{
    return (path[0] != 0 && path[1] == L':' && path[2] == L'\\') || (path[0] == L'\\' && path[1] == L'\\');
}

// A program found for a name that a first line or py.ini gives: right in
// the folder that the name names when it has a folder part, and one of the
// planted ones only then.
void check_named_program(const wchar_t* name, const wchar_t* found, const wchar_t* script_folder)
{
    wchar_t folder[program_path_capacity];
    bool named = named_folder(name, script_folder, folder, program_path_capacity);
    if (named)
        INVARIANT(lies_right_in(found, folder));
    else
        INVARIANT(!is_planted(found));
}

// What the launch makes of the decision: the child's command line, and for a
// program that is not there, the start failure's message.
void check_launch(const Decision& decision, const RunContext& context)
{
    // A batch file's command line is cmd.exe's (the command_line unit test's).
    if (is_batch_file(decision.program))
        return;
    static wchar_t child_line[3 * decision_text_capacity];
    size_t length = compose_plain_command_line(nullptr, 0, decision, context.command_line);
    INVARIANT(length < sizeof child_line / sizeof child_line[0]);
    INVARIANT(compose_plain_command_line(child_line, length + 1, decision, context.command_line) == length);
    INVARIANT(units(child_line) == length);
    INVARIANT(starts_with_text(child_line, decision.command) && ends_with_text(child_line, context.command_line));
    if (decision.program[0] != 0)
        return;
    static const wchar_t reason[] = L"(the system's reason)";
    static StartFailure failure;
    compose_start_failure(&failure, child_line, reason, true, decision);
    INVARIANT(terminated_within(failure.command_line, start_failure_capacity));
    INVARIANT(terminated_within(failure.lines, start_failure_capacity));
    INVARIANT(same(failure.reason, reason));
    // The message, "Unable to create process using '" the command line
    // "...' (cut): " or "': ", the reason and the lines, fits 1023 characters.
    size_t message_length = units(L"Unable to create process using '") + units(failure.command_line) +
                            units(failure.cut ? L"...' (cut): " : L"': ") + units(failure.reason) +
                            units(failure.lines);
    INVARIANT(message_length < start_failure_capacity);
    INVARIANT(starts_with_text(child_line, failure.command_line));
    INVARIANT(failure.cut != same(failure.command_line, child_line));
    if (decision.origin != origin_launcher)
        INVARIANT(contains_text(failure.lines, L"\nThe interpreter may have been moved or removed;"));
}

void check_decision(const World& world, const Decision& decision, const RunContext& context)
{
    INVARIANT(terminated_within(decision.program, program_path_capacity));
    INVARIANT(terminated_within(decision.command, decision_text_capacity));
    INVARIANT(terminated_within(decision.arguments, decision_text_capacity));
    INVARIANT(terminated_within(decision.named, program_path_capacity));
    INVARIANT(terminated_within(decision.origin_source, program_path_capacity));
    INVARIANT(decision.command[0] != 0);
    INVARIANT(decision.command_arguments <= units(decision.command));
    if (decision.arguments[0] != 0)
        INVARIANT(!is_space(decision.arguments[0]));

    // What starts is the program the launcher found, never one that only a
    // current directory would give; without one, nothing starts.
    const wchar_t* program = decision.program;
    if (program[0] != 0) {
        INVARIANT(is_full_path(program));
        switch (decision.origin) {
        case origin_launcher:
            INVARIANT(!is_planted(program));
            break;
        case origin_first_line:
        case origin_py_ini:
            check_named_program(decision.named, program, context.script_folder);
            break;
        case origin_made_up_line:
            INVARIANT(same_ignoring_case(program, world.made_up_program));
            break;
        }
    } else {
        INVARIANT(decision.origin != origin_launcher);
    }
    if (decision.origin == origin_made_up_line)
        INVARIANT(same_ignoring_case(decision.command, world.made_up_command));
    // A program found by the launcher heads the command line in quotes
    // when it holds a blank, and so does any program path that heads it.
    if (decision.origin == origin_launcher)
        INVARIANT(holds(program, L' ') == (decision.command[0] == L'"'));
    if (program[0] != 0 && starts_with_text(decision.command, program))
        INVARIANT(!holds(program, L' '));
    if (fake_trace_contains(L"searching PATH for python executable") && same_ignoring_case(program, windows_apps_python))
        INVARIANT(fake_trace_contains(L"locating Pythons in native registry") && interpreter_table.count == 0);
    check_launch(decision, context);
}

void check_outcome(const World& world, const Run& run)
{
    INVARIANT(command_table.count >= 0 && command_table.count <= command_table_capacity);
    INVARIANT(interpreter_table.count >= 0 && interpreter_table.count <= interpreter_table_capacity);
    if (outcome.kind == outcome_returned) {
        if (run.decision.made)
            check_decision(world, run.decision, run.context);
        return;
    }
    if (outcome.exit_code == 105) {
        INVARIANT(run.head.length == script_head_capacity && starts_with_text(outcome.message, L"The first line of '") &&
                  starts_with_text(outcome.message + 19, world.script_path));
        return;
    }
    INVARIANT(outcome.exit_code == 101 || outcome.exit_code == 102 || outcome.exit_code == 103);
    if (outcome.exit_code == 101)
        INVARIANT(starts_with_text(outcome.message, L"Refusing to start '"));
    else if (outcome.exit_code == 102)
        INVARIANT(starts_with_text(outcome.message, L"Invalid version specification: '"));
    else
        INVARIANT(starts_with_text(outcome.message, L"Requested Python version ("));
}

void run_world(const World& world, const ScriptHead& head)
{
    invariant_context = world.name;
    fake_launcher_reset();
    fake_system_reset();
    memset(&command_table, 0, sizeof command_table);
    memset(&interpreter_table, 0, sizeof interpreter_table);
    world.set_up();

    static Run run;
    run.head = head;
    run.decision = no_decision();
    RunContext& context = run.context;
    context.launcher_path = world.launcher_path;
    context.script_path = world.script_path;
    context.script_folder = world.script_folder;
    context.local_appdata = local_appdata;
    context.local_config = world.local_config;
    context.global_config = world.global_config;
    // Blocks of exactly their size, so that a read past the end is caught.
    context.arguments = fake_exact_copy(world.arguments);
    context.command_line = fake_exact_copy(world.command_line);
    const wchar_t* search_folders = read_search_folders(world.launcher_path);
    const wchar_t* search_extensions = read_search_extensions();
    context.search_folders = search_folders;
    context.search_extensions = search_extensions;

    run_guarded(read_configuration, &context);
    INVARIANT(outcome.kind == outcome_returned);
    current_run = &run;
    run_guarded(decide, &run);
    current_run = nullptr;
    check_outcome(world, run);
    if (head.length == script_head_capacity && head.bytes[0] == '#' && head.bytes[1] == '!' &&
        memchr(head.bytes, '\n', head.length) == nullptr && memchr(head.bytes, '\r', head.length) == nullptr)
        INVARIANT(outcome.kind == outcome_fatal && outcome.exit_code == 105);

    // The entry routine holds these blocks for the run; here the run ends.
    free(const_cast<wchar_t*>(search_folders));
    free(const_cast<wchar_t*>(search_extensions));
}

}  // namespace

// Every decoded first line passes here on its way to the shebang
// interpretation (the link wraps parse_shebang).
extern "C" Decision __real__Z13parse_shebangPwmRK10RunContextRK12CommandTableP16InterpreterTable(
    wchar_t* first_line, size_t first_line_length, const RunContext& context, const CommandTable& commands,
    InterpreterTable* interpreters);

extern "C" Decision __wrap__Z13parse_shebangPwmRK10RunContextRK12CommandTableP16InterpreterTable(
    wchar_t* first_line, size_t first_line_length, const RunContext& context, const CommandTable& commands,
    InterpreterTable* interpreters)
{
    INVARIANT(current_run != nullptr);
    INVARIANT(first_line_length < first_line_capacity);
    INVARIANT(first_line[first_line_length] == 0);
    bool is_shebang = first_line_length >= 2 && first_line[0] == L'#' && first_line[1] == L'!';
    INVARIANT(is_shebang || first_line_length < no_shebang_line_units);
    for (size_t i = 0; i < first_line_length; ++i)
        INVARIANT((first_line[i] != L'\n' && first_line[i] != L'\r') || is_utf32(current_run->head));
    INVARIANT(&context == &current_run->context && &commands == &command_table && interpreters == &interpreter_table);
    return __real__Z13parse_shebangPwmRK10RunContextRK12CommandTableP16InterpreterTable(
        first_line, first_line_length, context, commands, interpreters);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptHead head{data, size < script_head_capacity ? size : script_head_capacity};
    for (const World& world : worlds)
        run_world(world, head);

    // Everything allocated for this input is released with it, so that
    // libFuzzer's leak check sees balanced allocations.
    fake_launcher_reset();
    fake_system_reset();
    return 0;
}
