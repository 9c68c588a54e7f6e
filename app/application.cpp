/*
 * Keeps one Application, zeroed at start, and shares it by pointer.
 */
#include "app/application.h"

namespace
{
Application the_application;
}

Application *application()
{
    return &the_application;
}

void application_request_quit()
{
    the_application.quit_request = 1;
}
