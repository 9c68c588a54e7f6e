// array: the table of named element pools (element arrays) and their newest-first lists.
// Called only from the thread that runs qel_heartbeat.
#ifndef QEL_ARRAY_H
#define QEL_ARRAY_H

#include "engine/include/qel.h"

#define ARRAY_TABLE_SIZE 256
#define ARRAY_NAME_MAX   32 // with the terminator: names are cut to 31 characters

#endif
