// server_endpoint: the server as the host field and the port setting name it, and its
// "host:port" text for what the user reads. The field holds a name, an IPv4 address, or an
// IPv6 address, bare (with the port setting) or in brackets, optionally with a port of its
// own: "[2001:db8::1]:40000". Pure; any thread.
#pragma once

inline constexpr int SERVER_HOST_SIZE = 256;          // the longest DNS name and its terminator
inline constexpr int SERVER_ENDPOINT_TEXT_SIZE = 272; // "[" host "]:" port

struct ServerEndpoint {
    char host[SERVER_HOST_SIZE]; // without brackets
    int port;
};

// The field with the port setting (its low 16 bits). Returns 1, or 0 for a field this cannot
// be (an opened bracket never closed, anything but ":PORT" after it, a port out of range, a
// host too long); then the host is the field cut to size, so that messages can name it.
int server_endpoint_parse(const char *field, int port_setting, ServerEndpoint *out);

// "name:port", "192.0.2.1:port", "[2001:db8::1]:port" into text (SERVER_ENDPOINT_TEXT_SIZE
// bytes hold any).
void server_endpoint_text(const ServerEndpoint *endpoint, char *text, int size);
