/*
 * Lays the saver's command-line and environment options over the settings table for one run.
 * Options are first parsed into a SaverOptions; applying it saves the table's current values and
 * then writes the given ones. Restore and reapply switch between the two sets, so they bracket a
 * write of the table and do nothing before the first apply.
 */
#include "app/saver_options.h"

#include "base/debug_text.h"
#include "base/option_value.h"
#include "base/settings.h"

#include <cstdio>
#include <cstring>

namespace
{

struct Switch {
    const char *on, *off;
    // A pointer to member, so one loop can parse, apply and restore all the switches.
    int SaverOptions::*field;
    Setting setting;
};

const Switch switches[] = {
    {"-sunlight", "-no-sunlight", &SaverOptions::sunlight, Setting::view_sunlight},
    {"-trails", "-no-trails", &SaverOptions::trails, Setting::view_trails},
    {"-hide-texts", "-show-texts", &SaverOptions::hide_texts, Setting::saver_hide_texts},
    {"-login", "-no-login", &SaverOptions::login, Setting::autologin},
};
constexpr int SWITCH_COUNT = (int)(sizeof switches / sizeof switches[0]);

SaverOptions given = {-1, -1, -1, -1, 0, "", 0};
// The file's values of what the options replace.
int32_t kept_numbers[SWITCH_COUNT];
char kept_host[SETTING_TEXT_SIZE];
int32_t kept_port;
int applied = 0;

// 1 when argument a is one of the switches (and sets it).
int take_switch(const char *a, SaverOptions *o)
{
    for (const Switch &s : switches) {
        // The comma expression stores the switch's value and then returns 1 for "taken".
        if (strcmp(a, s.on) == 0) return o->*s.field = 1, 1;
        if (strcmp(a, s.off) == 0) return o->*s.field = 0, 1;
    }
    return 0;
}

void take_server(const char *what, const char *value, SaverOptions *o)
{
    int32_t port = 0;
    if (value && option_endpoint(value, o->host, sizeof o->host, 1, &port)) {
        o->has_server = 1;
        o->port = port;
        return;
    }
    fprintf(stderr, "parvela: %s wants HOST:PORT, not \"%s\"; the settings' server is used\n", what,
            value ? value : "");
}

void set_all(const SaverOptions *o)
{
    // A field of -1 was not given and leaves its setting alone, while 0 is a real value and is
    // written.
    for (int i = 0; i < SWITCH_COUNT; i++)
        if (o->*switches[i].field >= 0)
            setting_set_number(switches[i].setting, o->*switches[i].field);
    if (o->has_server) {
        setting_set_text(Setting::host, o->host);
        setting_set_number(Setting::port, o->port);
    }
}

} // namespace

void saver_options_clear(SaverOptions *o)
{
    *o = SaverOptions{-1, -1, -1, -1, 0, "", 0};
}

int saver_options_take(int *argc, char **argv, SaverOptions *out)
{
    saver_options_clear(out);
    // The program name in argv[0] stays. For "parvela -trails -root -server h:1", kept ends at 2
    // (parvela, -root) and taken at 2.
    int kept = 1, taken = 0;
    for (int i = 1; i < *argc; i++) {
        if (take_switch(argv[i], out)) {
            taken++;
        } else if (strcmp(argv[i], "-server") == 0) {
            // The next argument is consumed as the value even when it is refused or starts with a
            // dash; with none left, null is passed and refused.
            take_server("-server", i + 1 < *argc ? argv[++i] : nullptr, out);
            taken++;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    return taken;
}

void saver_options_take_environment(const char *value, SaverOptions *o)
{
    // An endpoint already taken from the arguments wins, so this must run after
    // saver_options_take.
    if (value && value[0] && !o->has_server) take_server("PARVELA_SERVER", value, o);
}

void saver_options_apply(const SaverOptions *o)
{
    given = *o;
    // The old values must be read before set_all overwrites them.
    for (int i = 0; i < SWITCH_COUNT; i++)
        kept_numbers[i] = setting_number(switches[i].setting);
    snprintf(kept_host, sizeof kept_host, "%s", setting_text(Setting::host));
    kept_port = setting_number(Setting::port);
    set_all(o);
    applied = 1;
    debug_text("saver options: sunlight %d trails %d hide texts %d login %d server %s:%d",
               setting_number(Setting::view_sunlight), setting_number(Setting::view_trails),
               setting_number(Setting::saver_hide_texts), setting_number(Setting::autologin),
               setting_text(Setting::host), setting_number(Setting::port));
}

void saver_options_restore()
{
    if (!applied) return;
    // Only overridden settings go back; a change made during the run to any other setting
    // survives.
    for (int i = 0; i < SWITCH_COUNT; i++)
        if (given.*switches[i].field >= 0) setting_set_number(switches[i].setting, kept_numbers[i]);
    if (given.has_server) {
        setting_set_text(Setting::host, kept_host);
        setting_set_number(Setting::port, kept_port);
    }
}

void saver_options_reapply()
{
    if (applied) set_all(&given);
}
