// SPDX-License-Identifier: MIT
// The full form of a path, as the system would resolve it, without asking the
// system; and names compared as the file system compares them.

#include "resolve/full_path.h"

namespace {

// A path being written: every unit that does not fit clears fits.
struct PathWriter {
    wchar_t* text;
    size_t capacity;
    size_t length;
    size_t root;  // the units of the root, which ".." never takes away
    bool fits;
};

void put(PathWriter& writer, wchar_t c)
{
    if (writer.length + 1 < writer.capacity)
        writer.text[writer.length++] = c;
    else
        writer.fits = false;
}

size_t component_end(const wchar_t* path, size_t at, size_t length)
{
    while (at < length && !is_path_separator(path[at]))
        ++at;
    return at;
}

// Writes the root of a full path ("X:\" or "\\server\share") and sets at to
// where its folders begin; false, with nothing written, for any other path.
bool put_root(PathWriter& writer, const wchar_t* path, size_t length, size_t& at)
{
    if (length >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_path_separator(path[2])) {
        put(writer, path[0]);
        put(writer, L':');
        put(writer, L'\\');
        at = 3;
    } else if (length >= 3 && is_path_separator(path[0]) && is_path_separator(path[1]) && !is_path_separator(path[2])) {
        put(writer, L'\\');
        put(writer, L'\\');
        at = 2;
        for (int part = 0; part < 2 && at < length; ++part) {
            if (part == 1)
                put(writer, L'\\');
            size_t end = component_end(path, at, length);
            for (; at < end; ++at)
                put(writer, path[at]);
            while (at < length && is_path_separator(path[at]))
                ++at;
        }
    } else {
        return false;
    }
    writer.root = writer.length;
    return true;
}

// Writes the folders of path from at onwards behind what is written.
void put_components(PathWriter& writer, const wchar_t* path, size_t at, size_t length)
{
    while (at < length) {
        if (is_path_separator(path[at])) {
            ++at;
            continue;
        }
        size_t end = component_end(path, at, length);
        size_t count = end - at;
        if (count == 2 && path[at] == L'.' && path[at + 1] == L'.') {
            size_t cut = writer.length;
            while (cut > writer.root && writer.text[cut - 1] != L'\\')
                --cut;
            writer.length = cut > writer.root ? cut - 1 : writer.root;
        } else if (count != 1 || path[at] != L'.') {
            if (writer.length > 0 && writer.text[writer.length - 1] != L'\\')
                put(writer, L'\\');
            for (size_t i = at; i < end; ++i)
                put(writer, path[i]);
        }
        at = end;
    }
}

}  // namespace

size_t normalize_path(wchar_t* destination, size_t capacity, const wchar_t* path, size_t length, const wchar_t* base)
{
    if (capacity == 0)
        return 0;
    PathWriter writer = {destination, capacity, 0, 0, true};
    size_t at = 0;
    bool verbatim = length >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
                    path[3] == L'\\';
    if (verbatim) {
        for (size_t i = 0; i < length; ++i)
            put(writer, path[i]);
    } else if (length > 0 && !put_root(writer, path, length, at)) {
        bool drive_relative = length >= 2 && is_drive_letter(path[0]) && path[1] == L':';
        size_t base_length = base != nullptr ? text_length(base) : 0;
        size_t base_at = 0;
        if (base_length == 0 || !put_root(writer, base, base_length, base_at) ||
            (drive_relative && fold_ascii_case(base[0]) != fold_ascii_case(path[0]))) {
            destination[0] = L'\0';
            return 0;
        }
        // A leading '\' stands for the root of base alone.
        if (!is_path_separator(path[0]))
            put_components(writer, base, base_at, base_length);
        at = drive_relative ? 2 : 0;
    }
    if (!verbatim)
        put_components(writer, path, at, length);
    if (!writer.fits || writer.length == 0) {
        destination[0] = L'\0';
        return 0;
    }
    destination[writer.length] = L'\0';
    return writer.length;
}

bool same_file_name(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length)
{
    return a_length == b_length &&
           CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL;
}

bool is_bare(const wchar_t* name, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (is_path_separator(name[i]) || name[i] == L':')
            return false;
    return true;
}
