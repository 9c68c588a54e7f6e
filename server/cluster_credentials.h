// cluster_credentials: the account a server uses on NATS, from the file that
// --cluster-credentials names (never from the command line, where every user of the machine
// could read it). Pure; any thread, one read at a time.
//
// The file has "key=value" lines ("#" lines are comments):
//   user=node1          the NATS user of this server (with its publish permissions)
//   password=...        its password
//   ca=/etc/nats/ca.pem the certificate authority of the NATS servers, for tls:// URLs
// The password is never written to a log or an error message.
#ifndef PARVELA_CLUSTER_CREDENTIALS_H
#define PARVELA_CLUSTER_CREDENTIALS_H

#include "server/server_options.h"

#define CLUSTER_CREDENTIAL_MAX 256

struct ClusterCredentials {
    char user[CLUSTER_CREDENTIAL_MAX];
    char password[CLUSTER_CREDENTIAL_MAX];
    char ca[SERVER_PATH_MAX];
};

// Reads the file into c (emptied first). 0, or -1 with the reason in error: the file cannot be
// read, a key is unknown or a value too long, or a user without a password (or the other way).
int cluster_credentials_read(const char *path, ClusterCredentials *c, char *error, int size);
// Overwrites what c holds.
void cluster_credentials_wipe(ClusterCredentials *c);

#endif
