#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a built launcher executable against what the program must be.

    check_pe.py x86|x64|arm64|gui-x86|gui-x64|gui-arm64 FILE VERSION_FILE

The gui- builds are the windowed launchers. Reads the PE file itself (no
third-party modules) and checks:
  - the machine type (0x14C for x86, 0x8664 for x64, 0xAA64 for ARM64), an executable image
    and not a DLL, no COFF symbol table (the release build is stripped);
  - the console subsystem, or the Windows (GUI) one for a windowed launcher;
  - the imported DLLs are exactly KERNEL32, ADVAPI32, SHELL32 and msvcrt
    (names compared ignoring case), and USER32 besides for a windowed
    launcher (its message box is imported, never loaded at run time), with
    no delay-load imports, and from each exactly the functions of IMPORTS (by
    name; none by ordinal), so that a call of LoadLibraryA or GetProcAddress,
    which would load code at run time, cannot slip in with the toolchain's
    start-up code;
  - no .eh_frame section (DWARF unwind tables that nothing reads);
  - the only resource is one RT_MANIFEST with the program manifest's
    identifier 1, whose XML requests the execution level "asInvoker" and
    declares Windows Vista, 7, 8, 8.1 and 10 by their supportedOS GUIDs;
  - the version of VERSION_FILE (the tree's VERSION) as plain text, the one
    line "launcher X.Y.Z" between line ends of its own, and no other version.
Prints one line per fault and exits 1 when there is any, 0 otherwise.
"""

import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

MACHINES = {"x86": 0x014C, "x64": 0x8664, "arm64": 0xAA64}
BUILDS = ("x86", "x64", "arm64", "gui-x86", "gui-x64", "gui-arm64")
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_DLL = 0x2000
RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
DIRECTORY_IMPORT, DIRECTORY_RESOURCE, DIRECTORY_DELAY_IMPORT = 1, 2, 13

CONSOLE_DLLS = {"kernel32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}
WINDOWED_DLLS = CONSOLE_DLLS | {"user32.dll"}

# The launcher's own calls and those of the runtime's start-up code, which
# differ between the runtimes only in msvcrt's data exports and the SEH
# handler of the 64-bit ones; only the x86 launcher asks about WOW64.
_KERNEL32 = {
    "AssignProcessToJobObject", "CloseHandle", "CompareStringOrdinal", "CreateJobObjectW", "CreateProcessW",
    "DeleteCriticalSection", "DuplicateHandle", "EnterCriticalSection", "FormatMessageW", "GetBinaryTypeW",
    "GetCommandLineW", "GetConsoleMode", "GetCurrentDirectoryW", "GetCurrentProcess", "GetEnvironmentVariableW",
    "GetExitCodeProcess", "GetFileAttributesW", "GetLastError", "GetModuleFileNameW", "GetPrivateProfileSectionW",
    "GetPrivateProfileStringW", "GetStartupInfoW", "GetStdHandle",
    "GetSystemDirectoryW", "GetWindowsDirectoryW", "InitializeCriticalSection", "LeaveCriticalSection",
    "MultiByteToWideChar", "QueryInformationJobObject", "ResumeThread", "SetConsoleCtrlHandler",
    "SetEnvironmentVariableW", "SetInformationJobObject", "SetUnhandledExceptionFilter", "Sleep",
    "TerminateProcess", "TlsGetValue", "VirtualProtect", "VirtualQuery", "WaitForSingleObjectEx",
    "WideCharToMultiByte", "WriteConsoleW",
}
_ADVAPI32 = {"RegCloseKey", "RegEnumKeyW", "RegOpenKeyExW", "RegQueryValueExW"}
_SHELL32 = {"SHGetFolderPathW"}
_MSVCRT = {
    "__set_app_type", "__setusermatherr", "__wgetmainargs", "_amsg_exit", "_cexit", "_fileno", "_get_osfhandle",
    "_initterm", "_onexit", "_wfopen", "abort", "calloc", "exit", "fclose", "fprintf", "fread", "free", "fwrite",
    "malloc", "memcpy", "setvbuf", "signal", "strlen", "strncmp", "vfprintf",
}
# One-file commands: the launcher's own file size (one query and no open
# when nothing is appended to it), and the seek of each read of the archive
# appended to it.
_KERNEL32 |= {"GetFileAttributesExW"}
_MSVCRT |= {"fseek"}
IMPORTS = {
    "x86": {
        "kernel32.dll": _KERNEL32 | {"IsWow64Process"},
        "advapi32.dll": _ADVAPI32,
        "shell32.dll": _SHELL32,
        "msvcrt.dll": _MSVCRT | {"__p__commode", "__p__fmode", "__p__wcmdln", "__winitenv", "_iob"},
    },
    "x64": {
        "kernel32.dll": _KERNEL32 | {"__C_specific_handler"},
        "advapi32.dll": _ADVAPI32,
        "shell32.dll": _SHELL32,
        "msvcrt.dll": _MSVCRT | {"__iob_func", "__winitenv", "_commode", "_fmode", "_wcmdln"},
    },
    "arm64": {
        "kernel32.dll": _KERNEL32,
        "advapi32.dll": _ADVAPI32,
        "shell32.dll": _SHELL32,
        "msvcrt.dll": _MSVCRT | {"__C_specific_handler", "__iob_func", "_commode", "_fmode", "_wcmdln", "memset"},
    },
}
# The windowed launcher's message box: its one import beyond the console kind's.
WINDOWED_IMPORTS = {"user32.dll": {"MessageBoxW"}}
# The console kind's test whether it has a console at all (a detached
# caller's launcher starts its interpreter detached too).
CONSOLE_IMPORTS = {"kernel32.dll": {"GetConsoleProcessList"}}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10",
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY_V1 = "urn:schemas-microsoft-com:compatibility.v1"


class BadImage(Exception):
    """The file is not a PE image that can be read any further."""


class PeImage:
    """The parts of a PE image that the checks need."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe_offset = self.u32(0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        coff = pe_offset + 4
        (self.machine, section_count, _, self.symbol_table, self.symbol_count,
         optional_size, self.characteristics) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        self.magic = self.u16(optional)
        if self.magic == 0x10B:
            directories_at, count_at = optional + 96, optional + 92
        elif self.magic == 0x20B:
            directories_at, count_at = optional + 112, optional + 108
        else:
            raise BadImage("unknown optional header magic 0x%X" % self.magic)
        self.subsystem = self.u16(optional + 68)
        directory_count = self.u32(count_at)
        self.directories = [struct.unpack_from("<II", data, directories_at + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_at, raw_size))

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def u32(self, at):
        if at + 4 > len(self.data):
            raise BadImage("read past the end of the file at 0x%X" % at)
        return struct.unpack_from("<I", self.data, at)[0]

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        """File offset of an RVA, which must lie in a section's file data."""
        for _, start, size, raw_at, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise BadImage("RVA 0x%X lies beyond its section's file data" % rva)
                return raw_at + rva - start
        raise BadImage("RVA 0x%X lies in no section" % rva)

    def c_string(self, rva):
        at = self.offset(rva)
        end = self.data.index(b"\0", at)
        return self.data[at:end].decode("latin-1")

    def imports(self):
        """[(DLL name, [function names])] in the image's order; a function
        imported by ordinal is given as "#N"."""
        rva, size = self.directory(DIRECTORY_IMPORT)
        found = []
        if rva == 0 or size == 0:
            return found
        wide = self.magic == 0x20B
        entry_format, entry_size = ("<Q", 8) if wide else ("<I", 4)
        by_ordinal = 1 << (63 if wide else 31)
        at = self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if descriptor == (0, 0, 0, 0, 0):
                return found
            names = []
            thunk = self.offset(descriptor[0] or descriptor[4])
            while True:
                entry = struct.unpack_from(entry_format, self.data, thunk)[0]
                if entry == 0:
                    break
                # A name entry points at a 16-bit hint, then the name.
                names.append("#%d" % (entry & 0xFFFF) if entry & by_ordinal else self.c_string((entry & 0x7FFFFFFF) + 2))
                thunk += entry_size
            found.append((self.c_string(descriptor[3]), names))
            at += 20

    def imported_dlls(self):
        return [dll for dll, _ in self.imports()]

    def resources(self):
        """Every leaf of the resource tree as (type, name, language, bytes);
        an entry named by a string instead of an ID gives that string."""
        rva, size = self.directory(DIRECTORY_RESOURCE)
        if rva == 0 or size == 0:
            return []
        base = self.offset(rva)
        leaves = []

        def entry_key(value):
            if value & 0x80000000:
                at = base + (value & 0x7FFFFFFF)
                length = self.u16(at)
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return value

        def walk(table, path, depth):
            if depth > 3:
                raise BadImage("resource tree deeper than type, name, language")
            named, numbered = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                here = path + (entry_key(key),)
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, here, depth + 1)
                else:
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
                    at = self.offset(data_rva)
                    leaves.append(here + (self.data[at:at + data_size],))

        walk(0, (), 1)
        return leaves


