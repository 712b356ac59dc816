// SPDX-License-Identifier: MIT
// The floor of the benchmark: the least that any program in the launcher's
// place must do. It starts the command line that follows its own program
// name with CreateProcessW, waits for it and exits with its exit code;
// nothing else. Built like the launcher (same compiler, flags, runtime
// start-up and wmain), so the difference between the two is the launcher's
// own work.
//
// FLOOR_SHELL32 builds the variants that also import shell32, as the
// launcher must for SHGetFolderPathW:
//   1  shell32 is imported (so loaded at start) but never called;
//   2  SHGetFolderPathW is also asked for the local application data
//      folder, as the launcher does on every run.
#include <windows.h>
#if FLOOR_SHELL32
#include <shlobj.h>
#endif

// The text after the program name and the blanks behind it, in place.
static wchar_t* arguments_of(wchar_t* command_line)
{
    wchar_t* c = command_line;
    if (*c == L'"') {
        ++c;
        while (*c && *c != L'"') ++c;
        if (*c) ++c;
    } else {
        while (*c && *c != L' ' && *c != L'\t') ++c;
    }
    while (*c == L' ' || *c == L'\t') ++c;
    return c;
}

extern "C" int wmain(int argc, wchar_t**)
{
#if FLOOR_SHELL32
    static wchar_t folder[MAX_PATH];
    // argc is never 0x7FFFFFFF: the call stays in the program (and shell32
    // among its imports) without being made in variant 1.
    if (FLOOR_SHELL32 == 2 || argc == 0x7FFFFFFF)
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
#else
    (void)argc;
#endif
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(nullptr, arguments_of(GetCommandLineW()), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child))
        return 101;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(child.hProcess, &exit_code);
    return static_cast<int>(exit_code);
}
