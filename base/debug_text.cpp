#include "base/debug_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

int debug_text_enabled()
{
    // Read at every call, so that a test may set the variable after start-up; a getenv is a
    // short walk over the environment.
    const char *flag = getenv("PARVELA_DEBUG");
    return flag != nullptr && flag[0] != '\0';
}

void debug_text(const char *format, ...)
{
    if (!debug_text_enabled()) return;
    char line[1200];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One write per line keeps lines of several threads from interleaving.
    fprintf(stderr, "%s\n", line);
}
