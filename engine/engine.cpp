// engine: start-up (qel_initialize) and the per-frame call (qel_heartbeat).
// Called only from the application's frame-loop thread.
#include "engine/circ.h"
#include "engine/osdep.h"
#include "engine/task.h"
#include "engine/tcp.h"
#include "engine/util.h"

namespace
{

bool initialized;
bool in_heartbeat; // a task callback or watcher calling qel_heartbeat must not run it again

// Undoes a start-up that failed part way. Each handle returns to its empty value, so
// qel_initialize can be tried again and qel_next_deadline_usec skips the connection count.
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
    // The chain stops at the first failure, so end_pools must cope with pools that were not
    // reached; whichever call fails, the caller gets QEL_E_NOMEM.
    if (conn_pool_create(qel_settings.max_connections) < 0 ||
        tcpctx_pool_create(qel_settings.max_tcpcontexts) < 0 ||
        circ_tables_create(qel_settings.circ_tables) < 0 ||
        osdep_fdsets_create(qel_settings.fdset_capacity) < 0 ||
        tcp_poll_create(qel_settings.max_connections, qel_settings.max_tcpcontexts) < 0) {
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
    if (!initialized || tcp_in_poll || in_heartbeat) { // before start-up, or from a callback
        qel_errno = QEL_E_INVAL;
        return;
    }
    in_heartbeat = true;
    util_count_heartbeat();
    tcp_poll();
    qel_task_poll();
    qel_clock_refresh();
    in_heartbeat = false;
}

void qel_heartbeat_wait(long max_wait_usec)
{
    long wait = max_wait_usec > 0 ? max_wait_usec : 0;
    double due = qel_next_deadline_usec();
    // A negative due means nothing is timed and the caller's limit stands. With a limit of 5000, a
    // deadline 2000 ahead gives 2000 and one already past gives 0.
    if (due >= 0) {
        double left = due - qel_engine_clock_usec();
        if (left < (double)wait) wait = left > 0 ? (long)left : 0;
    }
    // From inside a callback the qel_heartbeat below refuses to run, so the wait must not be
    // changed there either.
    if (!in_heartbeat && !tcp_in_poll) tcp_poll_wait_usec = wait;
    qel_heartbeat();
}

int qel_set_wake_fd(int fd)
{
    return tcp_poll_set_wake_fd(fd);
}

double qel_next_deadline_usec(void)
{
    double now = qel_engine_clock_usec();
    if (tcp_poll_work_pending()) return now;
    double due = task_next_due_usec();
    if (conn_pool >= 0 && qel_array_used_count(conn_pool) > 0) {
        // In second 100 this gives 101000000: a task group due at 100400000 still comes first,
        // while a negative due (no task) is replaced.
        double next_second = ((double)qel_engine_time() + 1) * 1000000.0;
        if (due < 0 || next_second < due) due = next_second;
    }
    return due;
}
