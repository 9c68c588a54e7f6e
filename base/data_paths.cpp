/*
 * Chooses the data and log folders from the working folder, the program's own path and the user's
 * environment. data_paths_apply gathers these, lets data_paths_choose decide by looking at the
 * disk only, and then changes folder and makes the log folder. An empty string stands for no
 * folder throughout, and the tests below treat it as not found.
 */
#include "base/data_paths.h"

#include "base/debug_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The texture the loader cannot start without marks a folder that holds the data.
constexpr const char *DATA_MARKER = "earth_middle.bmp";

// Compares device and inode, so a symbolic link or another spelling of the path still matches. An
// empty or missing folder matches nothing.
bool same_folder(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "/usr/bin" gives "/usr", "/usr" gives "/", and a name without a slash gives an empty string.
std::string parent_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string working_folder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

std::string own_program_path()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink does not end its text with a zero, so the length must come from n.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

} // namespace

bool make_folders(const std::string &path, mode_t mode)
{
    // Makes each leading part in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
    // root's slash.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes when a plain file has the name, so the end result is checked for being a
    // folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool data_folder_holds_data(const std::string &folder)
{
    if (folder.empty()) return false;
    return access((folder + "/" + DATA_MARKER).c_str(), R_OK) == 0;
}

std::string data_paths_installed_folder(const std::string &program_path)
{
    std::string bin = parent_of(program_path);
    std::string prefix = parent_of(bin);
    if (bin.empty() || bin == "/" || prefix.empty()) return "";
    // For "/bin/parvela" the prefix is "/"; clearing it gives "/share/parvela" instead of a double
    // slash.
    if (prefix == "/") prefix.clear();
    return prefix + "/share/parvela";
}

std::string data_paths_user_log_folder(const char *xdg_data_home, const char *home)
{
    // A relative XDG_DATA_HOME is passed over, as the XDG standard asks.
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/parvela";
    std::string h = home && home[0] ? home : ".";
    return h + "/.local/share/parvela";
}

DataPaths data_paths_choose(const std::string &working, const std::string &installed,
                            const std::string &user_log)
{
    DataPaths p;
    // If neither folder holds the data, the working folder stays the choice.
    bool use_installed = !data_folder_holds_data(working) && data_folder_holds_data(installed);
    p.data_folder = use_installed ? installed : working;
    // Also true when the program was started inside the installed folder, which keeps logs out of
    // it even if it is writable.
    bool installed_data = use_installed || same_folder(working, installed);
    if (installed_data || access(p.data_folder.c_str(), W_OK) != 0) p.log_folder = user_log;
    return p;
}

DataPaths data_paths_apply()
{
    std::string working = working_folder();
    std::string installed = data_paths_installed_folder(own_program_path());
    DataPaths p = data_paths_choose(
        working, installed, data_paths_user_log_folder(getenv("XDG_DATA_HOME"), getenv("HOME")));
    // If the folder cannot be entered, the result names the working folder, where the process
    // still is.
    if (p.data_folder != working && chdir(p.data_folder.c_str()) != 0) p.data_folder = working;
    debug_text("data: %s", p.data_folder.c_str());
    if (!p.log_folder.empty()) {
        if (!make_folders(p.log_folder, 0700))
            debug_text("data: cannot make %s", p.log_folder.c_str());
        debug_text("data: message logs in %s", p.log_folder.c_str());
    }
    return p;
}
