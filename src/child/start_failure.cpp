// SPDX-License-Identifier: MIT
// A start that failed names the command line, the system's reason, and, for
// a program that is not there, where its name came from and what mends it.

#include "child/start_failure.h"

namespace {

// Each name in the lines about a missing program, and the system's reason,
// is cut to this many characters, so that the lines and the reason always
// fit the message with room for the start of the command line.
constexpr size_t shown_name_capacity = 181;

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
void missing_program_lines(const Decision& decision, wchar_t* lines, size_t capacity)
{
    wchar_t named[shown_name_capacity];
    wchar_t source[shown_name_capacity];
    wchar_t command_name[shown_name_capacity];
    const wchar_t* named_shown = shortened(decision.named, named, shown_name_capacity);
    const wchar_t* source_shown = shortened(decision.origin_source, source, shown_name_capacity);
    const wchar_t* name_shown = shortened(decision.origin_name, command_name, shown_name_capacity);
    lines[0] = L'\0';
    switch (decision.origin) {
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

}  // namespace

void compose_start_failure(StartFailure* failure, const wchar_t* command_line, const wchar_t* reason, bool missing,
                           const Decision& decision)
{
    shortened(reason, failure->reason, failure_reason_capacity);
    if (missing)
        missing_program_lines(decision, failure->lines, start_failure_capacity);
    else
        failure->lines[0] = L'\0';
    size_t fixed = text_length(L"Unable to create process using '... (cut)': ") + text_length(failure->reason) +
                   text_length(failure->lines);
    size_t room = start_failure_capacity - 1 - fixed;
    failure->cut = !copy_text(failure->command_line, room + 1, command_line);
    if (failure->cut)
        put_units(failure->command_line, command_line, room);
}
