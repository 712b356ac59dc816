// SPDX-License-Identifier: MIT
// An activated environment names its folder by a full path ("C:\envs\tool",
// or "C:/envs/tool" from a POSIX shell); a relative one, or an interpreter
// path too long for a path buffer, is passed over like a missing one.

#include "resolve/virtual_env.h"

#include "core/diagnostics.h"
#include "core/environment.h"
#include "core/launcher_kind.h"
#include "resolve/full_path.h"

Decision virtual_environment_decision()
{
    const wchar_t* virtual_env = env_lookup(L"VIRTUAL_ENV");
    if (virtual_env == nullptr)
        return no_decision();
    trace(L"Checking for Python executable in virtual env '%ls'\n", virtual_env);
    wchar_t full_form[path_capacity];
    size_t length = text_length(virtual_env);
    if (length < path_capacity && normalize_path(full_form, path_capacity, virtual_env, length, nullptr) == 0) {
        trace(L"Virtual env '%ls' is not a full path\n", virtual_env);
        return no_decision();
    }
    // A value too long for the path buffer would be cut into the name of
    // some other file; such an environment has no usable interpreter.
    wchar_t interpreter[path_capacity];
    bool fits = format_text(interpreter, path_capacity, L"%ls\\Scripts\\%ls", virtual_env, interpreter_file_name) >= 0;
    if (fits && GetFileAttributesW(interpreter) != INVALID_FILE_ATTRIBUTES)
        return found_program(interpreter, nullptr);
    trace(L"Python executable %ls missing from virtual env\n", interpreter);
    return no_decision();
}
