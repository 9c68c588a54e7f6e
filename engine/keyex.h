// keyex: the Diffie-Hellman negotiation on a connection's raw stream before any
// application byte passes: the client hello, the server parameters, the client public
// value, and the shared key they leave in the connection. Heartbeat thread only.
#ifndef QEL_KEYEX_H
#define QEL_KEYEX_H

#include "engine/conn.h"

// The group: generator 2 and the 1024-bit MODP modulus of RFC 2409 (the "Second Oakley
// Group"), as 256 lower-case hexadecimal digits.
extern const char keyex_generator[];
extern const char keyex_modulus[];

#define KEYEX_HELLO_LEN       8    // version, secret key length
#define KEYEX_PARAMS_HEADER   16   // status, Lg, Lp, Ly
#define KEYEX_GENERATOR_LIMIT 62   // longest generator text accepted
#define KEYEX_NUMBER_LIMIT    1022 // longest modulus or public value text accepted
#define KEYEX_RESULT_MAX      1024 // working texts of the arithmetic
#define KEYEX_SERVER_ROOM_MIN 800  // raw send room a server wants before it answers a hello
// The largest server parameters a client may have to hold at once.
#define KEYEX_PARAMS_MAX (KEYEX_PARAMS_HEADER + KEYEX_GENERATOR_LIMIT + 2 * KEYEX_NUMBER_LIMIT)

// Status values of the server parameters.
#define KEYEX_ACCEPTED          0
#define KEYEX_BAD_VERSION       3
#define KEYEX_BAD_SECRET_LENGTH 4

// Queues the client hello and enters the busy state: 0, or QEL_E_FULL (no raw send room).
int keyex_start_client(qel_conn *conn);
// One negotiation step on received bytes: 0 (waiting or progress) or a negative status:
// server QEL_E_KEYEX_NO_SPACE, QEL_E_KEYEX_REFUSED (bad client value length, or a value
// outside 2..p-2), QEL_E_BUG, QEL_E_NOMEM, or the acceptwatcher's negative result; client
// QEL_E_KEYEX_REFUSED (status not 0, a group that is not a safe one (keyex_group.h), a server value
// outside 2..p-2), QEL_E_FULL (a length out of range), QEL_E_KEYEX_NO_SPACE, QEL_E_BUG,
// QEL_E_NOMEM. The wire format is unchanged; an honest peer never meets the new refusals.
int keyex_server_step(qel_conn *conn);
int keyex_client_step(qel_conn *conn);

// base ^ exponent mod modulus, all hexadecimal texts; the result in upper-case digits, two
// a byte without leading zero bytes ("0" for zero), cut to capacity - 1 characters. A
// modulus of 1 or less (also a negative one) gives "0". 0, or QEL_E_NOMEM (OpenSSL could
// not allocate; output empty), QEL_E_INVAL (no output area).
int modexp_hex(const char *base, const char *modulus, const char *exponent, char *output,
               int capacity);

// Bytes from hexadecimal text: skips "0x"/"0X"; pairs of digits from the start, the first
// the high nibble, until n bytes are written or the text ends; an odd last digit is a high
// nibble over a low 0; a text of at most one character gives nothing; characters that are
// not digits count as 0. Bytes beyond those written are left alone. Returns the count.
int hex_to_bytes(unsigned char *output, int n, const char *text);

// Both keys from the shared secret (the first L bytes of its magnitude, zeros where it is
// shorter), then one more completed exchange for the context and the engine.
void conn_set_secret_key(qel_conn *conn, const char *secret);

#endif
