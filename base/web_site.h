// The web-site address the Help menu opens and the old-version notice shows: a deployment
// setting of the build (PARVELA_WEB_SITE), by default the bundled manual. Any thread once set.
#pragma once

const char *web_site_address();
// The bundled manual is the one in this data folder (absolute) when it holds one; an address
// the build was given stays. Called once at start-up, before anything reads the address.
void web_site_set_data_folder(const char *folder);
