// Opens an address (the web site) in the user's browser through xdg-open, started directly
// with an argument vector (no shell, so the address cannot become a command). Main thread.
#pragma once

// 1 when xdg-open was started; failures are not reported to the user.
int open_address(const char *address);
// Collects the exit status of finished xdg-open processes; cheap when there are none.
void open_address_reap();
