// SPDX-License-Identifier: MIT
// The child's command line and the program a command names: the C runtime's
// split of arguments, the command line that runs a batch file through
// cmd.exe, and the program that a first line or a py.ini command names when
// it is run as written, over a small fake file system.

#include "host_text.h"
#include "check.h"
#include "fakes.h"
#include "test_context.h"

#include "child/command_line.h"
#include "resolve/program_name.h"

namespace {

// ---- the C runtime's split

struct SplitCase {
    const char* why;
    const wchar_t* text;
    const wchar_t* arguments[5];  // ended by nullptr
};

const SplitCase split_cases[] = {
    {"blanks and tabs separate, runs of them once", L"  a \t b  ", {L"a", L"b", nullptr}},
    {"quotes join and go", L"\"a b\"c \"\"", {L"a bc", L"", nullptr}},
    {"a backslash before a quote makes it a quote", L"a\\\"b", {L"a\"b", nullptr}},
    {"two backslashes before a quote give one, and the quote opens", L"a\\\\\"b c\"", {L"a\\b c", nullptr}},
    {"backslashes before anything else stand", L"C:\\some\\path\\ x\\\\y", {L"C:\\some\\path\\", L"x\\\\y", nullptr}},
    {"a doubled quote inside quotes is a quote", L"\"say \"\"hi\"\" & go\"", {L"say \"hi\" & go", nullptr}},
    {"a quote left open runs to the end", L"\"a b", {L"a b", nullptr}},
    {"a line feed is no separator", L"\nfoo bar", {L"\nfoo", L"bar", nullptr}},
    {"nothing but blanks", L" \t ", {nullptr}},
};

void test_split()
{
    for (const SplitCase& c : split_cases) {
        wchar_t* text = exact(c.text);
        wchar_t* argument = static_cast<wchar_t*>(malloc((units(c.text) + 1) * sizeof(wchar_t)));
        const wchar_t* rest = text;
        size_t i = 0;
        for (rest = next_argument(rest, argument); rest != nullptr; rest = next_argument(rest, argument), ++i) {
            CHECK(c.arguments[i] != nullptr, "%s: more arguments than %zu", c.why, i);
            if (c.arguments[i] == nullptr)
                break;
            CHECK_TEXT(argument, c.arguments[i], c.why);
        }
        CHECK(c.arguments[i] == nullptr, "%s: only %zu arguments", c.why, i);
        free(argument);
        free(text);
    }
}

// ---- a batch file's command line

#define CMD L"C:\\windows\\system32\\cmd.exe /d /e:on /v:off /s /c "

struct BatchCase {
    const char* why;
    const wchar_t* batch;
    const wchar_t* arguments;  // the first line's, split
    const wchar_t* script;     // always quoted
    const wchar_t* forwarded;  // the launcher's own, split
    BatchRefusal refusal;
    const wchar_t* command_line;
};

const BatchCase batch_cases[] = {
    {"an argument cmd.exe acts on nowhere stands as it came, so that \"%1\"==\"--version\" holds", L"C:\\s\\t.bat",
     nullptr, L"C:\\w\\t-script.py", L"--version -q C:\\a\\b\\", batch_accepted,
     CMD L"\"\"C:\\s\\t.bat\" \"C:\\w\\t-script.py\" --version -q C:\\a\\b\\\""},
    {"a redirection is quoted: foo>=1.0 writes no file", L"C:\\s\\t.bat", nullptr, L"C:\\w\\t-script.py",
     L"install foo>=1.0 (x) p|q a^b a,b;c", batch_accepted,
     CMD L"\"\"C:\\s\\t.bat\" \"C:\\w\\t-script.py\" install \"foo>=1.0\" \"(x)\" \"p|q\" \"a^b\" \"a,b;c\"\""},
    {"a quote inside is doubled, so that cmd.exe sees every & between quotes", L"C:\\s\\t.bat", nullptr,
     L"C:\\w\\t-script.py", L"\"\\\"&echo INJECTED\" \"say \\\"hi\\\" & go\"", batch_accepted,
     CMD L"\"\"C:\\s\\t.bat\" \"C:\\w\\t-script.py\" \"\"\"&echo INJECTED\" \"say \"\"hi\"\" & go\"\""},
    {"backslashes before a quote, and before the closing one, are doubled", L"C:\\s\\t.bat", nullptr,
     L"C:\\w\\t-script.py", L"a\\\\\\\"b \"C:\\My Files\\\\\"", batch_accepted,
     CMD L"\"\"C:\\s\\t.bat\" \"C:\\w\\t-script.py\" \"a\\\\\"\"b\" \"C:\\My Files\\\\\"\""},
    {"every % is made inert, in arguments and paths", L"C:\\100%\\t.cmd", nullptr, L"C:\\R&D\\t-script.py",
     L"%PATH%", batch_accepted,
     CMD L"\"\"C:\\100%%cd:~,%\\t.cmd\" \"C:\\R&D\\t-script.py\" \"%%cd:~,%PATH%%cd:~,%\"\""},
    {"an empty argument is kept, quoted", L"C:\\s\\t.bat", L"-x \"\"", L"C:\\w\\t-script.py", L"", batch_accepted,
     CMD L"\"\"C:\\s\\t.bat\" -x \"\" \"C:\\w\\t-script.py\"\""},
    {"a line feed in an argument is refused", L"C:\\s\\t.bat", nullptr, L"C:\\w\\t-script.py", L"\"a\nb\"",
     batch_line_break, nullptr},
};

// cmd.exe's reading of the line, as far as the launcher relies on it: /s
// takes off the first and the last quote after /c, and "%%cd:~,%" is a '%'.
void as_cmd_reads(const wchar_t* command_line, wchar_t* batch_arguments)
{
    const wchar_t* inner = command_line + units(CMD) + 1;
    size_t length = units(inner) - 1;
    size_t n = 0;
    for (size_t i = 0; i < length;) {
        if (i + 8 <= length && memcmp(inner + i, L"%%cd:~,%", 8 * sizeof(wchar_t)) == 0) {
            batch_arguments[n++] = L'%';
            i += 8;
        } else {
            batch_arguments[n++] = inner[i++];
        }
    }
    batch_arguments[n] = 0;
}

void test_batch()
{
    for (const BatchCase& c : batch_cases) {
        wchar_t* forwarded = exact(c.forwarded);
        const BatchPart parts[] = {{c.arguments, false}, {c.script, true}, {forwarded, false}};
        wchar_t* scratch = static_cast<wchar_t*>(malloc((units(c.forwarded) + 16) * sizeof(wchar_t)));
        BatchRefusal refusal;
        size_t length = compose_batch_command_line(nullptr, 0, L"C:\\windows\\system32\\cmd.exe", c.batch, parts, 3,
                                                   scratch, &refusal);
        CHECK(refusal == c.refusal, "%s: refusal %d", c.why, refusal);
        wchar_t* line = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
        size_t written = compose_batch_command_line(line, length + 1, L"C:\\windows\\system32\\cmd.exe", c.batch,
                                                    parts, 3, scratch, &refusal);
        CHECK(written == length && units(line) == length, "%s: measured %zu, wrote %zu", c.why, length, units(line));
        if (c.command_line != nullptr)
            CHECK_TEXT(line, c.command_line, c.why);

        // What the batch file then hands on splits into what the caller meant.
        if (refusal == batch_accepted) {
            wchar_t* read = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
            as_cmd_reads(line, read);
            wchar_t* got = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
            wchar_t* meant = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
            const wchar_t* rest = next_argument(read, got);  // the batch file itself
            CHECK_TEXT(got, c.batch, c.why);
            const wchar_t* texts[] = {c.arguments, nullptr, forwarded};
            for (size_t p = 0; p < 3; ++p) {
                if (p == 1) {
                    rest = next_argument(rest, got);
                    CHECK_TEXT(got, c.script, c.why);
                    continue;
                }
                if (texts[p] == nullptr)
                    continue;
                for (const wchar_t* part = next_argument(texts[p], meant); part != nullptr;
                     part = next_argument(part, meant)) {
                    rest = rest != nullptr ? next_argument(rest, got) : nullptr;
                    CHECK(rest != nullptr, "%s: an argument lost", c.why);
                    if (rest == nullptr)
                        break;
                    CHECK_TEXT(got, meant, c.why);
                }
            }
            CHECK(rest == nullptr || next_argument(rest, got) == nullptr, "%s: an argument more", c.why);
            free(read);
            free(got);
            free(meant);
        }
        free(line);
        free(scratch);
        free(forwarded);
    }

    // cmd.exe's limit counts the whole line.
    wchar_t* scratch = static_cast<wchar_t*>(malloc(8200 * sizeof(wchar_t)));
    wchar_t* long_argument = static_cast<wchar_t*>(malloc(8200 * sizeof(wchar_t)));
    BatchRefusal refusal;
    size_t fixed = compose_batch_command_line(nullptr, 0, L"C:\\c.exe", L"C:\\t.bat", nullptr, 0, scratch, &refusal);
    for (size_t extra = 0; extra < 2; ++extra) {
        size_t count = batch_command_line_limit - fixed - 1 + extra;  // a blank before it
        for (size_t i = 0; i < count; ++i)
            long_argument[i] = L'x';
        long_argument[count] = 0;
        const BatchPart part = {long_argument, false};
        size_t length = compose_batch_command_line(nullptr, 0, L"C:\\c.exe", L"C:\\t.bat", &part, 1, scratch, &refusal);
        CHECK(length == batch_command_line_limit + extra, "the line is %zu long", length);
        CHECK(refusal == (extra == 0 ? batch_accepted : batch_too_long), "%zu characters: refusal %d", length, refusal);
    }
    free(long_argument);
    free(scratch);

    CHECK(is_batch_file(L"C:\\x\\Helper.CMD") && is_batch_file(L"h.bat") && !is_batch_file(L"h.bat.exe") &&
              !is_batch_file(L"bat"),
          "batch files by their extension, in any letter case");
}

// ---- the program a command names

struct NameCase {
    const char* why;
    const wchar_t* command;
    CommandForm form;
    const wchar_t* found;      // nullptr: none
    const wchar_t* name;       // the units that name it, as the command has them
    const wchar_t* arguments;  // the command's own, when found
    bool quote;
    bool drive_relative;
};

#define TOOL L"C:\\Program Files\\Tool\\tool.exe"

const NameCase name_cases[] = {
    {"cut longest first: the folder's blank goes on with the path, --flag does not", TOOL L" --flag",
     command_from_first_line, TOOL, TOOL, L"--flag", true, false},
    {"a path after a program's extension is an argument", L"C:\\Tools\\tool.exe conf\\x.ini", command_from_first_line,
     L"C:\\Tools\\tool.exe", L"C:\\Tools\\tool.exe", L"conf\\x.ini", false, false},
    {"the longer name wins over a planted shorter one", L"C:\\Tools\\my tool.exe -x", command_from_first_line,
     L"C:\\Tools\\my tool.exe", L"C:\\Tools\\my tool.exe", L"-x", true, false},
    {"never a shorter path at a blank inside a folder", L"C:\\p z\\python.exe -E", command_from_first_line, nullptr,
     L"C:\\p z\\python.exe", nullptr, false, false},
    {"a deleted environment's interpreter is named whole", L"C:\\old env\\Scripts\\python.exe",
     command_from_first_line, nullptr, L"C:\\old env\\Scripts\\python.exe", nullptr, false, false},
    {".exe is added to a last part without an extension", L"C:\\Tools\\tool -q", command_from_first_line,
     L"C:\\Tools\\tool.exe", L"C:\\Tools\\tool", L"-q", false, false},
    {"a relative path lies below the script's folder", L"..\\python.exe -x", command_from_py_ini,
     L"C:\\envs\\tool\\python.exe", L"..\\python.exe", L"-x", false, false},
    {"a quoted name stands as it is", L"\"" TOOL L"\" --flag", command_from_py_ini, TOOL, L"\"" TOOL L"\"",
     L"--flag", false, false},
    {"a py.ini value that names a program as a whole", TOOL, command_from_py_ini, TOOL, TOOL, L"", true, false},
    {"a bare batch name is taken as written along the search folders", L"helper.bat", command_from_py_ini,
     L"C:\\bin\\helper.bat", L"helper.bat", L"", false, false},
    {"and with its arguments", L"helper.cmd -x", command_from_py_ini, L"C:\\bin\\helper.cmd", L"helper.cmd", L"-x",
     false, false},
    {"a dotted bare name gets .exe", L"python3.12 -u", command_from_py_ini, L"C:\\bin\\python3.12.exe",
     L"python3.12", L"-u", false, false},
    {"a value out of quotes is a command line when it names no program as a whole", L"python -u",
     command_from_quoted_py_ini, L"C:\\bin\\python.exe", L"python", L"-u", false, false},
    {"a missing path out of quotes is never a shorter program", L"C:\\a b.exe", command_from_quoted_py_ini, nullptr,
     L"C:\\a b.exe", nullptr, false, false},
    {"nor a bare one", L"my tool.exe", command_from_quoted_py_ini, nullptr, L"my tool.exe", nullptr, false, false},
    {"a command line out of quotes still finds its program", L"C:\\bin\\run.exe -u", command_from_quoted_py_ini,
     L"C:\\bin\\run.exe", L"C:\\bin\\run.exe", L"-u", false, false},
    {"a drive without a '\\' names a current directory", L"C:python.exe -x", command_from_first_line, nullptr,
     L"C:python.exe", nullptr, false, true},
    {"and so does any other ':'", L"\"C:\\x\\python.exe:s\"", command_from_py_ini, nullptr,
     L"\"C:\\x\\python.exe:s\"", nullptr, false, true},
    {"a Unix path names no file here", L"/usr/bin/env pip -q", command_from_first_line, nullptr, L"/usr/bin/env",
     nullptr, false, false},
};

void set_up_name_world(TestContext* test)
{
    fake_launcher_reset();
    fake_system_reset();
    fake_set_env(L"PATH", L"C:\\bin");
    const wchar_t* const programs[] = {
        TOOL, L"C:\\Tools\\tool.exe", L"C:\\Tools\\my tool.exe", L"C:\\Tools\\my.exe", L"C:\\p.exe", L"C:\\old.exe",
        L"C:\\a.exe", L"C:\\bin\\my.exe", L"C:\\bin\\helper.bat", L"C:\\bin\\helper.cmd", L"C:\\bin\\python3.12.exe",
        L"C:\\bin\\python.exe", L"C:\\bin\\run.exe", L"C:\\envs\\tool\\python.exe", L"C:\\here\\python.exe",
        L"C:python.exe", L"C:\\bin\\pip.exe", nullptr,
    };
    for (const wchar_t* const* program = programs; *program != nullptr; ++program)
        fake_add_file(*program, fake_exe_64);
    open_test_context(test, L"C:\\envs\\tool\\Scripts\\tool-script.py");
}

void test_named_programs()
{
    for (const NameCase& c : name_cases) {
        TestContext test;
        set_up_name_world(&test);
        wchar_t* command = exact(c.command);
        NamedProgram* program = static_cast<NamedProgram*>(malloc(sizeof(NamedProgram)));
        find_named_program(command, c.form, test.context, program);
        CHECK(program->found == (c.found != nullptr), "%s: found %d", c.why, program->found);
        CHECK(program->drive_relative == c.drive_relative, "%s: drive-relative %d", c.why, program->drive_relative);
        if (c.found != nullptr && program->found) {
            CHECK_TEXT(program->path, c.found, c.why);
            CHECK_TEXT(program->arguments, c.arguments, c.why);
            CHECK(program->quote == c.quote, "%s: quote %d", c.why, program->quote);
        }
        CHECK(program->name_length == units(c.name) && memcmp(command, c.name, units(c.name) * sizeof(wchar_t)) == 0,
              "%s: the name is %zu units", c.why, program->name_length);
        free(program);
        free(command);
        close_test_context(&test);
    }
    fake_launcher_reset();
    fake_system_reset();
}

struct DriveCase {
    const wchar_t* name;
    bool drive_relative;
};

const DriveCase drive_cases[] = {
    {L"C:python.exe", true}, {L"C:", true}, {L"C:\\x\\p.exe:stream", true}, {L"x:", true},
    {L"C:\\x\\p.exe", false}, {L"c:/x/p.exe", false}, {L"\\\\server\\share\\p.exe", false},
    {L"\\\\?\\C:\\x\\p.exe", false}, {L"\\\\.\\C:\\x\\p.exe", false}, {L"python.exe", false}, {L"1:\\x", true},
};

void test_drive_relative()
{
    for (const DriveCase& c : drive_cases) {
        wchar_t* name = exact(c.name);
        CHECK(is_drive_relative(name, units(name)) == c.drive_relative, "%s", shown(c.name));
        free(name);
    }
}

}  // namespace

int main()
{
    test_split();
    test_batch();
    test_named_programs();
    test_drive_relative();
    return check_result("command_line_test");
}