def check_manifest(xml_bytes):
    faults = []
    try:
        root = ElementTree.fromstring(xml_bytes)
    except ElementTree.ParseError as error:
        return ["the manifest is not well-formed XML: %s" % error]
    if root.tag != "{%s}assembly" % ASM_V1:
        faults.append("the manifest's root element is %s, not an asm.v1 assembly" % root.tag)
    levels = [element.get("level") for element in root.iter()
              if element.tag in ("{%s}requestedExecutionLevel" % ASM_V3,
                                 "{%s}requestedExecutionLevel" % ASM_V1)]
    if levels != ["asInvoker"]:
        faults.append("requested execution levels are %r, expected ['asInvoker']" % levels)
    declared = [(element.get("Id") or "").lower() for element in root.iter()
                if element.tag == "{%s}supportedOS" % COMPATIBILITY_V1]
    for guid, system in SUPPORTED_OS.items():
        if guid not in declared:
            faults.append("the manifest does not declare %s (%s)" % (system, guid))
    for guid in declared:
        if guid not in SUPPORTED_OS:
            faults.append("the manifest declares an unknown supportedOS %s" % guid)
    if len(declared) != len(set(declared)):
        faults.append("the manifest declares a supportedOS more than once")
    return faults


def check_version_text(data, version):
    """The version line: "launcher " and version, as ASCII, framed by line ends so
    that findstr prints it alone; any other "launcher N..." text is a stale one."""
    expected = b"\nlauncher " + version.encode("ascii") + b"\r\n"
    found = re.findall(rb"\n?launcher [0-9][0-9.]*(?:\r\n)?", data)
    if found != [expected]:
        return ["carries the version text %r, expected %r once" % (found, expected)]
    return []


