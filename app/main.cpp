// parvela: the globe client, its screensaver forms and its configuration sheet.
#include "app/application.h"
#include "app/memory_trim.h"
#include "app/menu_state.h"
#include "app/module_name.h"
#include "app/run_mode.h"
#include "app/saver_options.h"
#include "app/saver_window.h"
#include "app/shell.h"
#include "app/shell_signals.h"
#include "base/data_paths.h"
#include "base/debug_text.h"
#include "base/settings.h"
#include "base/settings_file.h"
#include "base/user_notice.h"
#include "base/web_site.h"

#include "resources/resource_ids.h"

#include "client/city_search.h"
#include "client/conversations.h"
#include "client/message_log.h"
#include "client/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Plain text with no link to the code that parses the options, so an option changed there has to
// be changed here too.
const char *const USAGE =
    "Usage: parvela [option]\n"
    "       parvela.scr [/s | /c[:window] | /p window | /t | /a]\n"
    "\n"
    "Parvela shows a slowly turning earth on which every user logged in to the\n"
    "server stands as a thin coloured line; users send each other short texts\n"
    "that fly over the globe.\n"
    "\n"
    "Started as parvela (a name without an extension, or one ending in exe) it runs\n"
    "as the client and ignores its options. Under any other name (parvela.scr) the\n"
    "option chooses the mode:\n"
    "  /s        screen saver: full screen, ends on any input\n"
    "  /c        only the configuration sheet (also with no option at all)\n"
    "  /p        preview: ends at once\n"
    "  /t        headless client without a window; ends on SIGINT or SIGTERM\n"
    "  /a        the client, but the window's place is not remembered\n"
    "Options may start with / or -; any other letter counts as /s.\n"
    "\n"
    "  --operator-menu  show the Announce command on the menu bar (menu 102)\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "As an xscreensaver hack (parvela.scr -root, or -window-id ID, or with\n"
    "XSCREENSAVER_WINDOW set) the saver draws into the window it is given and ends\n"
    "when that window is destroyed.\n"
    "xscreensaver's settings dialog passes these, which override the settings file\n"
    "for the run only:\n"
    "  -sunlight, -no-sunlight     the sun lights the earth, with a night side\n"
    "  -trails, -no-trails         flights draw a fading trail\n"
    "  -hide-texts, -show-texts    message texts stay off the screen, or show\n"
    "  -login, -no-login           log in to the server, or only show the globe\n"
    "  -server HOST:PORT           the server to log in to\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/parvela/settings.toml (~/.config/parvela/...).\n"
    "Data: the working folder when it holds the files, else <prefix>/share/parvela.\n"
    "Message logs: the working folder, or $XDG_DATA_HOME/parvela (~/.local/share/\n"
    "parvela) when it cannot be written or is the installed data folder.\n"
    "PARVELA_SERVER=HOST:PORT names the server for the run, over the settings.\n"
    "Debug lines on stderr: set PARVELA_DEBUG=1.\n";

// --help and --version come before the run-mode rules; 1 when one was handled.
bool handled_gnu_option(int argc, char **argv)
{
    // The whole list is searched, so --help also works after other options, as in "parvela.scr /s
    // --help". When both are given, the first one wins.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(USAGE, stdout);
            return true;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("parvela %s\n", PARVELA_VERSION);
            return true;
        }
    }
    return false;
}

// A long option that is none of ours is a slip the user must hear of: the usage, status 2.
// (Single letters keep their rules: any letter not listed is the screen saver.)
bool unknown_long_option(int argc, char **argv)
{
    // Only arguments that begin with two dashes are checked, so -root and /s pass through; a bare
    // "--" counts as unknown. The search stops at the first unknown one and names that one alone.
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--", 2) != 0 || strcmp(argv[i], "--operator-menu") == 0) continue;
        fprintf(stderr, "parvela: unknown option %s\n\n%s", argv[i], USAGE);
        return true;
    }
    return false;
}

