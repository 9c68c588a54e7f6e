/*
 * Gives out the build's address until start-up finds a readable manual in the data folder.
 */
#include "base/web_site.h"

#include <cstdio>
#include <unistd.h>

#ifndef PARVELA_WEB_SITE_ADDRESS
#define PARVELA_WEB_SITE_ADDRESS ""
#endif
#ifndef PARVELA_WEB_SITE_IS_MANUAL
#define PARVELA_WEB_SITE_IS_MANUAL 0
#endif

namespace
{

char manual_address[4200] = "";

} // namespace

const char *web_site_address()
{
    return manual_address[0] ? manual_address : PARVELA_WEB_SITE_ADDRESS;
}

void web_site_set_data_folder(const char *folder)
{
    if (!PARVELA_WEB_SITE_IS_MANUAL || !folder || folder[0] != '/') return;
    char path[sizeof manual_address - 8];
    snprintf(path, sizeof path, "%s/manual/index.html", folder);
    // A working folder without the manual keeps the build's own.
    if (access(path, R_OK) == 0) snprintf(manual_address, sizeof manual_address, "file://%s", path);
}
