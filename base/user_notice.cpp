/*
 * A ring of fixed slots: first is the oldest notice, count how many wait.
 */
#include "base/user_notice.h"

#include "base/debug_text.h"

#include <cstdio>

namespace
{

char notices[USER_NOTICE_CAPACITY][USER_NOTICE_SIZE];
int first = 0, count = 0;

} // namespace

void user_notice_post(const char *text)
{
    debug_text("notice: %s", text);
    if (count == USER_NOTICE_CAPACITY) return;
    // With first 6 and count 3 this is slot (6 + 3) % 8 = 1.
    snprintf(notices[(first + count) % USER_NOTICE_CAPACITY], USER_NOTICE_SIZE, "%s", text);
    count++;
}

int user_notice_take(char *out, int size)
{
    if (count == 0) return 0;
    snprintf(out, (size_t)size, "%s", notices[first]);
    first = (first + 1) % USER_NOTICE_CAPACITY;
    count--;
    return 1;
}
