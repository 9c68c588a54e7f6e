// data_paths: where the program finds its data and writes its message logs. A working folder
// that holds the data wins (the build's share folder, a folder of one's own); otherwise the
// data of the install prefix (<prefix>/share/parvela beside <prefix>/bin/parvela) is used. The
// logs stay in the working folder unless it cannot be written or is the installed data folder;
// then they go to $XDG_DATA_HOME/parvela (~/.local/share/parvela). Main thread, at start-up.
#pragma once

#include <string>
#include <sys/types.h>

struct DataPaths {
    std::string data_folder; // absolute; the working folder after data_paths_apply
    std::string log_folder;  // absolute, or empty: the working folder
};

// True when the folder holds the files the globe cannot do without.
bool data_folder_holds_data(const std::string &folder);
// <prefix>/share/parvela for the program file <prefix>/bin/NAME; empty when not of that form.
std::string data_paths_installed_folder(const std::string &program_path);
// $XDG_DATA_HOME/parvela when that is an absolute path, else HOME/.local/share/parvela.
std::string data_paths_user_log_folder(const char *xdg_data_home, const char *home);
// The choice for a working folder, an installed data folder (may be empty) and the user's log
// folder; no change on disk.
DataPaths data_paths_choose(const std::string &working, const std::string &installed,
                            const std::string &user_log);
// mkdir -p with the given mode for the folders it makes; true when the folder stands.
bool make_folders(const std::string &path, mode_t mode);
// Chooses for this process, enters the data folder and makes the log folder (mode 0700).
DataPaths data_paths_apply();
