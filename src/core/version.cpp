// SPDX-License-Identifier: MIT
// The launcher's version, as one line of plain ASCII text in the program's
// data: "launcher 1.0.0", between line ends of its own, so that `strings`
// lists it and `findstr /b /c:"launcher " tool.exe` prints that line alone.
// VERSION at the root of the tree holds the number; the build hands it in as
// LAUNCHER_VERSION. It is no resource (the manifest stays the only one), and
// the trace does not show it.

#ifndef LAUNCHER_VERSION
#error "LAUNCHER_VERSION is set by the build from the file VERSION"
#endif

// Referenced by nothing: kept by the attribute, and by the linker, which
// drops no data of the program's own objects.
[[gnu::used]] extern const char launcher_version_line[] = "\nlauncher " LAUNCHER_VERSION "\r\n";
