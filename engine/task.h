// task: the task scheduler's group pool ("taskworld") and its poll, run by each heartbeat
// after the TCP poll. Heartbeat thread only.
#ifndef QEL_TASK_H
#define QEL_TASK_H

#define TASK_GROUP_SIZE 112 // bytes of one task group record

// The taskworld pool, or -1 when none was made.
extern int task_world;

// Creates the taskworld of count groups: 0 or the array's status. count <= 0: no pool.
int task_world_create(int count);
// Ends the taskworld again (a later start-up step failed).
void task_world_end(void);

// Visits every task group that is due and runs its tasks whose interval has passed.
void qel_task_poll(void);

#endif
