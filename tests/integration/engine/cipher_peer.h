// Encrypted engine connections under test: contexts with cipher flags, and a peer written
// straight on OpenSSL (its own Diffie-Hellman and Blowfish, halves byte-swapped around
// BF_ecb_encrypt) that speaks the wire format without the engine's code, well or badly.
#ifndef TEST_CIPHER_PEER_H
#define TEST_CIPHER_PEER_H

#include "tests/integration/engine/engine_fixture.h"
#include "tests/support/wire_bytes.h"

#include <openssl/bn.h>

#include <string>

namespace fx
{

using wire::be32;
using wire::get_be32;

// The server parameters as a client reads them.
struct Params {
    int32_t status = -1;
    std::string generator, modulus, value;
};

class CipherIo : public EngineIo
{
  protected:
    // A server on 127.0.0.1 (port stored in port) / a client, with these cipher flags; the
    // handlers and watchers of the plain fixture.
    tcpcontext *cipher_server(uint32_t flags, int32_t key_length, int32_t recv = 4096,
                              int32_t send = 4096, uint32_t state_buffer_size = 0);
    tcpcontext *cipher_client(uint32_t flags, int32_t key_length, int32_t recv = 4096,
                              int32_t send = 4096);

    // Heartbeats until the peer has delivered n bytes (kept in its inbox); false on timeout
    // or when the socket ended first (eof set).
    bool read_bytes(RawPeer &peer, std::string &inbox, size_t n, bool *eof = nullptr);
    // Heartbeats until the engine closed the peer's socket.
    bool read_eof(RawPeer &peer);
    // The whole server parameters, read from the peer's socket.
    bool read_params(RawPeer &peer, Params *params);

    // The peer's side of a good exchange: hello, parameters, its own value. Leaves the
    // Blowfish key of key_length bytes in key.
    bool peer_negotiate(RawPeer &peer, int32_t key_length, std::string *key);
};

// A cipher record of the plain bytes, sealed as the peers seal Blowfish records.
std::string blowfish_seal(const std::string &key, const std::string &plain);
// The plain bytes of one Blowfish record (its P + 8 bytes).
std::string blowfish_open(const std::string &key, const std::string &record);

} // namespace fx

#endif
