// util: status, settings, memory hooks, the engine clock and the text utilities.
// Called only from the thread that runs qel_heartbeat.
#ifndef QEL_UTIL_H
#define QEL_UTIL_H

#include "engine/include/qel.h"

// Where the select sets stop counting (tcpcontexts + connections + 3), set at start-up.
extern int qel_select_width;

// Sets qel_errno and returns the code, so a failure is one statement.
static inline int util_fail(int code)
{
    qel_errno = code;
    return code;
}

// Raised at the start of each heartbeat.
void util_count_heartbeat(void);

// Remembered by the poll for qel_poll_activity.
void util_set_poll_activity(int activity);

// The log's process id, taken at start-up.
void log_set_pid(int pid);

#endif
