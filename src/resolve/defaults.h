// SPDX-License-Identifier: MIT
// The configured default versions: "py_" variables, then the [defaults]
// sections of the local and the global py.ini (README, "py.ini").
#pragma once

#include "core/run_context.h"

// The longest value kept, 1023 characters, and one unit more to tell a
// longer one cut to fit.
constexpr size_t default_value_capacity = 1025;

// The version text configured for "python" (major NUL) or "python" and a
// major version character, without the blanks and tabs at its ends, in
// value (of default_value_capacity); nullptr when none is, or when it is
// longer than 1023 characters.
const wchar_t* configured_default(wchar_t major, const RunContext& context, wchar_t* value);
