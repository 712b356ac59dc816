// SPDX-License-Identifier: MIT
// Registered interpreters: the table, its order and the choice among them.
#pragma once

#include "core/decision.h"
#include "core/run_context.h"

#include <stdint.h>

constexpr int interpreter_table_capacity = 100;
// The registry's longest key name, 255 characters, and its terminator.
constexpr size_t version_text_capacity = 256;
// A number of more digits does not read as a version number.
constexpr uint32_t largest_version_number = 999999999;

// The ARM64 launcher takes a version key tagged "-arm64" before the others
// of the same version and bitness.
#if defined(__aarch64__) || defined(_M_ARM64)
constexpr bool native_arm64_build = true;
#else
constexpr bool native_arm64_build = false;
#endif

// A version key's name read as major "." minor, then a build tag, then a
// platform: a trailing "-32", "-64" or "-arm64". "3.13t-32" is 3, 13, the
// build tag "t" and the platform "-32"; "3.12-arm64" is 3, 12 and the
// platform "-arm64"; "3" has no minor; "_d3.7" and "3.1234567890" are not
// numbered.
struct VersionParts {
    bool numbered;    // starts with digits whose number is at most largest_version_number
    bool has_minor;   // "." and digits follow the major
    uint32_t major;
    uint32_t minor;   // 0 without one
    size_t tag_start;       // where the build tag begins
    size_t platform_start;  // where the platform begins; the text's length when it has none
};

struct InterpreterRecord {
    wchar_t version_text[version_text_capacity];  // the registry key's whole name
    VersionParts version;                         // read from version_text once
    int bitness;                                  // 32 or 64
    wchar_t executable_path[path_capacity];       // in double quotes when it holds a blank
};

// Filled by the registry scan on the first request, sorted newest first.
struct InterpreterTable {
    InterpreterRecord records[interpreter_table_capacity];
    int count;
};

// The first length units of text as a version; a name that is not numbered
// gets only numbered false.
VersionParts parse_version(const wchar_t* text, size_t length);
// Sets the record's version_text to the key's name and reads its parts.
// False when the name does not fit version_text_capacity: the text is then empty.
bool set_record_version(InterpreterRecord* record, const wchar_t* key_name);

// Negative when a goes before b in the table: numbered names first, major
// and minor higher first, 64-bit first, no build tag first, then the
// platform "-arm64" first when arm64_first; names that are not numbered by
// their text, higher first.
int order_interpreters(const InterpreterRecord* a, const InterpreterRecord* b, bool arm64_first);
// Sorts the filled records by order_interpreters; records that compare
// equal keep the order in which they were found.
void sort_interpreters(InterpreterTable* table, bool arm64_first);

// A record of the table for the wanted version text ("" for the default),
// the table scanned first when it is empty; or nullptr. A major version
// alone, and the default, are asked of the configured defaults first.
const InterpreterRecord* choose_interpreter(InterpreterTable* table, const wchar_t* wanted_version,
                                            bool prefer_major_2, const RunContext& context);
// The first record of the table that matches the wanted text, or nullptr.
const InterpreterRecord* match_interpreter(const InterpreterTable& table, const wchar_t* wanted);

// The default registered interpreter; with none, the run ends with 103.
Decision default_interpreter_decision(InterpreterTable* table, const RunContext& context);
