// SPDX-License-Identifier: MIT
// Trace lines and the fatal message, on standard error: UTF-16 to a console,
// UTF-8 to a file or pipe (README, "Exit codes" and "Reading a trace").

#include "core/diagnostics.h"

#include "core/environment.h"
#include "core/launcher_kind.h"
#include "core/text.h"

#include <io.h>
#include <stdlib.h>

FILE* trace_stream = nullptr;

// The first trace line: the x64 build says 64bit; the x86 and ARM64 builds
// say 32bit, as every build did before there was an x64 one.
#if defined(__x86_64__) || defined(_M_X64)
constexpr const wchar_t* launcher_build_trace = L"launcher build: 64bit\n";
#else
constexpr const wchar_t* launcher_build_trace = L"launcher build: 32bit\n";
#endif

// ---- writing text to a stream

void write_stream_text(FILE* stream, const wchar_t* text)
{
    size_t length = text_length(text);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD console_mode;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &console_mode)) {
        DWORD written;
        WriteConsoleW(handle, text, static_cast<DWORD>(length), &written, nullptr);
        return;
    }

    constexpr size_t chunk_units = 4096;
    char bytes[chunk_units * 3];
    while (length > 0) {
        size_t count = length < chunk_units ? length : chunk_units;
        // Never split a surrogate pair between two conversions.
        if (count < length && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
            --count;
        int byte_count = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), bytes,
                                             static_cast<int>(sizeof bytes), nullptr, nullptr);
        if (byte_count > 0)
            (void)fwrite(bytes, 1, static_cast<size_t>(byte_count), stream);  // a lost trace line is no failure
        text += count;
        length -= count;
    }
}

// ---- the trace

constexpr size_t trace_line_capacity = 65536;
static wchar_t trace_line[trace_line_capacity];

void trace(const wchar_t* format, ...)
{
    if (trace_stream == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    format_text_list(trace_line, trace_line_capacity, format, arguments);
    va_end(arguments);
    write_stream_text(trace_stream, trace_line);
}

void enable_trace()
{
    (void)setvbuf(stderr, nullptr, _IONBF, 0);
    // A long value comes back in a heap block, held like every other until the process ends.
    static const wchar_t* debug = nullptr;
    debug = env_lookup(L"PYLAUNCH_DEBUG");
    if (debug != nullptr && debug[0] != L'\0')
        trace_stream = stderr;
    // Fixed text: tools that read the trace look for exactly these two lines.
    trace(launcher_build_trace);
    trace(launcher_kind_trace);
}

// ---- the fatal message

constexpr size_t fatal_message_capacity = 1024;

// The windowed kind may have been started from Explorer or a shortcut, with
// no standard error for the message: it also shows it in a box titled with
// the launcher's file name ("tool.exe"), so that the user sees which command
// failed; before the launcher knows its own path, the system's default.
static const wchar_t* fatal_box_title = nullptr;

void name_fatal_box(const wchar_t* launcher_path)
{
    const wchar_t* last_backslash = find_last_char(launcher_path, L'\\');
    fatal_box_title = last_backslash != nullptr ? last_backslash + 1 : launcher_path;
}

// Does nothing in the console kind, which then imports no USER32.
static void show_message_box(const wchar_t* message)
{
    if constexpr (fatal_error_shows_message_box)
        MessageBoxW(nullptr, message, fatal_box_title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void fatal_error(int code, const wchar_t* format, ...)
{
    wchar_t message[fatal_message_capacity];
    va_list arguments;
    va_start(arguments, format);
    format_text_list(message, fatal_message_capacity, format, arguments);
    va_end(arguments);
    write_stream_text(stderr, message);
    write_stream_text(stderr, L"\n");
    show_message_box(message);
    exit(code);
}

// A system failure must not read as success to the caller: it ends with the
// code of the launcher-name failures, the only kind that reports one. A text
// too long for the message is cut before the system's text would begin.
void fatal_system_error(const wchar_t* text)
{
    DWORD error = GetLastError();
    wchar_t system_text[fatal_message_capacity];
    fatal_error(exit_launcher_name, L"%ls: %ls", text, system_error_text(error, system_text, fatal_message_capacity));
}

// ---- the system's text for an error

const wchar_t* system_error_text(DWORD error, wchar_t* text, size_t capacity)
{
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  LANG_USER_DEFAULT, text, static_cast<DWORD>(capacity), nullptr);
    while (length > 0 && is_white_space(text[length - 1]))
        --length;
    if (length == 0) {
        format_text(text, capacity, L"system error %u", static_cast<unsigned>(error));
        return text;
    }
    text[length] = L'\0';
    return text;
}
