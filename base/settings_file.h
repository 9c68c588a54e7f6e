// The SettingsTable's persistence: one TOML file, table [Software.Brindlework.Parvela], one
// value per entry. Main thread only.
#pragma once

#include <string>

enum SettingsReadResult {
    SETTINGS_READ_OK = 0,          // values found in the file replaced the defaults
    SETTINGS_READ_MISSING = 1,     // no file yet: every entry keeps its default
    SETTINGS_READ_UNPARSABLE = -1, // not TOML (or unreadable): defaults; set aside as .bad
};

// $XDG_CONFIG_HOME/parvela/settings.toml, or ~/.config/parvela/settings.toml; empty when
// neither a configuration folder nor a home folder is known.
std::string settings_default_path();

// Reads the values of the file into the table. Unknown values are ignored; a value that is
// missing, of the wrong type or out of range leaves the entry as it is. A file that is not
// TOML is renamed to <file>.bad at once (through a symbolic link, its target).
SettingsReadResult settings_read(const std::string &path);
// After a read that set a file aside, what the user must be told, once and on screen:
// "settings.toml could not be read; it was kept as settings.toml.bad". Empty otherwise.
const std::string &settings_unreadable_notice();
// What the user must be told at the start when the settings cannot be saved at the end (the
// folder cannot take a file: a read-only home), naming the folder and the reason; empty when
// they can. Changes nothing on disk.
std::string settings_unwritable_notice(const std::string &path);
// Removes the temporary files (<file>.XXXXXX) that writes killed halfway left behind, unless
// younger than 10 s (another instance may be writing). Returns how many went.
int settings_remove_stale_temporaries(const std::string &path);

// Writes the whole table, in table order, atomically: a temporary file in the same folder,
// fsync, rename. A symbolic link is written through: the temporary file goes beside its
// target, which is replaced, and the link stays. Creates the folder when needed. 1 ok, 0
// failed (the old file is then untouched).
int settings_write(const std::string &path);
