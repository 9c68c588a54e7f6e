// saver_options: the saver's settings as xscreensaver's settings dialog passes them
// (hacks/config/parvela.xml): -sunlight/-no-sunlight, -trails/-no-trails,
// -hide-texts/-show-texts, -login/-no-login and -server HOST:PORT. They override the settings
// file for the run only: the file keeps the user's own values. Main thread only.
#pragma once

inline constexpr int SAVER_OPTION_HOST_SIZE = 256;

struct SaverOptions {
    // -1: not given; otherwise the value the option sets.
    int sunlight, trails, hide_texts, login;
    int has_server;
    char host[SAVER_OPTION_HOST_SIZE];
    int port;
};

// Takes the saver's options out of argv (so that the run-mode rules, which look for the first
// '-' or '/', never see them) into *out; a -server value that is not HOST:PORT is refused
// with a line on stderr and left out. Returns the number of options taken.
int saver_options_take(int *argc, char **argv, SaverOptions *out);

// No option given.
void saver_options_clear(SaverOptions *o);

// The server for the run from the environment (PARVELA_SERVER=HOST:PORT, as the demo script
// gives it) unless -server gave one; a value that is not HOST:PORT is refused on stderr.
void saver_options_take_environment(const char *value, SaverOptions *o);

// Sets the table's entries from the options given, remembering the values they replace.
void saver_options_apply(const SaverOptions *o);
// Puts the replaced values back (before the table is written) and takes the options again.
void saver_options_restore();
void saver_options_reapply();
