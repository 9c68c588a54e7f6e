// task: the task scheduler: task groups in the "taskworld" pool, each with an array of task
// slots that its scans visit a few at a time; qel_task_poll runs after each TCP poll.
// Heartbeat thread only.
#ifndef QEL_TASK_H
#define QEL_TASK_H

#include <stdint.h>

#define TASK_GROUP_SIZE 112 // bytes of one task group record
#define TASK_NAME_MAX   48  // a group's name, with its terminator

struct qel_task;

// The work of a task; a negative result ends the task.
typedef int32_t (*qel_task_fn)(qel_task *task, int32_t first, int32_t second);

struct task_group {
    char name[TASK_NAME_MAX];
    double interval;    // microseconds of the engine clock between two scans
    double last_scan;   // engine clock at the last scan
    int32_t tasks;      // element array of the task slots
    int32_t cursor;     // next slot to visit
    int32_t slot_count; // the cursor wraps here
    int32_t visits;     // slots visited per scan
    double scans;       // statistics
    double live_visits;
    double runs;
    int verbose; // log each wrap of the cursor
};

struct qel_task {
    int live;
    double interval; // microseconds between two runs
    double last_run; // engine clock at the last run
    int32_t first;
    int32_t second;
    qel_task_fn callback;
    int32_t run_count;
};

// The taskworld pool, or -1 when none was made.
extern int task_world;

// Creates the taskworld of count groups: 0 or the array's status. count <= 0: no pool.
int task_world_create(int count);
// Ends the taskworld again (a later start-up step failed).
void task_world_end(void);

// Visits every task group that is due and runs its tasks whose interval has passed.
void qel_task_poll(void);

// The engine clock at which the next task group falls due; negative when there is none.
double task_next_due_usec(void);

// A group of slot_count slots ("task<name>"), scanned every interval microseconds (first
// scan at the first poll), visits_per_scan slots a scan. The group, or null: QEL_E_INVAL
// (no taskworld, bad counts, null name), QEL_E_FULL (taskworld or its slot array).
task_group *task_group_create(const char *name, double interval, int slot_count,
                              int visits_per_scan, int verbose);
// Ends the group's slot array and gives the group back: 0 or QEL_E_INVAL.
int task_group_delete(task_group *group);
// A live task in a free slot of the group, last run = now. The task, or null: QEL_E_INVAL
// (bad group, null callback), QEL_E_FULL (every slot taken).
qel_task *task_create(task_group *group, double interval, qel_task_fn callback, int32_t first,
                      int32_t second);

#endif
