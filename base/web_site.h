// The web-site address the Help menu opens and the old-version notice shows: a deployment
// setting of the build (PARVELA_WEB_SITE), by default the bundled manual. Any thread.
#pragma once

const char *web_site_address();
