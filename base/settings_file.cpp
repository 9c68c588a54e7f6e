#include "base/settings_file.h"

#include "base/debug_text.h"
#include "base/settings.h"
#include "base/toml_guard.h"
#include "base/utf8.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The parser reports failures through its result, not through exceptions; header-only so that
// this choice cannot clash with how the shared library was built.
#define TOML_EXCEPTIONS  0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

namespace
{

const char *const settings_table_path[] = {"Software", "Brindlework", "Parvela"};

// What the user is told when the last read set an unreadable file aside; empty otherwise.
std::string unreadable_notice;

// A temporary file younger than this may belong to another instance writing right now.
constexpr time_t STALE_TEMPORARY_AGE = 10;

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path stands for: a symbolic link (a dotfile manager's) is followed to its
// target, also when the target does not exist yet, so that writes go there and the link stays.
std::string followed_path(const std::string &path)
{
    std::string at = path;
    for (int hops = 0; hops < 16; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char target[4096];
        ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) return at;
        target[n] = '\0';
        at = target[0] == '/' ? std::string(target) : folder_of(at) + "/" + target;
    }
    return at;
}

// mkstemp's names: the path, a dot and six letters or digits.
bool is_temporary_of(const std::string &name, const std::string &base)
{
    if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0) return false;
    if (name[base.size()] != '.') return false;
    for (size_t i = base.size() + 1; i < name.size(); i++)
        if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// mkdir -p with private permissions; existing folders are fine.
int make_folders(const std::string &folder)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = folder.find('/', pos + 1);
        partial = folder.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return 0;
        pos = next;
    }
    return 1;
}

void read_number(SettingEntry &e, const toml::node *node)
{
    const toml::value<int64_t> *v = node->as_integer();
    if (v == nullptr) return;
    int64_t n = v->get();
    // A DWORD may be stored signed or unsigned (0x80000000 as 2147483648); its 32 bits count.
    if (n < INT32_MIN || n > int64_t{UINT32_MAX}) return;
    e.number = static_cast<int32_t>(static_cast<uint32_t>(n));
}

void read_text(SettingEntry &e, const toml::node *node)
{
    const toml::value<std::string> *v = node->as_string();
    if (v == nullptr) return;
    const std::string &s = v->get();
    // Like a registry read into a 1024-byte buffer: a longer text cannot be read.
    if (s.size() > SETTING_TEXT_SIZE - 1) return;
    memcpy(e.text, s.c_str(), s.size() + 1);
}

} // namespace

std::string settings_default_path()
{
    const char *config = getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, like an unset variable.
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/parvela/settings.toml";
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        struct passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return std::string();
    return std::string(home) + "/.config/parvela/settings.toml";
}

namespace
{

// Sets an unreadable file aside at once, so that nothing of it is lost and the user can be
// told where it went.
void set_aside(const std::string &path)
{
    std::string target = followed_path(path), bad = target + ".bad";
    if (rename(target.c_str(), bad.c_str()) == 0) {
        debug_text("settings: kept %s", bad.c_str());
        unreadable_notice =
            base_name_of(path) + " could not be read; it was kept as " + base_name_of(bad);
    } else {
        unreadable_notice = base_name_of(path) + " could not be read: " + strerror(errno);
    }
}

// The whole file, for the guard to look at before the parser does.
bool read_whole(const std::string &path, std::string *text)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    bool ok = !ferror(f);
    int saved = errno;
    fclose(f);
    errno = saved;
    return ok;
}

// A file that cannot be read as settings: set aside, the defaults stay.
SettingsReadResult unparsable(const std::string &path, const char *why)
{
    debug_text("settings: %s: %s", path.c_str(), why);
    set_aside(path);
    return SETTINGS_READ_UNPARSABLE;
}

} // namespace

