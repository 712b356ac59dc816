// SPDX-License-Identifier: MIT
// Wide text helpers: the only way text moves between the launcher's buffers.
// Every text is UTF-16 and NUL-terminated, a capacity counts the terminator,
// and each bounded routine says below what happens when the text does not fit.
#pragma once

#include "core/platform.h"

#include <stdarg.h>

// MAX_PATH: the capacity of every path buffer, terminator included.
constexpr size_t path_capacity = 260;

// Blank, tab, line feed, vertical tab, form feed, carriage return; nothing else.
constexpr bool is_white_space(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Blank or tab: what separates the words of a first line, ends an unquoted
// program name, and is no part of a configured version at its ends.
constexpr bool is_blank_or_tab(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

constexpr bool is_path_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

constexpr bool is_drive_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

constexpr bool is_digit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

constexpr wchar_t fold_ascii_case(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

size_t text_length(const wchar_t* text);
const wchar_t* find_char(const wchar_t* text, wchar_t c);       // first c, or nullptr
const wchar_t* find_last_char(const wchar_t* text, wchar_t c);  // last c, or nullptr
const wchar_t* find_text(const wchar_t* text, const wchar_t* part);  // first occurrence, or nullptr
bool texts_equal(const wchar_t* a, const wchar_t* b);
bool starts_with(const wchar_t* text, const wchar_t* prefix);
// Whether text begins with the words of prefix, a blank in the prefix
// standing for a blank or a tab in the text (either separates the words of
// a shebang line), ASCII letter case ignored when ignoring_case.
bool starts_with_words(const wchar_t* text, const wchar_t* prefix, bool ignoring_case);
// count units of a and of b, ASCII letters folded, compared in order up to
// the first that differs: a text a that ends sooner, where b does not, is
// read no further than its end.
bool units_equal_ignoring_case(const wchar_t* a, const wchar_t* b, size_t count);
const wchar_t* skip_white_space(const wchar_t* text);

// Fails (false, destination empty) when source and terminator need more than capacity.
bool copy_text(wchar_t* destination, size_t capacity, const wchar_t* source);
// Fails (false, destination empty) when the joined text does not fit.
bool append_text(wchar_t* destination, size_t capacity, const wchar_t* source);
// Cut to capacity - 1 characters; true when nothing was cut.
bool copy_text_cut(wchar_t* destination, size_t capacity, const wchar_t* source);
bool append_text_cut(wchar_t* destination, size_t capacity, const wchar_t* source);
// Puts count units of source and a terminator at destination, for a caller
// that has measured the whole text against its buffer; returns the
// terminator's place, where the next part goes.
wchar_t* put_units(wchar_t* destination, const wchar_t* source, size_t count);

// The path as it heads a command line: in double quotes when it holds a
// blank, so that its end is unambiguous. Fails (false, destination empty)
// when that form does not fit; a path is never cut.
bool copy_quoted_when_blank(wchar_t* destination, size_t capacity, const wchar_t* path);

// printf-style wide formatting with the launcher's conventions: %ls and %s take
// a wide string (a null one prints "(null)"), %d a signed and %u an unsigned
// 32-bit integer, %X an unsigned one in upper-case hexadecimal, %zd a size,
// %% a percent sign. The text is cut to capacity - 1 characters. Returns the
// number of characters written, or -1 when it had to cut.
int format_text(wchar_t* destination, size_t capacity, const wchar_t* format, ...);
int format_text_list(wchar_t* destination, size_t capacity, const wchar_t* format, va_list arguments);
