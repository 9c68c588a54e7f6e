// task: the taskworld and its poll. Nothing creates task groups yet, so the poll walks an
// empty taskworld.
#include "task.h"

#include "util.h"

int task_world = -1;

int task_world_create(int count)
{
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
    for (void *group = qel_array_first(task_world); group != nullptr;
         group = qel_array_next(task_world, group)) {
        // No group records exist yet; the scheduler fills this walk in.
    }
}
