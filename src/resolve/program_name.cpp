// SPDX-License-Identifier: MIT
// The program that a command run as written names, found by the launcher
// itself so that the system never guesses at a blank or looks in the current
// directory (README, "Which program runs").

#include "resolve/program_name.h"

#include "core/diagnostics.h"
#include "resolve/full_path.h"
#include "resolve/search_path.h"

namespace {

bool has_drive(const wchar_t* text)
{
    return is_drive_letter(text[0]) && text[1] == L':';
}

// The end of the word that begins at text: the first blank or tab, or the end.
const wchar_t* word_end(const wchar_t* text)
{
    while (*text != L'\0' && !is_blank_or_tab(*text))
        ++text;
    return text;
}

const wchar_t* skip_blanks(const wchar_t* text)
{
    while (is_blank_or_tab(*text))
        ++text;
    return text;
}

// Whether the length units of text end in the extension of a program the
// system starts: ".exe", ".com", ".bat" or ".cmd".
bool ends_in_program_extension(const wchar_t* text, size_t length)
{
    constexpr const wchar_t* program_extensions[] = {L".exe", L".com", L".bat", L".cmd", nullptr};
    for (const wchar_t* const* extension = program_extensions; *extension != nullptr; ++extension)
        if (length >= 4 && units_equal_ignoring_case(text + length - 4, *extension, 4))
            return true;
    return false;
}

// Whether the word at text continues a path cut at the blank before it:
// "Files\Tool\tool.exe" does; "-E", "--flag", "C:\data\in.txt" and
// "\share\x" do not.
bool goes_on_with_path(const wchar_t* word)
{
    const wchar_t* end = word_end(word);
    if (has_drive(word) || is_path_separator(word[0]))
        return false;
    for (const wchar_t* c = word; c < end; ++c)
        if (is_path_separator(*c))
            return true;
    return false;
}

// The first length units of text as a program's name, looked for as the
// system takes one; false when there is none (or the name does not fit).
bool find_name(const wchar_t* text, size_t length, const RunContext& context, wchar_t* path)
{
    wchar_t name[program_path_capacity];
    if (length == 0 || length >= program_path_capacity)
        return false;
    put_units(name, text, length);
    return find_program(name, search_as_program, nullptr, context, path);
}

bool holds_blank(const wchar_t* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] == L' ')
            return true;
    return false;
}

void found_at(const wchar_t* command, size_t length, NamedProgram* program)
{
    program->found = true;
    program->name_length = length;
    program->quote = holds_blank(command, length);
    program->arguments = skip_blanks(command + length);
}

// The cuts of a command whose first word (first_length units) has a folder
// part, longest first: the text up to its first tab, then the text before
// each run of blanks in it that counts.
void find_cut_program(const wchar_t* command, size_t first_length, CommandForm form, const RunContext& context,
                      NamedProgram* program)
{
    size_t region = 0;
    while (command[region] != L'\0' && command[region] != L'\t')
        ++region;
    // A value that came in quotes names one program: all of it, unless it was cut.
    size_t message_length = form == command_from_quoted_py_ini ? region : first_length;
    for (size_t cut = region; cut >= first_length && cut > 0; --cut) {
        if (cut < region && (command[cut] != L' ' || command[cut - 1] == L' '))
            continue;
        bool after_extension = ends_in_program_extension(command, cut);
        bool counts = cut == region || after_extension ||
                      (form != command_from_quoted_py_ini && !goes_on_with_path(skip_blanks(command + cut)));
        if (!counts)
            continue;
        if (message_length == first_length && after_extension)
            message_length = cut;
        if (is_drive_relative(command, cut))
            continue;  // a ':' further on: no file's name
        if (find_name(command, cut, context, program->path)) {
            found_at(command, cut, program);
            return;
        }
    }
    program->name_length = message_length;
}

// The name that a trace line or a message gives: the units of the command
// that name the program, without its quotes (cut to what a path holds).
void copy_name(const wchar_t* command, NamedProgram* program)
{
    bool quoted = command[0] == L'"';
    size_t start = quoted ? 1 : 0;
    size_t length = program->name_length - start;
    if (quoted && length > 0 && command[program->name_length - 1] == L'"')
        --length;
    if (length >= program_path_capacity)
        length = program_path_capacity - 1;
    put_units(program->name, command + start, length);
}

}  // namespace

bool is_drive_relative(const wchar_t* name, size_t length)
{
    if (length >= 4 && is_path_separator(name[0]) && is_path_separator(name[1]) &&
        (name[2] == L'?' || name[2] == L'.') && is_path_separator(name[3]))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (name[i] == L':' && !(i == 1 && is_drive_letter(name[0]) && length > 2 && is_path_separator(name[2])))
            return true;
    return false;
}

namespace {

// A name in double quotes: the text up to the closing quote (or the end), as it stands.
void find_quoted_program(const wchar_t* command, const RunContext& context, NamedProgram* program)
{
    size_t command_length = text_length(command);
    const wchar_t* close = find_char(command + 1, L'"');
    size_t inner_length = close != nullptr ? static_cast<size_t>(close - command - 1) : command_length - 1;
    program->name_length = close != nullptr ? inner_length + 2 : command_length;
    program->arguments = skip_blanks(command + program->name_length);
    program->drive_relative = is_drive_relative(command + 1, inner_length);
    program->found = !program->drive_relative && find_name(command + 1, inner_length, context, program->path);
}

// A name out of quotes: its first word, bare or a path that may be cut at a blank.
void find_unquoted_program(const wchar_t* command, CommandForm form, const RunContext& context,
                           NamedProgram* program)
{
    size_t command_length = text_length(command);
    size_t first_length = static_cast<size_t>(word_end(command) - command);
    bool bare = is_bare(command, first_length);
    program->name_length = first_length;
    program->arguments = skip_blanks(command + first_length);
    if (is_drive_relative(command, first_length)) {
        program->drive_relative = true;
    } else if (bare && form != command_from_first_line && first_length < command_length &&
               find_name(command, command_length, context, program->path)) {
        // A value that names a program as a whole is that program's path.
        found_at(command, command_length, program);
    } else if (bare) {
        // Out of quotes, "my tool.exe" reads as one program's name, never as my.exe.
        if (form == command_from_quoted_py_ini && ends_in_program_extension(command, command_length))
            program->name_length = command_length;
        else
            program->found = find_name(command, first_length, context, program->path);
    } else {
        find_cut_program(command, first_length, form, context, program);
    }
}

}  // namespace

void find_named_program(const wchar_t* command, CommandForm form, const RunContext& context, NamedProgram* program)
{
    program->found = false;
    program->drive_relative = false;
    program->quote = false;
    program->path[0] = L'\0';
    if (command[0] == L'"')
        find_quoted_program(command, context, program);
    else
        find_unquoted_program(command, form, context, program);

    copy_name(command, program);
    if (program->found)
        trace(L"run_child: program '%ls' is '%ls'\n", program->name, program->path);
    else if (!program->drive_relative)
        trace(L"run_child: program '%ls' not found\n", program->name);
}
