// server_reload: load what the new options name, then apply what may change while running.
#include "server/server_reload.h"

#include "protocol/send.h"
#include "server/announce_password.h"
#include "server/ban_list.h"
#include "server/server_log.h"
#include "server/server_session.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

namespace
{

// What the new options name, loaded before anything changes.
struct Loaded {
    BanList bans;
    int bans_loaded;
    PasswordHash announce;
    int announce_loaded;
};

void release(Loaded *l)
{
    ban_list_free(&l->bans);
    password_wipe(&l->announce, (int)sizeof l->announce);
}

int load_named(const ServerOptions *fresh, Loaded *l, char *error, int error_size)
{
    memset(l, 0, sizeof *l);
    if (fresh->ban_file[0] != '\0') {
        if (ban_list_load(&l->bans, fresh->ban_file, error, error_size) != 0) return -1;
        l->bans_loaded = 1;
    }
    // The environment's password was wiped at the start: without a file the running one
    // stays.
    if (fresh->password_file[0] != '\0') {
        if (password_load(&l->announce, fresh->password_file, error, error_size) < 0) return -1;
        l->announce_loaded = 1;
    }
    return 0;
}

// The certificate and key again, for new handshakes (the engine keeps the old pair when
// they do not load). 0, 1 when the certificate changed, or -1 with the reason.
int reload_tls(const ServerOptions *fresh, char *error, int error_size)
{
    Server *st = &server_state;
    if (st->tls_context == nullptr || fresh->tls_cert[0] == '\0') return 0;
    qel_tls_settings_t tls = {};
    tls.certificate_file = fresh->tls_cert;
    tls.key_file = fresh->tls_key;
    if (qel_tcpcontext_set_tls(st->tls_context, &tls) != 0) {
        snprintf(error, (size_t)error_size,
                 "cannot use the TLS certificate %s with the key %s (engine status %d)",
                 fresh->tls_cert, fresh->tls_key, qel_errno);
        return -1;
    }
    char after[65];
    certificate_fingerprint(fresh->tls_cert, after, (int)sizeof after);
    bool changed = strcmp(st->tls_fingerprint, after) != 0 ||
                   strcmp(st->config.options.tls_key, fresh->tls_key) != 0;
    memcpy(st->tls_fingerprint, after, sizeof after);
    if (changed)
        server_log("reload: TLS certificate %s (sha256 %s) and key %s for new handshakes",
                   fresh->tls_cert, after, fresh->tls_key);
    return changed ? 1 : 0;
}

void copy_option(const ServerOption *option, const ServerOptions *from, ServerOptions *to)
{
    const char *f = reinterpret_cast<const char *>(from);
    char *t = reinterpret_cast<char *>(to);
    size_t size = option->kind == OPTION_FLAG       ? sizeof(int)
                  : option->kind == OPTION_NUMBER   ? sizeof(int32_t)
                  : option->kind == OPTION_FRACTION ? sizeof(double)
                                                    : option->field_size;
    memcpy(t + option->field, f + option->field, size);
    if (option->second_field != 0)
        memcpy(t + option->second_field, f + option->second_field, sizeof(int32_t));
}

// Those with a line of their own (TLS, password, bans) are logged where they are applied.
bool logged_elsewhere(const ServerOption *option)
{
    static const char *const names[] = {"--tls-cert", "--tls-key", "--announce-password-file",
                                        "--ban-file"};
    for (const char *name : names)
        if (strcmp(option->name, name) == 0) return true;
    return false;
}

// Every option whose value differs: the live ones are taken, the others logged as waiting
// for a restart. The number taken.
int apply_options(const ServerOptions *fresh)
{
    ServerOptions *running = &server_state.config.options;
    int count = 0, taken = 0;
    const ServerOption *table = server_option_table(&count);
    for (int i = 0; i < count; i++) {
        const ServerOption *option = &table[i];
        if (option->reload == OPTION_COMMAND || server_option_same(option, running, fresh))
            continue;
        char was[300], now[300];
        server_option_format(option, running, was, (int)sizeof was);
        server_option_format(option, fresh, now, (int)sizeof now);
        if (option->reload == OPTION_RESTART) {
            server_log("warning: reload: %s %s needs a restart; %s stays until then",
                       option->name + 2, now, was);
            continue;
        }
        copy_option(option, fresh, running);
        if (!logged_elsewhere(option)) {
            server_log("reload: %s %s (was %s)", option->name + 2, now, was);
            taken++;
        }
    }
    return taken;
}

// New rates reach the sessions and addresses that are there already, not only new ones.
void retune_limits(void)
{
    Server *st = &server_state;
    const ServerOptions *o = &st->config.options;
    for (int i = 0; i < st->session_capacity; i++)
        if (st->sessions[i].in_use)
            token_bucket_retune(&st->sessions[i].bucket, o->rate_per_second, o->rate_burst);
    address_limits_retune(&st->limits, o->login_rate);
    server_log_set_verbose(o->verbose);
}

int apply_password(Loaded *l, const ServerOptions *fresh)
{
    Server *st = &server_state;
    bool had_file = st->config.options.password_file[0] != '\0';
    if (l->announce_loaded) {
        // A hash line read again is the same hash; a password in plain text gets a new salt
        // each time, so it counts as new.
        bool same = memcmp(&st->config.announce, &l->announce, sizeof l->announce) == 0 &&
                    strcmp(st->config.options.password_file, fresh->password_file) == 0;
        st->config.announce = l->announce;
        if (same) return 0;
        server_log("reload: announce password from %s (announcements %s)", fresh->password_file,
                   st->config.announce.set ? "on" : "off");
        return 1;
    }
    if (!had_file) return 0;
    memset(&st->config.announce, 0, sizeof st->config.announce);
    server_log("reload: no announce password file any more; announcements off");
    return 1;
}

// Closes every logged-in session that a ban now names.
void close_banned(void)
{
    Server *st = &server_state;
    for (int i = 0; i < st->session_capacity; i++) {
        Session *s = &st->sessions[i];
        if (!s->in_use || s->closing || !session_logged_in(s)) continue;
        const User *u = &st->users.slots[s->user_slot];
        const Ban *ban = session_ban(s, u->nickname, u->nickname_length);
        if (ban == nullptr) continue;
        char nick[LOG_SAFE_NICKNAME];
        log_safe_text(nick, (int)sizeof nick, u->nickname, u->nickname_length);
        server_log("ban: closing user %u \"%s\" from %s: %s (line %d of the ban file)", s->user_id,
                   nick, s->peer, ban->reason, ban->line);
        char text[PROTOCOL_TEXT_MAX + 1];
        snprintf(text, sizeof text, "Banned from this server: %s", ban->reason);
        SystemTextMessage m = {};
        m.text_length = (int32_t)strlen(text);
        memcpy(m.text, text, (size_t)m.text_length + 1);
        m.red = 255;
        m.green = 128;
        unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
        session_send_optional(s, area, protocol_pack_system_text(area, (int)sizeof area, &m));
        session_close(s, "banned");
    }
}

int apply_bans(Loaded *l, const ServerOptions *fresh)
{
    Server *st = &server_state;
    bool changed = !ban_list_same(&st->bans, &l->bans);
    int was = st->bans.count;
    ban_list_free(&st->bans);
    st->bans = l->bans; // an empty list when no file is named
    l->bans = {nullptr, 0};
    if (!changed) return 0;
    if (fresh->ban_file[0] != '\0')
        server_log("reload: ban file %s: %d bans (was %d)", fresh->ban_file, st->bans.count, was);
    else
        server_log("reload: no ban file any more; %d bans lifted", was);
    close_banned();
    return 1;
}

} // namespace

int server_reload(const ServerOptions *fresh, char *error, int error_size)
{
    if (!server_state.running) {
        snprintf(error, (size_t)error_size, "the server is not running");
        return -1;
    }
    if (server_options_check(fresh, error, error_size) != 0) return -1;
    Loaded loaded;
    if (load_named(fresh, &loaded, error, error_size) != 0) {
        release(&loaded);
        return -1;
    }
    // The last step that may fail: nothing has changed before it.
    int changes = reload_tls(fresh, error, error_size);
    if (changes < 0) {
        release(&loaded);
        return -1;
    }
    changes += apply_password(&loaded, fresh);
    changes += apply_bans(&loaded, fresh);
    changes += apply_options(fresh);
    retune_limits();
    release(&loaded);
    return changes;
}
