// Registered interpreters: the table, its order and the choice among them.
#pragma once

#include "core/text.h"

constexpr int interpreter_table_capacity = 100;

struct InterpreterRecord {
    wchar_t version_text[4];                // first three characters of the registry key's name
    int bitness;                            // 32 or 64
    wchar_t executable_path[path_capacity];  // in double quotes when it holds a blank
};

extern InterpreterRecord interpreter_table[interpreter_table_capacity];
extern int interpreter_count;

// A record of the table for the wanted version text ("" for the default), or nullptr.
const InterpreterRecord* choose_interpreter(const wchar_t* wanted_version, bool prefer_major_2);
const InterpreterRecord* match_interpreter(const wchar_t* wanted);
int order_interpreters(const void* a, const void* b);

// Fills and sorts interpreter_table from the registry (resolve/registry.cpp).
void scan_registry();
