#include "base/web_site.h"

#ifndef PARVELA_WEB_SITE_ADDRESS
#define PARVELA_WEB_SITE_ADDRESS ""
#endif

const char *web_site_address()
{
    return PARVELA_WEB_SITE_ADDRESS;
}
