// SPDX-License-Identifier: MIT
// The full form of a path, and names compared as the file system compares them.
#pragma once

#include "core/text.h"

// The full form of the first length units of path, terminated, into
// destination: '/' read as '\', runs of '\' as one, "." dropped and ".."
// taking away the folder before it (never the root), no final '\' but a
// drive's root ("C:\"). A path without a drive and a leading '\' lies below
// base, one with a leading '\' alone on base's drive (or share), "X:rest"
// below base when base lies on drive X. A "\\?\" or "\\.\" path is taken as
// it stands. Returns the length, or 0 (destination empty) when it, or a
// folder on the way to it, does not fit capacity, when it is empty, or when
// it needs a base that is not there (nullptr, empty, not a full path, or on
// another drive than "X:rest").
size_t normalize_path(wchar_t* destination, size_t capacity, const wchar_t* path, size_t length, const wchar_t* base);

// Whether two names are the same to the file system, which ignores letter
// case as the system's own case table folds it (not only for ASCII).
bool same_file_name(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

// Whether the first length units of name hold no '\', '/' or ':', so that
// they name neither a folder nor a drive nor a stream of a file.
bool is_bare(const wchar_t* name, size_t length);
