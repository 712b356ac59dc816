// SPDX-License-Identifier: MIT
// Reading the wrapped script's head: one binary read of at most 2048 bytes,
// the file closed again before anything is decided.

#include "script/script_head.h"

#include "core/diagnostics.h"

#include <stdio.h>

ScriptHead read_script_head(const wchar_t* script_path, unsigned char* bytes)
{
    FILE* script_file = _wfopen(script_path, L"rb");
    if (script_file == nullptr)
        return ScriptHead{nullptr, 0};
    // Unbuffered, the one read goes straight into bytes: no buffer of the
    // runtime's own, and nothing read beyond the 2048 bytes.
    (void)setvbuf(script_file, nullptr, _IONBF, 0);
    size_t bytes_read = fread(bytes, 1, script_head_capacity, script_file);
    trace(L"maybe_handle_shebang: read %zd bytes\n", bytes_read);
    (void)fclose(script_file);
    return ScriptHead{bytes, bytes_read};
}
