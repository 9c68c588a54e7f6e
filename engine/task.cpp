// task: the taskworld, its poll, and the calls that make groups and tasks.
#include "engine/task.h"

#include "engine/util.h"

#include <cstring>

// Runs periodic callbacks in two levels: the taskworld is a pool of groups, and each group owns an
// array of task slots. qel_task_poll picks the groups whose interval has passed, and scan_group
// then visits a limited number of slots from where the last scan stopped, calling the tasks that
// are due themselves. task_world_create must succeed with a positive count before groups can be
// made. A callback may delete its own group, which the scan learns through scanning and
// scanning_deleted.
static_assert(sizeof(task_group) <= TASK_GROUP_SIZE, "a task group fits its pool element");

int task_world = -1;

namespace
{

enum { ARRAY_NAME_CHARS = 32 };

// The group whose scan is running, and whether a callback deleted it: the scan must not
// touch the group record (or its freed slot array) after that.
task_group *scanning;
bool scanning_deleted;

bool group_ok(const task_group *group)
{
    if (task_world < 0 || group == nullptr) return false;
    // The pointer must be the very object the pool has in use at that index, so a group already
    // given back is refused instead of being read.
    int n = qel_array_index_of(task_world, group);
    return n >= 0 && qel_array_used_object_at(task_world, n) == group;
}

// One scan of a due group: visits its slots from the cursor, runs the tasks that are due.
void scan_group(task_group *group, double now)
{
    group->scans += 1;
    // Set before the callbacks run, so a scan that stops early still waits a full interval before
    // the next one.
    group->last_scan = now;
    // With 100 slots and 30 visits the cursor goes 0, 30, 60, 90, then wraps to 20, so a full pass
    // takes four scans and a due task may wait that long.
    for (int32_t i = 0; i < group->visits; i++) {
        qel_task *task = static_cast<qel_task *>(qel_array_object_at(group->tasks, group->cursor));
        if (task == nullptr) {
            qel_log_error("Bug: task.c: qel_task_poll bug 1\n");
            return;
        }
        if (task->live) {
            group->live_visits += 1;
            // The comparison is strict: a task last run at 1000 with interval 100 runs at 1101,
            // not at 1100. When visits exceed the slot count, this also stops a second run in the
            // same scan, as last_run then equals now.
            if (task->last_run + task->interval < now) {
                int32_t rc = task->callback(task, task->first, task->second);
                // Must come before any use of rc: the task lies in the array that was freed with
                // the group.
                if (scanning_deleted) return;
                if (rc < 0) {
                    // A negative result retires the task; live has to drop with the callback,
                    // since it is what keeps later scans from calling null.
                    task->live = 0;
                    task->callback = nullptr;
                }
                group->runs += 1;
                task->last_run = now;
                task->run_count++;
            }
        }
        if (++group->cursor >= group->slot_count) {
            group->cursor = 0;
            if (group->verbose) qel_log_error("[task %s scan complete]\n", group->name);
        }
    }
}

} // namespace

int task_world_create(int count)
{
    // No world is a valid setup: task_world stays -1, polls return at once and task_group_create
    // refuses.
    if (count <= 0) return 0;
    int index = qel_init_array(TASK_GROUP_SIZE, count, "taskworld");
    if (index < 0) return index;
    task_world = index;
    return 0;
}

void task_world_end(void)
{
    if (task_world >= 0) qel_end_array(task_world);
    task_world = -1;
}

void qel_task_poll(void)
{
    if (task_world < 0) return;
    // One reading serves all groups of this poll, so time spent in callbacks does not make later
    // groups due.
    double now = qel_engine_clock_usec();
    for (void *p = qel_array_first(task_world); p != nullptr; p = qel_array_next(task_world, p)) {
        task_group *group = static_cast<task_group *>(p);
        if (group->last_scan + group->interval > now) continue;
        scanning = group;
        scanning_deleted = false;
        scan_group(group, now);
        scanning = nullptr;
    }
    qel_errno = 0;
}

double task_next_due_usec(void)
{
    double due = -1;
    if (task_world < 0) return due;
    for (void *p = qel_array_first(task_world); p != nullptr; p = qel_array_next(task_world, p)) {
        const task_group *group = static_cast<const task_group *>(p);
        // Only group intervals count, not those of the tasks inside, and the time may already be
        // past. Groups due at 5000 and 3000 give 3000; -1 means no groups.
        double at = group->last_scan + group->interval;
        if (due < 0 || at < due) due = at;
    }
    return due;
}

task_group *task_group_create(const char *name, double interval, int slot_count,
                              int visits_per_scan, int verbose)
{
    if (task_world < 0 || name == nullptr || slot_count <= 0 || visits_per_scan <= 0 ||
        interval < 0) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    task_group *group = static_cast<task_group *>(qel_alloc_array_object(task_world));
    if (group == nullptr) return nullptr;
    char array_name[ARRAY_NAME_CHARS];
    qel_snprintf(array_name, sizeof array_name, "task%s", name);
    int tasks = qel_init_array(sizeof(qel_task), slot_count, array_name);
    if (tasks < 0) {
        // The group element was taken first, so it goes back to the pool when its slot array
        // cannot be made.
        qel_free_array_object(task_world, group);
        qel_errno = QEL_E_FULL;
        return nullptr;
    }
    memset(group, 0, sizeof *group);
    qel_strlcpy(group->name, sizeof group->name, name);
    group->interval = interval;
    // Backdated by one interval so that the group is due at the next poll: created at 10000 with
    // interval 3000, it starts from 7000.
    group->last_scan = qel_engine_clock_usec() - interval;
    group->tasks = tasks;
    group->slot_count = slot_count;
    group->visits = visits_per_scan;
    group->verbose = verbose ? 1 : 0;
    qel_errno = 0;
    return group;
}

int task_group_delete(task_group *group)
{
    if (!group_ok(group)) return util_fail(QEL_E_INVAL);
    // Only the group being scanned needs the flag, and it is raised before the memory goes; every
    // task pointer of the group is invalid afterwards.
    if (group == scanning) scanning_deleted = true;
    qel_end_array(group->tasks);
    qel_free_array_object(task_world, group);
    qel_errno = 0;
    return 0;
}

qel_task *task_create(task_group *group, double interval, qel_task_fn callback, int32_t first,
                      int32_t second)
{
    if (!group_ok(group) || callback == nullptr || interval < 0) {
        qel_errno = QEL_E_INVAL;
        return nullptr;
    }
    qel_task *task = static_cast<qel_task *>(qel_alloc_array_object(group->tasks));
    if (task == nullptr) return nullptr;
    task->live = 1;
    task->interval = interval;
    // Unlike a new group, a new task waits out its own interval before its first run.
    task->last_run = qel_engine_clock_usec();
    task->first = first;
    task->second = second;
    task->callback = callback;
    task->run_count = 0;
    qel_errno = 0;
    return task;
}
