// SPDX-License-Identifier: MIT
// The child's command line: the decision's command and arguments and the
// script's command line as they stand, or, for a batch file, the command
// line that runs it through cmd.exe (README, "Batch files").
#pragma once

#include "core/decision.h"

// cmd.exe reads at most this many characters of a command line.
constexpr size_t batch_command_line_limit = 8191;

// Whether a program is a batch file, which CreateProcessW would start
// through cmd.exe: its name ends in ".bat" or ".cmd", in any letter case.
bool is_batch_file(const wchar_t* program);

// The next argument of text by the rules of the C runtime (UCRT): after any
// blanks and tabs, up to the first blank or tab outside double quotes;
// 2n backslashes and a quote give n backslashes and open or close a quoted
// stretch, 2n + 1 backslashes and a quote give n backslashes and a quote, ""
// inside a quoted stretch gives a quote, other backslashes stand as they
// are. The argument goes into argument (room for text_length(text) units
// and a terminator, which it never needs more than); returns where text
// goes on after it, or nullptr when nothing but blanks and tabs is left.
const wchar_t* next_argument(const wchar_t* text, wchar_t* argument);

// One part of what a batch file is given: a text of arguments to split as
// the C runtime splits them, or one path, which is always quoted.
struct BatchPart {
    const wchar_t* text;  // nullptr: no part
    bool is_path;
};

// The outcome of composing a batch file's command line.
enum BatchRefusal {
    batch_accepted,
    batch_line_break,  // an argument holds a CR or LF, where cmd.exe would end the command
    batch_too_long,    // longer than batch_command_line_limit
};

// The command line that starts the batch file through cmd_path:
//   cmd_path /d /e:on /v:off /s /c ""batch" arguments..."
// AutoRun commands off, command extensions on, delayed expansion off, and
// every argument of parts in turn, split and quoted so that cmd.exe acts on
// none of them and hands the batch file what the caller meant: an argument
// that holds nothing cmd.exe acts on as it came, any other in double quotes,
// a quote inside it doubled (and the backslashes before it doubled), every
// '%' written as "%%cd:~,%", which the expansion of the dynamic variable CD
// with an empty range turns into a lone '%'. Returns the length; the text
// goes into command_line only when it fits capacity (command_line may be
// nullptr with capacity 0, to measure). scratch holds room for the longest
// text of parts and a terminator.
size_t compose_batch_command_line(wchar_t* command_line, size_t capacity, const wchar_t* cmd_path,
                                  const wchar_t* batch_path, const BatchPart* parts, size_t part_count,
                                  wchar_t* scratch, BatchRefusal* refusal);

// The command, the first line's arguments (when there are any) and
// command_line, each after a blank (none before an empty command_line
// without arguments), into line when it fits capacity; returns the length.
size_t compose_plain_command_line(wchar_t* line, size_t capacity, const Decision& decision,
                                  const wchar_t* command_line);