def check_image(data, build, version):
    """All faults of the image data for the build (one of BUILDS) of that version."""
    windowed = build.startswith("gui-")
    target = build[len("gui-"):] if windowed else build
    subsystem, kind = (IMAGE_SUBSYSTEM_WINDOWS_GUI, "windows") if windowed else (IMAGE_SUBSYSTEM_WINDOWS_CUI, "console")
    expected_dlls = WINDOWED_DLLS if windowed else CONSOLE_DLLS
    try:
        image = PeImage(data)
        faults = []
        if image.machine != MACHINES[target]:
            faults.append("machine type 0x%X, expected 0x%X" % (image.machine, MACHINES[target]))
        expected_magic = 0x10B if target == "x86" else 0x20B
        if image.magic != expected_magic:
            faults.append("optional header magic 0x%X, expected 0x%X" % (image.magic, expected_magic))
        if not image.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE or image.characteristics & IMAGE_FILE_DLL:
            faults.append("characteristics 0x%X: not a plain executable" % image.characteristics)
        if image.symbol_table or image.symbol_count:
            faults.append("the image keeps a symbol table (not stripped)")
        if image.subsystem != subsystem:
            faults.append("subsystem %d, expected %d (%s)" % (image.subsystem, subsystem, kind))

        dlls = image.imported_dlls()
        lowered = [name.lower() for name in dlls]
        extra = sorted(name for name in dlls if name.lower() not in expected_dlls)
        missing = sorted(expected_dlls - set(lowered))
        if extra:
            faults.append("imports DLLs beyond the system ones: %s" % ", ".join(extra))
        if missing:
            faults.append("does not import %s (imports: %s)" % (", ".join(missing), ", ".join(dlls)))
        if len(lowered) != len(set(lowered)):
            faults.append("imports a DLL twice: %s" % ", ".join(dlls))
        if image.directory(DIRECTORY_DELAY_IMPORT)[0]:
            faults.append("has delay-load imports")
        for dll, functions in image.imports():
            expected = IMPORTS[target].get(dll.lower())
            if expected is not None:
                expected = expected | (WINDOWED_IMPORTS if windowed else CONSOLE_IMPORTS).get(dll.lower(), set())
            else:
                expected = (WINDOWED_IMPORTS if windowed else {}).get(dll.lower())
            if expected is None:
                continue
            extra = sorted(set(functions) - expected)
            missing = sorted(expected - set(functions))
            if extra:
                faults.append("imports from %s beyond its list: %s" % (dll, ", ".join(extra)))
            if missing:
                faults.append("no longer imports from %s: %s (update IMPORTS)" % (dll, ", ".join(missing)))
        eh_frames = [name for name, *_ in image.sections if name.startswith(".eh_fram")]
        if eh_frames:
            faults.append("has an .eh_frame section (%s)" % ", ".join(eh_frames))

        resources = image.resources()
        shape = [leaf[:3] for leaf in resources]
        if len(resources) != 1 or resources[0][:2] != (RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID):
            listed = ", ".join(map(str, shape[:8])) + (", ..." if len(shape) > 8 else "")
            faults.append("%d resources (type, name, language): %s; expected one RT_MANIFEST "
                          "with identifier 1" % (len(shape), listed or "none"))
        manifests = [leaf[3] for leaf in resources if leaf[0] == RT_MANIFEST]
        if len(manifests) == 1:
            faults.extend(check_manifest(manifests[0]))
        faults.extend(check_version_text(data, version))
        return faults
    except (BadImage, struct.error, ValueError, IndexError) as error:
        return ["unreadable image: %s" % error]


def read_version(version_file):
    with open(version_file, encoding="ascii") as file:
        return file.readline().strip()


def main(argv):
    if len(argv) != 4 or argv[1] not in BUILDS:
        print("usage: check_pe.py x86|x64|arm64|gui-x86|gui-x64|gui-arm64 FILE VERSION_FILE", file=sys.stderr)
        return 2
    target, path = argv[1], argv[2]
    try:
        with open(path, "rb") as file:
            data = file.read()
        version = read_version(argv[3])
    except OSError as error:
        print("%s: %s" % (path, error))
        return 1
    faults = check_image(data, target, version)
    for fault in faults:
        print("%s: %s" % (path, fault))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
