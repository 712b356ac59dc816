// SPDX-License-Identifier: MIT
// The decisions that every stage makes alike.

#include "core/decision.h"

Decision no_decision()
{
    Decision decision;
    decision.made = false;
    decision.origin = origin_launcher;
    // Only the first unit of each text is set; what follows a terminator stays uninitialised and
    // must not be read.
    decision.program[0] = decision.command[0] = decision.arguments[0] = L'\0';
    decision.named[0] = decision.origin_source[0] = L'\0';
    decision.command_arguments = 0;
    decision.origin_name = nullptr;
    return decision;
}

Decision found_program(const wchar_t* path, const wchar_t* arguments)
{
    Decision decision = no_decision();
    decision.made = true;
    size_t length = text_length(path);
    // The capacity counts the terminator, so length - 1 drops the closing quote: "abc" with its
    // quotes has length 5, and capacity 4 takes abc.
    if (length >= 2 && path[0] == L'"' && path[length - 1] == L'"')
        copy_text_cut(decision.program, length - 1 < program_path_capacity ? length - 1 : program_path_capacity,
                      path + 1);
    else
        copy_text(decision.program, program_path_capacity, path);
    copy_quoted_when_blank(decision.command, decision_text_capacity, decision.program);
    // The command is the program alone, so this offset is its end: a quoted 12-character path
    // gives 14.
    decision.command_arguments = text_length(decision.command);
    copy_text(decision.named, program_path_capacity, decision.program);
    if (arguments != nullptr)
        copy_text_cut(decision.arguments, decision_text_capacity, arguments);
    return decision;
}
