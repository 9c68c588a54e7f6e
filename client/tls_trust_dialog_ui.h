// The trust question of an unknown server certificate on screen: the host, the SHA-256
// fingerprint, Accept and Refuse. Main thread, inside a UI frame (the shell calls it through
// shell_ui_add_window).
#pragma once

void tls_trust_dialog_draw();