// --operator-menu selects the menu with Announce. It is taken out of the arguments so that the
// run-mode rules, which look for the first '-' or '/', never see it.
void take_operator_option(int *argc, char **argv)
{
    // With argc 0 there is no program name to keep, and writing argv[1] below would pass the end
    // of the array.
    if (*argc < 1) return;
    // argv[0] stays and the others close up in place: {parvela.scr, --operator-menu, /s} with argc
    // 3 becomes {parvela.scr, /s} with argc 2. Repeats of the option are dropped too.
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strcmp(argv[i], "--operator-menu") == 0)
            main_menu_set_resource(IDR_MENU_ANNOUNCE);
        else
            argv[kept++] = argv[i];
    }
    // kept never exceeds the old argc, so this write stays within the array, and argv keeps the
    // closing null that C promises.
    argv[kept] = nullptr;
    *argc = kept;
}

} // namespace

// Takes its own options out first, chooses the run mode from what is left and from the module
// name, reads the settings, then hands over to one mode. The status is 2 for an unknown long
// option and 0 on every other return.
int main(int argc, char **argv)
{
    memory_trim_setup();
    if (handled_gnu_option(argc, argv)) return 0;
    if (unknown_long_option(argc, argv)) return 2;
    shell_signals_install();
    take_operator_option(&argc, argv);
    SaverOptions saver_options;
    // argc goes in by address: the command line, the run mode and the saver window below are
    // worked out from the arguments this call leaves.
    saver_options_take(&argc, argv, &saver_options);

    std::string command_line = command_line_from_argv(argc, argv);
    std::string module = module_name_of_process(argc > 0 ? argv[0] : nullptr);
    RunModeChoice choice = choose_run_mode(command_line.c_str(), module.c_str());
    Application *app = application();
    app->run_mode = choice.mode;
    app->owner_window = choice.owner_window;
    // The client itself ignores its command line; the environment names a server for any run.
    if (choice.mode == RUN_APPLICATION) saver_options_clear(&saver_options);
    // Has to follow the clear above, which would otherwise drop a server named in the environment
    // when the mode is the client.
    saver_options_take_environment(getenv("PARVELA_SERVER"), &saver_options);
    debug_text("run mode: %s (%s)", run_mode_name(choice.mode), module.c_str());
    SaverWindowRequest saver = saver_window_parse(argc, argv, getenv("XSCREENSAVER_WINDOW"));
    saver_window_set_request(&saver);

    std::string settings_path = settings_default_path();
    // Read before saver_options_apply further down, so that options given for the run win over the
    // file. A missing or unparsable file does not end the program.
    SettingsReadResult read = settings_read(settings_path);
    debug_text("settings: %s %s", settings_path.c_str(),
               read == SETTINGS_READ_OK        ? "read"
               : read == SETTINGS_READ_MISSING ? "missing, defaults"
                                               : "unparsable, defaults");
    // No window exists yet, so notices are only posted here; configure_run, for one, takes them
    // and shows them once its window is up.
    if (!settings_unreadable_notice().empty())
        user_notice_post(settings_unreadable_notice().c_str());
    std::string unwritable = settings_unwritable_notice(settings_path);
    if (!unwritable.empty()) user_notice_post(unwritable.c_str());
    settings_remove_stale_temporaries(settings_path);
    // The sheet edits the file itself: only a running globe takes the saver's options.
    if (choice.mode != RUN_CONFIGURE) saver_options_apply(&saver_options);

    switch (choice.mode) {
    case RUN_CONFIGURE: configure_run(choice.owner_window, settings_path); break;
    case RUN_PREVIEW: break;
    // All modes but the sheet and the preview share this path; shell_run is given the mode to tell
    // them apart.
    default: {
        DataPaths paths = data_paths_apply();
        web_site_set_data_folder(paths.data_folder.c_str());
        message_log_set_folder(paths.log_folder.c_str());
        city_list_load(CITY_LIST_FILE);
        // The history path is built from the user's data folder, whatever folder the message logs
        // were given above.
        std::string data = data_paths_user_log_folder(getenv("XDG_DATA_HOME"), getenv("HOME"));
        ServerEndpoint server = session_server_endpoint();
        conversations_start(conversations_history_path(data).c_str(), server.host, server.port);
        shell_run(choice.mode, settings_path);
        // Runs only after shell_run has returned, so conversations stay started for as long as the
        // shell can use them.
        conversations_stop();
        break;
    }
    }
    return 0;
}
