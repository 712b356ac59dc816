// SPDX-License-Identifier: MIT
// The entry routine, which the wide main of the runtime's start-up calls.
#pragma once

// One straight pass that ends in the child's exit code or a fatal error.
[[noreturn]] void launcher_main();
