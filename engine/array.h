// array: the table of named element pools (element arrays) and their newest-first lists.
// Called only from the thread that runs qel_heartbeat.
#ifndef QEL_ARRAY_H
#define QEL_ARRAY_H

#include "engine/include/qel.h"

#define ARRAY_TABLE_SIZE 256
#define ARRAY_NAME_MAX   32           // with the terminator: names are cut to 31 characters
#define LAZY_BLOCK_MIN   (256 * 1024) // pools from this size on take pages only when used

// Gives the whole pages of the first bytes of an element back to the system, when its pool
// takes its pages as they are used (they read as zeroes when next written); else nothing.
void array_release_pages(int index, void *element, uint32_t bytes);

#endif
