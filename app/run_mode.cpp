#include "app/run_mode.h"

#include <cctype>
#include <cstring>

namespace
{

const char *skip_program_path(const char *p)
{
    if (*p == '"') {
        const char *close = strchr(p + 1, '"');
        return close ? close + 1 : p + strlen(p);
    }
    const char *blank = strchr(p, ' ');
    return blank ? blank + 1 : p + strlen(p);
}

const char *file_part(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    if (backslash && (!slash || backslash > slash)) slash = backslash;
    return slash ? slash + 1 : path;
}

// The program file counts as the client itself: a Windows-style "...exe" name, or an ordinary
// Linux program name without an extension ("parvela"); "parvela.scr" is the saver file.
bool runs_as_application(const char *module_name)
{
    size_t n = strlen(module_name);
    if (n > 4) {
        const char *tail = module_name + n - 3;
        if (tolower((unsigned char)tail[0]) == 'e' && tolower((unsigned char)tail[1]) == 'x' &&
            tolower((unsigned char)tail[2]) == 'e')
            return true;
    }
    const char *file = file_part(module_name);
    // A leading dot marks a hidden file, not an extension.
    return file[0] != '\0' && strchr(file + 1, '.') == nullptr;
}

// The first run of digits after the option letter, whatever stands between; 0 when there is
// none or it does not fit in 64 bits.
uint64_t owner_window_after(const char *p)
{
    while (*p && !isdigit((unsigned char)*p))
        p++;
    uint64_t v = 0;
    for (; isdigit((unsigned char)*p); p++) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10) return 0;
        v = v * 10 + digit;
    }
    return v;
}

} // namespace

RunModeChoice choose_run_mode(const char *command_line, const char *module_name)
{
    RunModeChoice choice = {RUN_CONFIGURE, 0};
    const char *rest = skip_program_path(command_line ? command_line : "");
    if (runs_as_application(module_name ? module_name : "")) {
        choice.mode = RUN_APPLICATION;
        return choice;
    }
    const char *option = strpbrk(rest, "/-");
    if (option == nullptr) return choice;
    char letter = static_cast<char>(tolower((unsigned char)option[1]));
    switch (letter) {
    case 'a':
        choice.mode = RUN_SAVER_APPLICATION;
        choice.owner_window = owner_window_after(option + 2);
        break;
    case 'c': choice.owner_window = owner_window_after(option + 2); break;
    case 'p':
        choice.mode = RUN_PREVIEW;
        choice.owner_window = owner_window_after(option + 2);
        break;
    case 't': choice.mode = RUN_WINDOWLESS_SAVER; break;
    default: choice.mode = RUN_SCREEN_SAVER; break;
    }
    return choice;
}

std::string command_line_from_argv(int argc, char **argv)
{
    std::string line = "\"";
    // The path is only skipped by the parser; a quote inside it would end the skip too early.
    for (const char *p = (argc > 0 && argv[0]) ? argv[0] : ""; *p; p++)
        if (*p != '"') line += *p;
    line += '"';
    for (int i = 1; i < argc; i++) {
        line += ' ';
        line += argv[i];
    }
    return line;
}

int run_mode_is_saver(RunMode mode)
{
    return mode == RUN_SCREEN_SAVER || mode == RUN_WINDOWLESS_SAVER;
}

const char *run_mode_name(RunMode mode)
{
    switch (mode) {
    case RUN_APPLICATION: return "Application";
    case RUN_CONFIGURE: return "Configure";
    case RUN_PREVIEW: return "Preview";
    case RUN_SCREEN_SAVER: return "ScreenSaver";
    case RUN_WINDOWLESS_SAVER: return "WindowlessSaver";
    case RUN_SAVER_APPLICATION: return "SaverApplication";
    }
    return "?";
}
