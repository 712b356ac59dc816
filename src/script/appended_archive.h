// SPDX-License-Identifier: MIT
// One-file commands: the launcher's bytes, then the script's head line, then
// a zip archive that holds the script as __main__.py, all in one file that
// the interpreter runs as a script of its own.
#pragma once

#include "script/script_head.h"

// The bytes that follow the launcher's image in its file, apart from a
// certificate table: file offsets, end not included.
struct AppendedData {
    uint64_t start;
    uint64_t end;
};

// What the reading of the appended data found: the head line's first bytes
// as a script head, and where the archive lies in the file.
struct ArchiveHead {
    unsigned char bytes[script_head_capacity];
    size_t length;           // at most 2048: the whole line, its line end included, once it is accepted
    uint64_t head_start;     // the appended data's start, or past a certificate table there
    uint64_t archive_start;  // the first entry's local header
    uint64_t end_record;
};

// From the image's own headers (headers_size bytes readable) and the file's
// size: false when nothing but the image follows, or a certificate table.
// Headers that cannot be read give false too.
bool find_appended_data(const unsigned char* headers, size_t headers_size, uint64_t file_size,
                        AppendedData* data);

// Reads the archive's end record, its first entry and the head line through
// read_launcher_file. nullptr when they make a one-file command (head filled
// in); otherwise what is wrong, as a few words for the fatal message.
const wchar_t* read_archive_head(const AppendedData& data, ArchiveHead* head);

// The caller's side: up to length bytes of the launcher's file from offset
// into buffer; returns how many it read (fewer at the end of the file or on
// an error).
size_t read_launcher_file(uint64_t offset, unsigned char* buffer, size_t length);

// Windows: whether the launcher's own file carries an archive, as the two
// routines above decide, its head line then in archive_head; false when
// nothing is appended. Damaged appended data ends the run with exit code
// 105, naming the file.
bool find_appended_archive(const wchar_t* launcher_path, ArchiveHead* archive_head);
