// SPDX-License-Identifier: MIT
// What each kind of system call that the launcher makes costs under Wine,
// measured in one 32-bit process like the launcher's: every call is made
// many times in a row with QueryPerformanceCounter around each batch, and
// the median batch gives the cost of one call. The very first call of each
// kind is timed on its own as well: the launcher makes most of its calls
// once per run, in a fresh process, where lazy set-up inside the system
// libraries counts too (the order below is the order of a launcher's run).
//
//   costs ROOT OUTPUT
//
// ROOT is the benchmark's folder (the layout of bench/bench.py: interp\,
// pythons\3.0\, windows-path\tool-script.py, and one registered interpreter
// under HKLM in the 64-bit view); OUTPUT receives CSV "call,first_us,repeated_us".
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr int batches = 15;
constexpr int calls_per_batch = 40;

wchar_t root[MAX_PATH];
wchar_t path_a[MAX_PATH], path_b[MAX_PATH], path_c[MAX_PATH];
FILE* output;

double now_us()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

int compare_doubles(const void* a, const void* b)
{
    double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y;
}

template <typename Call>
void measure(const char* name, Call call)
{
    double per_call[batches];
    double start = now_us();
    call();
    double first = now_us() - start;
    for (int b = 0; b < batches; ++b) {
        start = now_us();
        for (int i = 0; i < calls_per_batch; ++i) call();
        per_call[b] = (now_us() - start) / calls_per_batch;
    }
    qsort(per_call, batches, sizeof per_call[0], compare_doubles);
    fprintf(output, "%s,%.2f,%.2f\n", name, first, per_call[batches / 2]);
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) return 2;
    lstrcpynW(root, argv[1], MAX_PATH);
    output = _wfopen(argv[2], L"w");
    if (!output) return 1;

    _snwprintf(path_a, MAX_PATH, L"%ls\\pythons\\3.0\\PCbuild\\win32\\python.exe", root);
    _snwprintf(path_b, MAX_PATH, L"%ls\\pythons\\3.0\\python.exe", root);
    _snwprintf(path_c, MAX_PATH, L"%ls\\windows-path\\tool-script.py", root);

    measure("GetEnvironmentVariableW (unset)", [] {
        static wchar_t value[256];
        GetEnvironmentVariableW(L"PYLAUNCH_DEBUG", value, 256);
    });
    measure("SHGetFolderPathW (CSIDL_LOCAL_APPDATA)", [] {
        static wchar_t folder[MAX_PATH];
        SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    });
    measure("GetFileAttributesW (missing file)", [] { GetFileAttributesW(path_a); });
    measure("GetFileAttributesW (existing file)", [] { GetFileAttributesW(path_b); });
    measure("_wfopen+fread 2048+fclose (buffered)", [] {
        FILE* f = _wfopen(path_c, L"rb");
        if (f) {
            static unsigned char head[2048];
            fread(head, 1, sizeof head, f);
            fclose(f);
        }
    });
    measure("_wfopen+setvbuf _IONBF+fread 2048+fclose", [] {
        FILE* f = _wfopen(path_c, L"rb");
        if (f) {
            static unsigned char head[2048];
            setvbuf(f, nullptr, _IONBF, 0);
            fread(head, 1, sizeof head, f);
            fclose(f);
        }
    });
    measure("SearchPathW (full path)", [] {
        static wchar_t found[1024];
        SearchPathW(nullptr, path_b, nullptr, 1024, found, nullptr);
    });
    measure("SearchPathW (python.exe along the path)", [] {
        static wchar_t found[1024];
        SearchPathW(nullptr, L"python.exe", nullptr, 1024, found, nullptr);
    });
    measure("job object: create+query+set+close", [] {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        DWORD length;
        QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, &length);
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK |
                                                   JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        CloseHandle(job);
    });
    measure("DuplicateHandle+CloseHandle (one standard handle)", [] {
        HANDLE process = GetCurrentProcess(), copy;
        DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
        CloseHandle(copy);
    });
    measure("RegOpenKeyExW (missing PythonCore key)", [] {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Python\\PythonCore", 0, KEY_READ | KEY_WOW64_64KEY,
                          &key) == ERROR_SUCCESS)
            RegCloseKey(key);
    });
    static HKEY core;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Python\\PythonCore", 0, KEY_READ | KEY_WOW64_64KEY, &core);
    measure("RegEnumKeyW", [] {
        wchar_t name[8];
        RegEnumKeyW(core, 0, name, 8);
    });
    measure("RegOpenKeyExW+RegQueryValueExW+RegCloseKey (InstallPath)", [] {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Python\\PythonCore\\3.0\\InstallPath", 0,
                          KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            wchar_t value[MAX_PATH];
            DWORD type, bytes = sizeof value - 1;
            RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
            RegCloseKey(key);
        }
    });
    measure("GetBinaryTypeW", [] {
        DWORD type;
        GetBinaryTypeW(path_b, &type);
    });
    measure("FormatMessageW (system text of an error)", [] {
        static wchar_t message[1024];
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND,
                       LANG_USER_DEFAULT, message, 1024, nullptr);
    });
    fclose(output);
    return 0;
}
