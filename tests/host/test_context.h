// SPDX-License-Identifier: MIT
// A run's context for the host cases, settled from the fake system as the
// entry routine settles it: the search folders and extensions through the
// launcher's own readers, each held until the context is closed.
#pragma once

#include "core/run_context.h"
#include "resolve/search_path.h"

#include <stdlib.h>

struct TestContext {
    RunContext context;
    wchar_t script_folder[path_capacity];
};

// script_path (at most 259 characters) is also the launcher's path, as for a
// one-file command: both give the first search folder. Read the fake system
// (PATH, PATHEXT, the current directory) when it is set up.
inline void open_test_context(TestContext* test, const wchar_t* script_path, const wchar_t* local_appdata = L"")
{
    test->context = RunContext{};
    copy_text(test->script_folder, path_capacity, script_path);
    wchar_t* last_separator = const_cast<wchar_t*>(find_last_char(test->script_folder, L'\\'));
    *(last_separator != nullptr ? last_separator + 1 : test->script_folder) = 0;
    RunContext& context = test->context;
    context.launcher_path = script_path;
    context.script_path = script_path;
    context.script_folder = test->script_folder;
    context.local_appdata = local_appdata;
    context.local_config = L"";
    context.global_config = L"";
    context.arguments = L"";
    context.command_line = script_path;
    context.search_folders = read_search_folders(script_path);
    context.search_extensions = read_search_extensions();
}

inline void close_test_context(TestContext* test)
{
    free(const_cast<wchar_t*>(test->context.search_folders));
    free(const_cast<wchar_t*>(test->context.search_extensions));
    test->context = RunContext{};
}
