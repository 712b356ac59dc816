// SPDX-License-Identifier: MIT
// The line made up for a first line that is no shebang: "#!" and python.exe
// (pythonw.exe) in the parent of the script's folder, quoted when it holds a blank.

#include "script/made_up_line.h"

#include "core/diagnostics.h"
#include "core/launcher_kind.h"

namespace {

constexpr size_t drive_capacity = 3;
constexpr size_t directory_capacity = 256;
constexpr size_t file_name_capacity = 256;
constexpr size_t extension_capacity = 256;

struct SplitPath {
    wchar_t drive[drive_capacity];          // "C:" or empty
    wchar_t directory[directory_capacity];  // through the last '\', or empty
    wchar_t file_name[file_name_capacity];
    wchar_t extension[extension_capacity];  // from the file name's last '.', or empty
};

// Copies count characters of text into a buffer; false when they do not fit.
bool copy_part(wchar_t* destination, size_t capacity, const wchar_t* text, size_t count)
{
    if (count >= capacity)
        return false;
    for (size_t i = 0; i < count; ++i)
        destination[i] = text[i];
    destination[count] = L'\0';
    return true;
}

// Splits a path whose separators are all '\'. Fails when a part does not
// fit its buffer; every part is then empty.
bool split_path(const wchar_t* path, SplitPath& parts)
{
    const wchar_t* rest = path;
    size_t drive_length = (path[0] != L'\0' && path[1] == L':') ? 2 : 0;
    bool fits = copy_part(parts.drive, drive_capacity, rest, drive_length);
    rest += drive_length;

    const wchar_t* last_separator = find_last_char(rest, L'\\');
    const wchar_t* name = last_separator != nullptr ? last_separator + 1 : rest;
    fits = fits && copy_part(parts.directory, directory_capacity, rest, static_cast<size_t>(name - rest));

    const wchar_t* dot = find_last_char(name, L'.');
    size_t name_length = text_length(name);
    size_t stem_length = dot != nullptr ? static_cast<size_t>(dot - name) : name_length;
    fits = fits && copy_part(parts.file_name, file_name_capacity, name, stem_length);
    fits = fits && copy_part(parts.extension, extension_capacity, name + stem_length, name_length - stem_length);

    if (!fits) {
        parts.drive[0] = parts.directory[0] = parts.file_name[0] = parts.extension[0] = L'\0';
        return false;
    }
    return true;
}

// Drops the last folder from a directory that ends in '\': "\envs\tool\Scripts\"
// becomes "\envs\tool\", "\" stays, "Scripts\" becomes empty, and a
// directory ending in "\\" is left as it is.
void remove_last_folder(wchar_t* directory)
{
    size_t length = text_length(directory);
    if (length < 2 || directory[length - 2] == L'\\')
        return;
    size_t end = length - 1;
    while (end > 0 && directory[end - 1] != L'\\')
        --end;
    directory[end] = L'\0';
}

}  // namespace

bool invent_shebang(const wchar_t* script_path, MadeUpLine* made_up)
{
    size_t length = text_length(script_path);
    if (length == 0 || length >= made_up_line_capacity)
        return false;
    copy_text(made_up->line, made_up_line_capacity, script_path);
    for (wchar_t* c = made_up->line; *c != L'\0'; ++c)
        if (*c == L'/')
            *c = L'\\';

    SplitPath parts;
    // A part longer than its buffer cannot come from a script path of at
    // most 259 characters; rather than guess at an interpreter, make none up.
    if (!split_path(made_up->line, parts)) {
        made_up->line[0] = L'\0';
        return false;
    }
    remove_last_folder(parts.directory);
    // The folder looked in, for a message when it holds no interpreter: no
    // final '\' but a drive's root's.
    format_text(made_up->folder, made_up_line_capacity, L"%s%s", parts.drive, parts.directory);
    size_t folder_length = text_length(made_up->folder);
    if (folder_length > 1 && made_up->folder[folder_length - 1] == L'\\' && made_up->folder[folder_length - 2] != L':')
        made_up->folder[folder_length - 1] = L'\0';

    bool blank = find_char(parts.drive, L' ') != nullptr || find_char(parts.directory, L' ') != nullptr;
    const wchar_t* format = blank ? L"#!\"%s%s%s\"" : L"#!%s%s%s";
    format_text(made_up->line, made_up_line_capacity, format, parts.drive, parts.directory, interpreter_file_name);
    trace(L"invented shebang: %s\n", made_up->line);
    return true;
}

