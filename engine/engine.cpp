// engine: start-up (qel_initialize) and the per-frame call (qel_heartbeat).
// Called only from the application's frame-loop thread.
#include "circ.h"
#include "osdep.h"
#include "task.h"
#include "tcp.h"
#include "util.h"

namespace
{

// Builds the engine's pools once and then runs one frame per call. This flag is set only after
// every creation step has succeeded, and qel_heartbeat does no work before that. Each heartbeat
// polls the sockets first, then the tasks, and refreshes the clock last.
bool initialized;

// Undoes a start-up that failed partway: the index tests skip pools that were not created, and the
// resets leave no stale index or pointer behind.
void end_pools()
{
    task_world_end();
    if (conn_pool >= 0) qel_end_array(conn_pool);
    conn_pool = -1;
    if (tcpctx_pool >= 0) qel_end_array(tcpctx_pool);
    tcpctx_pool = -1;
    qel_free(circ_tables);
    circ_tables = nullptr;
    circ_table_count = 0;
}

} // namespace

int qel_initialize(void)
{
    if (initialized) {
        qel_errno = 0;
        return 0;
    }
    log_set_pid(osdep_getpid());
    if (osdep_winsock_start() < 0) qel_log_error("Fatal:1000 cannot initialize winsock\n");
    qel_clock_refresh();
    int rc = task_world_create(qel_settings.max_task_groups);
    if (rc < 0) return util_fail(rc);
    // The first failure skips the remaining creations.
    if (conn_pool_create(qel_settings.max_connections) < 0 ||
        tcpctx_pool_create(qel_settings.max_tcpcontexts) < 0 ||
        circ_tables_create(qel_settings.circ_tables) < 0 ||
        osdep_fdsets_create(qel_settings.fdset_capacity) < 0) {
        end_pools();
        return util_fail(QEL_E_NOMEM);
    }
    qel_select_width = qel_settings.max_tcpcontexts + qel_settings.max_connections + 3;
    initialized = true;
    qel_errno = 0;
    return 0;
}

void qel_heartbeat(void)
{
    if (!initialized || tcp_in_poll) { // before start-up, or from inside a callback
        qel_errno = QEL_E_INVAL;
        return;
    }
    util_count_heartbeat();
    tcp_poll();
    qel_task_poll();
    qel_clock_refresh();
}
