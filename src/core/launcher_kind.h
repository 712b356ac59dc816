// SPDX-License-Identifier: MIT
// The console and the windowed kind (README, "The windowed kind"), chosen at
// compile time by LAUNCHER_WINDOWED: everything that differs between them is
// a constant here, each text a pointer to its literal; the routines are shared.
#pragma once

#if defined(LAUNCHER_WINDOWED)
inline constexpr bool launcher_is_windowed = true;
inline constexpr const wchar_t* wrapped_script_suffix = L"-script.pyw";
// Wherever the launcher itself looks for an interpreter: below a registered
// install folder, in the virtual environment, above the script's folder and
// on the search path. Commands from a shebang line or py.ini run as written.
inline constexpr const wchar_t* interpreter_file_name = L"pythonw.exe";
// The InstallPath value in which an installer names its program.
inline constexpr const wchar_t* registered_program_value = L"WindowedExecutablePath";
inline constexpr const wchar_t* launcher_kind_trace = L"launcher executable: Windows\n";
inline constexpr bool fatal_error_shows_message_box = true;
// A GUI script started from a shortcut set to "Run: Minimized" or
// "Maximized" opens its window that way: the caller's show state is passed on.
inline constexpr bool child_keeps_show_state = true;
#else
inline constexpr bool launcher_is_windowed = false;
inline constexpr const wchar_t* wrapped_script_suffix = L"-script.py";
inline constexpr const wchar_t* interpreter_file_name = L"python.exe";
inline constexpr const wchar_t* registered_program_value = L"ExecutablePath";
inline constexpr const wchar_t* launcher_kind_trace = L"launcher executable: Console\n";
inline constexpr bool fatal_error_shows_message_box = false;
inline constexpr bool child_keeps_show_state = false;
#endif