SettingsReadResult settings_read(const std::string &path)
{
    unreadable_notice.clear();
    if (path.empty()) return SETTINGS_READ_MISSING;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return SETTINGS_READ_MISSING;

    std::string text;
    if (!read_whole(path, &text)) return unparsable(path, strerror(errno));
    if (!toml_text_safe(text.data(), text.size()))
        return unparsable(path, "a shape the TOML parser may not survive");
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) return unparsable(path, std::string(parsed.error().description()).c_str());
    const toml::table *t = &parsed.table();
    for (const char *part : settings_table_path) {
        const toml::node *sub = t->get(part);
        t = sub ? sub->as_table() : nullptr;
        if (t == nullptr) return SETTINGS_READ_OK; // a file without our table: all defaults
    }
    SettingEntry *table = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        const toml::node *node = t->get(table[i].name);
        if (node == nullptr) continue;
        if (table[i].type == SETTING_NUMBER_TYPE)
            read_number(table[i], node);
        else
            read_text(table[i], node);
    }
    // A file from before TLS names servers that speak only the plain protocol; automatic TLS
    // would send them a ClientHello. New files are written with their use_tls value.
    if (t->get(setting_name(Setting::use_tls)) == nullptr) {
        setting_set_number(Setting::use_tls, 0);
        debug_text("settings: no use_tls value (an older file): the plain protocol");
    }
    return SETTINGS_READ_OK;
}

namespace
{

// A TOML basic string. Bytes that are not UTF-8 cannot be stored in TOML; they become U+FFFD
// so that the file stays readable (everything else of the text survives).
void append_quoted(std::string &out, const char *text)
{
    out += '"';
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    while (*s) {
        unsigned c = *s;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            s++;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
            s++;
        } else {
            uint32_t code_point;
            size_t n =
                utf8_sequence_length(s, static_cast<int>(strnlen((const char *)s, 4)), &code_point);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                s++;
            } else {
                out.append(reinterpret_cast<const char *>(s), n);
                s += n;
            }
        }
    }
    out += '"';
}

std::string settings_document()
{
    std::string doc = "# Parvela settings, rewritten by the program at the end of every run.\n"
                      "[Software.Brindlework.Parvela]\n";
    const SettingEntry *table = settings_table();
    for (int i = 0; i < SETTINGS_COUNT; i++) {
        doc += table[i].name;
        doc += " = ";
        if (table[i].type == SETTING_NUMBER_TYPE)
            doc += std::to_string(table[i].number);
        else
            append_quoted(doc, table[i].text);
        doc += '\n';
    }
    return doc;
}

int write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += static_cast<size_t>(n);
    }
    return 1;
}

void sync_folder(const std::string &folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

const std::string &settings_unreadable_notice()
{
    return unreadable_notice;
}

int settings_remove_stale_temporaries(const std::string &given)
{
    if (given.empty()) return 0;
    std::string path = followed_path(given), folder = folder_of(path), base = base_name_of(path);
    DIR *d = opendir(folder.c_str());
    if (!d) return 0;
    int removed = 0;
    time_t now = time(nullptr);
    while (struct dirent *e = readdir(d)) {
        if (!is_temporary_of(e->d_name, base)) continue;
        std::string file = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
            continue;
        if (now - st.st_mtime < STALE_TEMPORARY_AGE) continue;
        if (unlink(file.c_str()) == 0) removed++;
    }
    closedir(d);
    if (removed) debug_text("settings: removed %d stale temporary files", removed);
    return removed;
}

std::string settings_unwritable_notice(const std::string &given)
{
    if (given.empty()) return "";
    std::string folder = folder_of(followed_path(given));
    // The nearest part of the path that stands must be a folder that takes a new entry: the
    // file's own folder, or the one settings_write would make the rest in.
    std::string at = folder;
    struct stat st = {};
    while (stat(at.c_str(), &st) != 0 && at != "/" && at != ".")
        at = folder_of(at);
    int problem = !S_ISDIR(st.st_mode) ? ENOTDIR : access(at.c_str(), W_OK | X_OK) != 0 ? errno : 0;
    if (problem == 0) return "";
    return "The settings cannot be saved in " + folder + " (" + strerror(problem) +
           "); changes last until Parvela ends.";
}

int settings_write(const std::string &given)
{
    if (given.empty()) return 0;
    // Through a link to its target; the link itself stays as it is.
    std::string path = followed_path(given);
    std::string folder = folder_of(path);
    if (!make_folders(folder)) {
        debug_text("settings: cannot create %s: %s", folder.c_str(), strerror(errno));
        return 0;
    }
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        debug_text("settings: cannot write in %s: %s", folder.c_str(), strerror(errno));
        return 0;
    }
    int ok = write_all(fd, settings_document()) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        debug_text("settings: writing %s failed: %s", path.c_str(), strerror(errno));
        unlink(temp.c_str());
        return 0;
    }
    sync_folder(folder);
    return 1;
}
