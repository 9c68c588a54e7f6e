// e2e_talk: a scripted user for the end-to-end tests, on a plain socket. Logs in, prints every
// record the server sends as one line, and reads commands from standard input:
//   say NICKNAME TEXT   a text to the user of that nickname (once his UserJoined has come)
//   sayid ID TEXT       a text to that user id, known or not
//   announce PASSWORD TEXT
// Ends at the end of its input after a second, or when the server closes.
// Usage: e2e_talk PORT NICKNAME LONGITUDE LATITUDE
#include "protocol/messages.h"

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int server = -1;
std::map<std::string, uint32_t> ids;
std::string pending; // a "say" that waits for its addressee

void send_record(const unsigned char *payload, int length)
{
    unsigned char record[2 + PROTOCOL_LARGEST_PAYLOAD];
    record[0] = (unsigned char)(length >> 8);
    record[1] = (unsigned char)length;
    memcpy(record + 2, payload, (size_t)length);
    if (write(server, record, (size_t)length + 2) != length + 2) exit(3);
}

void login(const char *nickname, int32_t longitude, int32_t latitude)
{
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    VersionCheckMessage v = {PROTOCOL_VERSION, PROTOCOL_STAMP, 0, 0};
    send_record(area, protocol_pack_version_check(area, (int)sizeof area, &v));
    LoginMessage m = {};
    m.nickname_length = (int32_t)strlen(nickname);
    memcpy(m.nickname, nickname, (size_t)m.nickname_length);
    m.longitude = longitude;
    m.latitude = latitude;
    m.red = 200;
    m.green = 100;
    m.blue = 50;
    send_record(area, protocol_pack_login(area, (int)sizeof area, &m));
}

// 1 when the command was carried out (or is wrong), 0 while its addressee is unknown.
int run_command(const std::string &line)
{
    unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
    size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) return 1;
    std::string verb = line.substr(0, a), name = line.substr(a + 1, b - a - 1);
    std::string text = line.substr(b + 1, PROTOCOL_TEXT_MAX);
    if (verb == "say" || verb == "sayid") {
        if (verb == "say" && ids.count(name) == 0) return 0;
        SendTextMessage m = {};
        m.addressee = verb == "say" ? ids[name] : (uint32_t)strtoul(name.c_str(), nullptr, 10);
        memcpy(m.text, text.data(), text.size());
        m.text_length = (int32_t)text.size();
        send_record(area, protocol_pack_send_text(area, (int)sizeof area, &m));
        printf("sent to %u: %s\n", m.addressee, text.c_str());
    } else if (verb == "announce") {
        AnnounceMessage m = {};
        m.password_length = (int32_t)name.size();
        memcpy(m.password, name.data(), name.size());
        memcpy(m.text, text.data(), text.size());
        m.text_length = (int32_t)text.size();
        send_record(area, protocol_pack_announce(area, (int)sizeof area, &m));
    }
    return 1;
}

void print_message(const ServerMessage *m)
{
    switch (m->id) {
    case PROTOCOL_ID_LOGIN_RESULT:
        printf("login %d id %u\n", m->login_result.result, m->login_result.user_id);
        break;
    case PROTOCOL_ID_USER_JOINED:
        ids[m->user_joined.nickname] = m->user_joined.user_id;
        printf("joined %u %s\n", m->user_joined.user_id, m->user_joined.nickname);
        break;
    case PROTOCOL_ID_USER_LEFT: printf("left %u\n", m->user_left.user_id); break;
    case PROTOCOL_ID_TEXT_FROM:
        printf("text from %u: %s\n", m->text_from.sender, m->text_from.text);
        break;
    case PROTOCOL_ID_THIRD_PARTY_MESSAGE:
        printf("flight %u %u\n", m->third_party.sender, m->third_party.addressee);
        break;
    case PROTOCOL_ID_SYSTEM_TEXT: printf("system %s\n", m->system_text.text); break;
    default: break;
    }
}

// Prints every whole record in the buffer; keeps the rest.
void read_records(std::string *in)
{
    while (in->size() >= 2) {
        size_t length = (size_t)(unsigned char)(*in)[0] << 8 | (unsigned char)(*in)[1];
        if (in->size() < 2 + length) return;
        ServerMessage m;
        if (protocol_decode_server_message(reinterpret_cast<const unsigned char *>(in->data()) + 2,
                                           (int)length, &m) == PROTOCOL_DECODE_OK)
            print_message(&m);
        in->erase(0, 2 + length);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: e2e_talk PORT NICKNAME LONGITUDE LATITUDE\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return 1;
    login(argv[2], atoi(argv[3]), atoi(argv[4]));
    std::string in, commands;
    int input_open = 1, linger = 0;
    for (;;) {
        pollfd fds[2] = {{server, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        int ready = poll(fds, 2, 100);
        if (ready < 0) return 1;
        if (fds[0].revents != 0) {
            char buffer[4096];
            ssize_t n = read(server, buffer, sizeof buffer);
            if (n <= 0) return 0;
            in.append(buffer, (size_t)n);
            read_records(&in);
        }
        if (fds[1].revents != 0) {
            char buffer[1024];
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) input_open = 0;
            if (n > 0) commands.append(buffer, (size_t)n);
        }
        size_t end;
        while ((end = commands.find('\n')) != std::string::npos &&
               run_command(commands.substr(0, end)))
            commands.erase(0, end + 1);
        if (!input_open && commands.empty() && ++linger > 10) return 0;
    }
}
