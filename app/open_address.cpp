#include "app/open_address.h"

#include "base/debug_text.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char **environ;

namespace
{

// Children not yet collected; more than a few at once only happens with a stuck browser.
constexpr int MAX_CHILDREN = 8;
pid_t children[MAX_CHILDREN];
int child_count = 0;

} // namespace

void open_address_reap()
{
    for (int i = 0; i < child_count;) {
        if (waitpid(children[i], nullptr, WNOHANG) != 0) {
            children[i] = children[--child_count];
        } else {
            i++;
        }
    }
}

int open_address(const char *address)
{
    // An address that looks like an option would be read as one by xdg-open.
    if (address == nullptr || address[0] == '\0' || address[0] == '-') return 0;
    open_address_reap();
    if (child_count == MAX_CHILDREN) return 0;
    char program[] = "xdg-open";
    char *argv[] = {program, const_cast<char *>(address), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        debug_text("open address: xdg-open: %s", strerror(rc));
        return 0;
    }
    children[child_count++] = pid;
    debug_text("open address: %s", address);
    return 1;
}
