// SPDX-License-Identifier: MIT
// A configured command runs as py.ini has it, a first line's command by the
// full path of the program found or as written: never a program found where
// the command did not name it.

#include "script/line_command.h"

#include "core/diagnostics.h"
#include "core/launcher_kind.h"
#include "resolve/full_path.h"
#include "resolve/program_name.h"
#include "resolve/search_path.h"

namespace {

// Only a prefix that ends in a blank lets further white space follow it.
constexpr const wchar_t* unix_prefixes[] = {
    L"/usr/bin/env ",
    L"/usr/bin/",
    L"/usr/local/bin/",
    nullptr,
};

// The command's name behind an optional Unix directory, which is dropped.
wchar_t* command_name(wchar_t* shebang_text)
{
    for (const wchar_t* const* prefix = unix_prefixes; *prefix != nullptr; ++prefix) {
        if (!starts_with_words(shebang_text, *prefix, true))
            continue;
        size_t prefix_length = text_length(*prefix);
        wchar_t* name = shebang_text + prefix_length;
        if ((*prefix)[prefix_length - 1] == L' ')
            while (is_white_space(*name))
                ++name;
        return name;
    }
    return shebang_text;
}

// A program name that would be looked for in a current directory ends the run.
void refuse_drive_relative(const NamedProgram& program)
{
    if (program.drive_relative)
        fatal_error(exit_child_process,
                    L"Refusing to start '%ls': a program name with a drive but no backslash after it, or with any "
                    L"other ':', is looked for in a current directory.",
                    program.name);
}

// command at the head of the decision's command line, its program's name
// put in double quotes when it holds a blank and is not quoted.
void put_command(Decision* decision, const wchar_t* command, const NamedProgram& program)
{
    size_t arguments_at = static_cast<size_t>(program.arguments - command);
    if (!program.found || !program.quote) {
        copy_text_cut(decision->command, decision_text_capacity, command);
        decision->command_arguments = arguments_at;
        return;
    }
    // A configured value (at most 1023 characters) and two quotes always fit.
    decision->command[0] = L'"';
    wchar_t* at = put_units(decision->command + 1, command, program.name_length);
    at = put_units(at, L"\"", 1);
    copy_text_cut(at, decision_text_capacity - static_cast<size_t>(at - decision->command),
                  command + program.name_length);
    decision->command_arguments = arguments_at + 2;
}

// A configured command, as py.ini has it. Where the INI reader took a quote
// off both ends of the value, both come back when they did not enclose the
// whole value (it still holds that quote: "C:\a b\x.exe" --out "C:\c d"); a
// value that lost them is read as one program's name first, then as a
// command line ("python -u").
Decision configured_decision(const CommandEntry& entry, const wchar_t* arguments, const RunContext& context)
{
    wchar_t restored[command_text_capacity + 2];
    const wchar_t* value = entry.command;
    CommandForm form = command_from_py_ini;
    if (entry.dropped_quote != L'\0' && find_char(value, entry.dropped_quote) != nullptr) {
        format_text(restored, command_text_capacity + 2, entry.dropped_quote == L'"' ? L"\"%ls\"" : L"'%ls'", value);
        value = restored;
    } else if (entry.dropped_quote != L'\0') {
        form = command_from_quoted_py_ini;
    }
    NamedProgram program;
    find_named_program(value, form, context, &program);
    Decision decision = no_decision();
    decision.made = true;
    decision.origin = origin_py_ini;
    refuse_drive_relative(program);
    copy_text(decision.named, program_path_capacity, program.name);
    copy_text(decision.program, program_path_capacity, program.path);
    put_command(&decision, value, program);
    if (arguments != nullptr)
        copy_text_cut(decision.arguments, decision_text_capacity, arguments);
    copy_text_cut(decision.origin_source, program_path_capacity, entry.config_path);
    decision.origin_name = entry.name;
    return decision;
}

// A first line's command that is no configured one: its program by the full
// path found, or, for a bare name that the search did not find, the command
// as written with the program that the system's rule finds.
Decision written_decision(const wchar_t* shebang_text, const wchar_t* name, bool bare, const LineSource& source,
                          const RunContext& context)
{
    const wchar_t* command = bare ? shebang_text : name;
    NamedProgram program;
    find_named_program(command, command_from_first_line, context, &program);
    refuse_drive_relative(program);
    bool by_path = program.found && !bare;
    Decision decision = by_path ? found_program(program.path, skip_white_space(program.arguments)) : no_decision();
    if (!by_path) {
        decision.made = true;
        copy_text(decision.program, program_path_capacity, program.path);
        copy_text_cut(decision.command, decision_text_capacity, shebang_text);
        decision.command_arguments = program.found ? static_cast<size_t>(program.arguments - command) : 0;
    }
    decision.origin = source.made_up ? origin_made_up_line : origin_first_line;
    copy_text_cut(decision.origin_source, program_path_capacity,
                  source.made_up ? source.made_up_folder : context.script_path);
    copy_text(decision.named, program_path_capacity, source.made_up ? interpreter_file_name : program.name);
    return decision;
}

}  // namespace

Decision line_command_decision(wchar_t* shebang_text, const LineSource& source, const RunContext& context,
                               const CommandTable& commands)
{
    wchar_t* name = command_name(shebang_text);
    wchar_t* separator = name;
    while (*separator != L'\0' && *separator != L' ' && *separator != L'\t' && *separator != L'\r' &&
           *separator != L'\n')
        ++separator;
    bool bare = is_bare(name, static_cast<size_t>(separator - name));
    const wchar_t* arguments = *separator != L'\0' ? skip_white_space(separator + 1) : nullptr;

    // The first word alone is looked up: in the table, then along the search folders.
    wchar_t separator_char = *separator;
    *separator = L'\0';
    const CommandEntry* entry = configured_command(commands, name);
    wchar_t found[program_path_capacity];
    bool searched = entry == nullptr && bare && find_program(name, search_as_console, nullptr, context, found);
    *separator = separator_char;
    if (entry != nullptr)
        return configured_decision(*entry, arguments, context);
    if (searched)
        return found_program(found, arguments);
    return written_decision(shebang_text, name, bare, source, context);
}
