// server_endpoint: the host field's forms and the endpoint's text.
#include "client/server_endpoint.h"

#include "base/option_value.h"

#include <cstdio>
#include <cstring>

// The port setting and the cut host go into out before any check, so a refused field still leaves
// something that messages can name.
int server_endpoint_parse(const char *field, int port_setting, ServerEndpoint *out)
{
    // Keeps the low 16 bits: 70000 becomes 4464.
    out->port = port_setting & 0xFFFF;
    snprintf(out->host, sizeof out->host, "%s", field);
    if (strlen(field) >= sizeof out->host) return 0;
    // Without a bracket the whole field is the host, colons included, and the port setting
    // applies.
    if (field[0] != '[') return 1;
    const char *close = strchr(field, ']');
    if (close == nullptr || close == field + 1) return 0;
    // Parsed into a local, so a bad port leaves the setting's in out.
    int32_t port = out->port;
    if (close[1] != '\0' && (close[1] != ':' || !option_int(close + 2, 0, 0xFFFF, &port))) return 0;
    out->port = port;
    size_t length = (size_t)(close - field - 1);
    memcpy(out->host, field + 1, length);
    out->host[length] = '\0';
    return 1;
}

void server_endpoint_text(const ServerEndpoint *endpoint, char *text, int size)
{
    // An IPv6 address's own colons would run into the port's.
    const char *format = strchr(endpoint->host, ':') != nullptr ? "[%s]:%d" : "%s:%d";
    snprintf(text, (size_t)size, format, endpoint->host, endpoint->port);
}
