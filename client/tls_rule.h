// tls_rule: the client's TLS choices as pure functions: whether a host gets TLS, what the
// Networking page's check box shows and stores, the pinned fingerprint's text, and what a
// failed handshake means for the session. Any thread; no state.
#pragma once

#include "engine/include/qel.h"

#include <cstdint>

// Hex digits of a fingerprint as the settings keep it, and its colon-separated display form.
inline constexpr int TLS_PIN_TEXT_SIZE = 2 * QEL_TLS_FINGERPRINT_LEN + 1;
inline constexpr int TLS_FINGERPRINT_DISPLAY_SIZE = 3 * QEL_TLS_FINGERPRINT_LEN;

// 1 for every host but this machine: "localhost" (any case, with or without the final dot),
// the dotted addresses 127.0.0.0/8 and ::1 (bare or in brackets, "[::1]:40000"), where the demo
// server talks plain.
int tls_automatic_for_host(const char *host);
// use_tls as stored (SETTING_TLS_AUTOMATIC, 1, 0) for this host: 1 when TLS is used.
int tls_wanted(int32_t use_tls, const char *host);
// The value the check box stores: automatic while it agrees with the host's own choice, so a
// later change of host keeps choosing by itself; otherwise the box's explicit 1 or 0.
int32_t tls_setting_from_box(int checked, const char *host);

// The pinned fingerprint: 64 hex digits, any case, pairs optionally separated by ':'.
enum TlsPinParse { TLS_PIN_MALFORMED = -1, TLS_PIN_NONE = 0, TLS_PIN_SET = 1 };
TlsPinParse tls_pin_parse(const char *text, unsigned char sha256[QEL_TLS_FINGERPRINT_LEN]);
// Lowercase hex without separators (the stored form); size at least TLS_PIN_TEXT_SIZE.
void tls_pin_format(const unsigned char sha256[QEL_TLS_FINGERPRINT_LEN], char *text, int size);
// "AB:CD:..." as openssl prints fingerprints; size at least TLS_FINGERPRINT_DISPLAY_SIZE.
void tls_fingerprint_display(const unsigned char sha256[QEL_TLS_FINGERPRINT_LEN], char *text,
                             int size);

// What a failed handshake asks of the session. The ones that say nothing of the server's
// TLS are tried again on the session's schedule, as a plain connection's would be.
enum TlsVerdict {
    TLS_RETRY,        // a TLS server that failed otherwise: try again like a lost network
    TLS_NOT_OFFERED,  // the server speaks no TLS: stop, tell the user, never fall back
    TLS_ASK_TRUST,    // an unknown certificate and no pin: show its fingerprint, ask
    TLS_PIN_MISMATCH, // a pin is set and the server shows another certificate: refuse
    TLS_NO_ANSWER,    // the peer said nothing to the hello: no answer, tried again later
    TLS_UNREACHABLE,  // the connect failed (refused, unreachable): tried again later
    TLS_CLOSED,       // the peer closed before any answer: tried again later
};
TlsVerdict tls_judge_failure(const qel_tls_failure_t *failure, int pinned);
