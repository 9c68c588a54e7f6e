// server_config_file: the options in a TOML file (/etc/parvela/server.toml for the service):
// each key is an option's name without its dashes, with a value of the option's kind (true or
// false for a flag, a number, a string). Reads the file; any thread.
#ifndef PARVELA_SERVER_CONFIG_FILE_H
#define PARVELA_SERVER_CONFIG_FILE_H

#include "server/server_options.h"

// Sets every option the file names in o. 0, or -1 with "PATH line N: KEY: REASON" (or
// "PATH: REASON" when the file cannot be read) in error; o may then hold some of the file's
// values.
int server_config_file_apply(const char *path, ServerOptions *o, char *error, int error_size);

#endif
