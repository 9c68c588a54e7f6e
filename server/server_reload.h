// server_reload: a running server takes a new configuration without dropping anyone
// (SIGHUP, `systemctl reload`). Server thread only, between heartbeats.
//
// What a reload changes at once: the TLS certificate and key (new handshakes use the new
// pair, open sessions keep theirs), the motd, the rates and limits, the announce password
// (its file read again), the ban list (sessions a new ban names are closed), verbose. What
// only a start can change (listen addresses, node id, max users, ...) keeps its running
// value and is logged as "needs a restart". Each change is logged, one line each.
#ifndef PARVELA_SERVER_RELOAD_H
#define PARVELA_SERVER_RELOAD_H

#include "server/server_options.h"

// Applies fresh (the options read again: defaults, file, environment, the same command
// line). Everything it names is loaded first (ban file, password file, certificate and key);
// when any of it fails nothing changes and -1 comes back with the reason in error. Else the
// number of changes applied (0: none), the restarts it needs logged.
int server_reload(const ServerOptions *fresh, char *error, int error_size);

#endif
