// SPDX-License-Identifier: MIT
// The launcher's version as one line of ASCII text in the program's data,
// between line ends of its own (README, "For packaging tools").

#ifndef LAUNCHER_VERSION
#error "LAUNCHER_VERSION is set by the build from the file VERSION"
#endif

// Referenced by nothing: kept by the attribute, and by the linker, which
// drops no data of the program's own objects.
[[gnu::used]] extern const char launcher_version_line[] = "\nlauncher " LAUNCHER_VERSION "\r\n";
