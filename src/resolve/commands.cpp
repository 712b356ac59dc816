// Named commands and default versions from the py.ini files.
//
// The files are Windows profile files read with GetPrivateProfileStringW, so
// comments, white space around keys and values, quotes and repeated keys
// follow that function (a value wholly in double quotes comes back without
// them; the table keeps it so), and section and key names match ignoring case. Two
// sections are read:
//   [commands]  name = command line   into command_table, at most 100
//               entries; names cut to 259 characters, values up to 1023;
//   [defaults]  python, pythonX = version text   read on demand by
//               configured_default, after the "py_" environment variable.
// The global file (beside the launcher) is read first and the local one
// (per-user) second, so a local command replaces a global one of the same
// name; for defaults the local file is asked first.

#include "resolve/commands.h"

#include "core/diagnostics.h"
#include "core/launcher_main.h"
#include "resolve/search_path.h"

CommandEntry command_table[command_table_capacity];
int command_count = 0;

wchar_t default_key[8] = L"pythonX";

constexpr DWORD profile_text_capacity = 1024;

constexpr size_t default_value_capacity = 1024;
static wchar_t default_value_buffer[default_value_capacity];

// ---- the commands section

static bool is_blank_text(const wchar_t* text)
{
    return *skip_white_space(text) == L'\0';
}

static CommandEntry* find_command(const wchar_t* name)
{
    for (int i = 0; i < command_count; ++i)
        if (texts_equal_ignoring_case(command_table[i].name, name))
            return &command_table[i];
    return nullptr;
}

// Adds the commands of one file. A name list of more than 1024 characters is
// cut by the system (the last name cut short) and the names that came back
// are used; a value that fills its 1024-character buffer is used as it came
// back. A blank value stores nothing and leaves an earlier entry in force.
void read_commands(const wchar_t* config_path)
{
    wchar_t names[profile_text_capacity];
    DWORD names_length = GetPrivateProfileStringW(L"commands", nullptr, L"", names, profile_text_capacity,
                                                  config_path);
    if (names_length == profile_text_capacity - 2)
        trace(L"read_commands: %ls: not enough space for names\n", config_path);
    // The list ends with an empty name; the last two places close it whatever came back.
    names[profile_text_capacity - 2] = L'\0';
    names[profile_text_capacity - 1] = L'\0';

    for (const wchar_t* key = names; *key != L'\0'; key += text_length(key) + 1) {
        wchar_t value[profile_text_capacity];
        DWORD value_length = GetPrivateProfileStringW(L"commands", key, L"", value, profile_text_capacity,
                                                      config_path);
        if (value_length == profile_text_capacity - 1)
            trace(L"read_commands: %ls: not enough space for %ls\n", config_path, key);
        if (is_blank_text(value))
            continue;

        // The name as the table holds it, so that a long name read from
        // both files still gives one entry.
        wchar_t name[command_name_capacity];
        copy_text_cut(name, command_name_capacity, key);

        CommandEntry* entry = find_command(name);
        if (entry == nullptr) {
            if (command_count >= command_table_capacity) {
                trace(L"can't add %ls = '%ls': no room\n", key, value);
                continue;
            }
            entry = &command_table[command_count++];
        }
        copy_text_cut(entry->name, command_name_capacity, name);
        copy_text_cut(entry->command, command_text_capacity, value);
    }
}

const CommandEntry* lookup_command(const wchar_t* name)
{
    const CommandEntry* entry = find_command(name);
    if (entry != nullptr)
        return entry;
    return search_executable(name);
}

// ---- the defaults section

static bool is_blank_or_tab(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The value less the blanks and tabs at its ends, in place; nullptr when
// nothing else is left.
static const wchar_t* trimmed_value(wchar_t* value)
{
    while (is_blank_or_tab(*value))
        ++value;
    size_t length = text_length(value);
    while (length > 0 && is_blank_or_tab(value[length - 1]))
        --length;
    value[length] = L'\0';
    return length > 0 ? value : nullptr;
}

// The version text for default_key: the environment variable "py_" + key,
// then the local file, then the global file. A value is cut to 1023
// characters, and the blanks and tabs at its ends are not part of it ("set
// py_python3=3.12 && tool" leaves "3.12 "); a value that is empty without
// them counts as none, at every level.
const wchar_t* configured_default()
{
    format_text(default_value_buffer, default_value_capacity, L"py_%ls", default_key);
    const wchar_t* result = nullptr;
    const wchar_t* source = L"environment";
    const wchar_t* variable = env_lookup(default_value_buffer);
    if (variable != nullptr) {
        copy_text_cut(default_value_buffer, default_value_capacity, variable);
        result = trimmed_value(default_value_buffer);
    }

    const wchar_t* const files[] = {local_config_path, global_config_path};
    for (const wchar_t* file : files) {
        if (result != nullptr)
            break;
        if (file[0] == L'\0')
            continue;
        GetPrivateProfileStringW(L"defaults", default_key, L"", default_value_buffer, default_value_capacity, file);
        result = trimmed_value(default_value_buffer);
        source = file;
    }

    if (result == nullptr) {
        trace(L"found no configured value for '%ls'\n", default_key);
        return nullptr;
    }
    trace(L"found configured value '%ls=%ls' in %ls\n", default_key, result, source);
    return result;
}
