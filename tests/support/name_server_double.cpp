// A name server of the tests' own (UDP, the queries a stub resolver sends): each name it is
// given answers with its addresses after its delay, so a test sees what a slow or far name
// server does to a program without waiting on the network's; other names do not exist. It
// answers several queries at once (a stub asks for A and AAAA together), each when it is due.
// Usage: name_server_double ADDRESS PORT NAME=DELAY_MS=ADDRESS[,ADDRESS...]...
// It prints "ready" once it listens, a line for every query to standard error, and runs until
// it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int TYPE_A = 1, TYPE_AAAA = 28, CLASS_IN = 1;
constexpr int RCODE_NXDOMAIN = 3;

struct Name {
    std::string name;
    int delay_ms;
    std::vector<std::vector<unsigned char>> v4, v6; // 4 or 16 bytes each
};

struct Due {
    std::chrono::steady_clock::time_point at;
    sockaddr_storage to;
    socklen_t to_length;
    std::vector<unsigned char> reply;
};

bool parse_name(const char *arg, Name *out)
{
    std::string text = arg;
    size_t first = text.find('='), second = text.find('=', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    out->name = text.substr(0, first);
    out->delay_ms = atoi(text.substr(first + 1, second - first - 1).c_str());
    std::string list = text.substr(second + 1);
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        std::string one =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned char bytes[16];
        if (inet_pton(AF_INET, one.c_str(), bytes) == 1)
            out->v4.emplace_back(bytes, bytes + 4);
        else if (inet_pton(AF_INET6, one.c_str(), bytes) == 1)
            out->v6.emplace_back(bytes, bytes + 16);
        else
            return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// The question's name in dotted form and the offset just past its type and class; 0 when the
// query is malformed.
size_t read_question(const unsigned char *q, size_t length, std::string *name, int *type)
{
    size_t at = 12;
    name->clear();
    while (at < length && q[at] != 0) {
        size_t label = q[at];
        if (label > 63 || at + 1 + label >= length) return 0;
        if (!name->empty()) *name += '.';
        name->append(reinterpret_cast<const char *>(q + at + 1), label);
        at += 1 + label;
    }
    if (at + 5 > length) return 0;
    *type = q[at + 1] << 8 | q[at + 2];
    return at + 5;
}

void put16(std::vector<unsigned char> &out, int value)
{
    out.push_back((unsigned char)(value >> 8));
    out.push_back((unsigned char)value);
}

// The reply to a query: its header and question, then the addresses of the asked family.
std::vector<unsigned char> reply_to(const unsigned char *q, size_t question_end, const Name *name,
                                    int type)
{
    static const std::vector<std::vector<unsigned char>> none;
    std::vector<unsigned char> out(q, q + question_end);
    const auto &found = name == nullptr     ? none
                        : type == TYPE_AAAA ? name->v6
                        : type == TYPE_A    ? name->v4
                                            : none;
    int count = (int)found.size();
    out[2] = (unsigned char)(0x80 | (q[2] & 0x01)); // a response; recursion as asked
    out[3] = (unsigned char)(0x80 | (name == nullptr ? RCODE_NXDOMAIN : 0));
    out[6] = 0, out[7] = (unsigned char)count; // answers
    out[8] = out[9] = out[10] = out[11] = 0;   // no authority, no additional records
    for (int i = 0; i < count; i++) {
        put16(out, 0xC00C); // the question's name
        put16(out, type);
        put16(out, CLASS_IN);
        put16(out, 0), put16(out, 1); // TTL 1 s
        put16(out, (int)found[i].size());
        out.insert(out.end(), found[i].begin(), found[i].end());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s ADDRESS PORT NAME=DELAY_MS=ADDRESS[,ADDRESS...]...\n", argv[0]);
        return 2;
    }
    std::vector<Name> names;
    for (int i = 3; i < argc; i++) {
        Name n;
        if (!parse_name(argv[i], &n)) {
            fprintf(stderr, "bad name entry %s\n", argv[i]);
            return 2;
        }
        names.push_back(n);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)atoi(argv[2]));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || inet_pton(AF_INET, argv[1], &sa.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        perror("name_server_double: bind");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    std::vector<Due> due;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        int wait_ms = 1000;
        for (const Due &d : due)
            wait_ms = std::min(
                wait_ms,
                (int)std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(d.at - now).count()));
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) > 0) {
            unsigned char q[512];
            Due d;
            d.to_length = sizeof d.to;
            ssize_t n =
                recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr *>(&d.to), &d.to_length);
            std::string asked;
            int type = 0;
            size_t end = n > 12 ? read_question(q, (size_t)n, &asked, &type) : 0;
            if (end == 0) continue;
            const Name *name = nullptr;
            for (const Name &known : names)
                if (strcasecmp(known.name.c_str(), asked.c_str()) == 0) name = &known;
            int delay = name != nullptr ? name->delay_ms : 0;
            fprintf(stderr, "query %s type %d: %s in %d ms\n", asked.c_str(), type,
                    name != nullptr ? "answered" : "no such name", delay);
            d.at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            d.reply = reply_to(q, end, name, type);
            due.push_back(d);
        }
        now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < due.size();) {
            if (due[i].at > now) {
                i++;
                continue;
            }
            sendto(fd, due[i].reply.data(), due[i].reply.size(), 0,
                   reinterpret_cast<const sockaddr *>(&due[i].to), due[i].to_length);
            due.erase(due.begin() + (long)i);
        }
    }
}
