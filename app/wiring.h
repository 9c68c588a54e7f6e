// The program's glue: every hook table that lets a lower layer ask the shell for something
// (commands, markers, client, configuration sheet, render device) is installed here, and the
// commands are pointed straight at the session and the message dialogs. Main thread only.
#pragma once

// The configuration sheet's hooks (its message box and the coordinate picker); Configure mode
// needs only these.
void wiring_install_config_sheet();

// Every hook table and the message dialogs' window; once, before the window is made.
void wiring_install();
