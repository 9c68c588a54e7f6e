/*
 * Chooses the program's name: argv0 when it leads to the running executable, otherwise the
 * executable's own path.
 */
#include "app/module_name.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool same_file(const std::string &a, const std::string &b)
{
    // Device and inode are compared, not spelling, so a symlink or relative path to the executable
    // matches too.
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where a shell would have found argv0: as given when it holds a slash, else through PATH.
bool argv0_is(const char *argv0, const std::string &exe_path, const char *path_env)
{
    if (strchr(argv0, '/')) return same_file(argv0, exe_path);
    const char *p = path_env ? path_env : "";
    while (true) {
        const char *colon = strchr(p, ':');
        std::string folder(p, colon ? static_cast<size_t>(colon - p) : strlen(p));
        // An empty PATH entry means the current folder: "/a::/b" tries /a, then ".", then /b. A
        // null PATH tries "." alone.
        if (folder.empty()) folder = ".";
        if (same_file(folder + "/" + argv0, exe_path)) return true;
        if (!colon) return false;
        p = colon + 1;
    }
}

} // namespace

std::string module_name_choose(const char *argv0, const std::string &exe_path, const char *path_env)
{
    bool have_argv0 = argv0 != nullptr && argv0[0] != '\0';
    // With no path to compare against, argv0 is taken unchecked.
    if (exe_path.empty()) return have_argv0 ? argv0 : "";
    if (have_argv0 && argv0_is(argv0, exe_path, path_env)) return argv0;
    return exe_path;
}

std::string module_name_of_process(const char *argv0)
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe_path;
    // readlink writes no terminator, so its length bounds the copy; on failure the path stays
    // empty.
    if (n > 0) exe_path.assign(buffer, static_cast<size_t>(n));
    return module_name_choose(argv0, exe_path, getenv("PATH"));
}
