// The SettingsTable's persistence: one TOML file, table [Software.Brindlework.Parvela], one
// value per entry. Main thread only.
#pragma once

#include <string>

enum SettingsReadResult {
    SETTINGS_READ_OK = 0,      // values found in the file replaced the defaults
    SETTINGS_READ_MISSING = 1, // no file yet: every entry keeps its default
    SETTINGS_READ_UNPARSABLE =
        -1, // not TOML (or unreadable): defaults; kept as .bad at the next write
};

// $XDG_CONFIG_HOME/parvela/settings.toml, or ~/.config/parvela/settings.toml; empty when
// neither a configuration folder nor a home folder is known.
std::string settings_default_path();

// Reads the values of the file into the table. Unknown values are ignored; a value that is
// missing, of the wrong type or out of range leaves the entry as it is.
SettingsReadResult settings_read(const std::string &path);

// Writes the whole table, in table order, atomically: a temporary file in the same folder,
// fsync, rename. Creates the folder when needed. A file that the last read found unparsable
// is first renamed to <path>.bad. 1 ok, 0 failed (the old file is then untouched).
int settings_write(const std::string &path);
