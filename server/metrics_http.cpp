// metrics_http: libmicrohttpd in external epoll mode, one handler, one response per scrape.
#include "server/metrics_http.h"

#include "server/server_log.h"
#include "server/server_metrics.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{

MHD_Daemon *daemon_handle = nullptr;
int64_t served_ms = -1;

// Prometheus's text format, version 0.0.4.
const char *const content_type = "text/plain; version=0.0.4; charset=utf-8";

MHD_Result answer(MHD_Connection *connection, unsigned status, const char *body, size_t length,
                  const char *type)
{
    MHD_Response *response =
        MHD_create_response_from_buffer(length, const_cast<char *>(body), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result on_request(void *, MHD_Connection *connection, const char *url, const char *method,
                      const char *, const char *, size_t *upload_size, void **request)
{
    // The first call only sees the headers: answering then would leave the request's end
    // unread, and the daemon would close the connection instead of keeping it for the
    // scraper's next request.
    static int seen;
    if (*request == nullptr) {
        *request = &seen;
        return MHD_YES;
    }
    bool get =
        strcmp(method, MHD_HTTP_METHOD_GET) == 0 || strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!get || *upload_size != 0) {
        *upload_size = 0;
        static const char refused[] = "only GET /metrics\n";
        return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, refused, sizeof refused - 1,
                      "text/plain");
    }
    if (strcmp(url, "/") == 0) { // where a person looking at the port starts
        static const char index[] = "parvela-server: the figures are at /metrics\n";
        return answer(connection, MHD_HTTP_OK, index, sizeof index - 1, "text/plain");
    }
    if (strcmp(url, "/metrics") != 0) {
        static const char missing[] = "see /metrics\n";
        return answer(connection, MHD_HTTP_NOT_FOUND, missing, sizeof missing - 1, "text/plain");
    }
    static char text[METRICS_TEXT_MAX];
    int length = server_metrics_render(text, (int)sizeof text);
    if (length < 0) return MHD_NO;
    return answer(connection, MHD_HTTP_OK, text, (size_t)length, content_type);
}

void on_daemon_message(void *, const char *format, va_list args)
{
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    text[strcspn(text, "\n")] = '\0';
    server_log("warning: metrics: %s", text);
}

// The metrics port is IPv4; "*" (every interface) is every IPv4 one here.
int resolve(const char *host, int port, sockaddr_in *out)
{
    if (strcmp(host, "*") == 0) host = "0.0.0.0";
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return -1;
    memcpy(out, found->ai_addr, sizeof *out);
    out->sin_port = htons((uint16_t)port);
    freeaddrinfo(found);
    return 0;
}

} // namespace

int metrics_http_start(const char *host, int port, char *error, int error_size)
{
    sockaddr_in address = {};
    if (resolve(host, port, &address) != 0) {
        snprintf(error, (size_t)error_size, "cannot resolve the metrics address %s", host);
        return -1;
    }
    // A handful of scrapers at once is plenty; the rest wait in the listen queue. The address
    // is reused, as the engine's ports are, so a restart finds it free at once.
    daemon_handle = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_ERROR_LOG, (uint16_t)port, nullptr, nullptr, on_request, nullptr,
        MHD_OPTION_EXTERNAL_LOGGER, on_daemon_message, nullptr, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_LISTENING_ADDRESS_REUSE, (unsigned)1, MHD_OPTION_CONNECTION_LIMIT, (unsigned)16,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, (unsigned)8, MHD_OPTION_CONNECTION_TIMEOUT,
        (unsigned)10, MHD_OPTION_END);
    if (daemon_handle == nullptr) {
        snprintf(error, (size_t)error_size, "cannot serve metrics on %s:%d", host, port);
        return -1;
    }
    served_ms = -1;
    return 0;
}

int metrics_http_port(void)
{
    if (daemon_handle == nullptr) return -1;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_handle, MHD_DAEMON_INFO_BIND_PORT);
    return info != nullptr ? (int)info->port : -1;
}

int metrics_http_fd(void)
{
    if (daemon_handle == nullptr) return -1;
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_handle, MHD_DAEMON_INFO_EPOLL_FD);
    return info != nullptr ? info->epoll_fd : -1;
}

void metrics_http_serve(int64_t now_ms, int busy)
{
    if (daemon_handle == nullptr) return;
    // A scrape under way is served in every pass; a new one is looked for in every idle pass
    // (the wait may have ended for it) and once a millisecond under load, where the passes
    // come too fast to ask the daemon's epoll set in each.
    const MHD_DaemonInfo *info =
        MHD_get_daemon_info(daemon_handle, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    bool serving = info != nullptr && info->num_connections > 0;
    if (!serving && busy && now_ms == served_ms) return;
    served_ms = now_ms;
    MHD_run(daemon_handle);
}

void metrics_http_stop(void)
{
    if (daemon_handle != nullptr) MHD_stop_daemon(daemon_handle);
    daemon_handle = nullptr;
}
