// SPDX-License-Identifier: MIT
// The active virtual environment: %VIRTUAL_ENV%\Scripts\python.exe
// (pythonw.exe for the windowed kind), asked when the script names nothing.
#pragma once

#include "core/decision.h"


// Its interpreter, or no decision when VIRTUAL_ENV is unset, names no
// folder by a full path, or has no interpreter there.
Decision virtual_environment_decision();
