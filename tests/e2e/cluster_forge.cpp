// cluster_forge: a NATS client that is not a parvela-server, for the hostile-cluster tests. It
// logs in to NATS with an account's credentials file (or none) and publishes what a
// server would never send, as the commands on standard input say, one a line:
//   text SUBJECT NODE INSTANCE FROM TO WORDS...  a text (sequence 1, 2, ... of this run)
//   flight SUBJECT NODE INSTANCE FROM TO
//   left SUBJECT NODE INSTANCE CHANGE USER       a user's leave
//   announce SUBJECT NODE INSTANCE WORDS...
//   ghosts SUBJECT NODE INSTANCE COUNT           a list of COUNT users of the node nobody
//                                                asked for, and its end
//   garbage SUBJECT COUNT                        bodies of random bytes, 1 to 300 long
//   instance NODE                                waits for a heartbeat of the node (5 s at
//                                                most) and prints "instance NODE HEX"
// INSTANCE is hexadecimal, or "live" for the one the last "instance" command copied. It
// prints "connected", "refused: WHY" (and ends with 1) when NATS does not let it in, and
// "nats error: WHY" for every refusal NATS reports afterwards (a publish it may not make).
// Usage: cluster_forge URLS CREDENTIALS_FILE|- [CA_FILE]
#include "server/cluster_credentials.h"
#include "server/cluster_wire.h"

#include <nats/nats.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace
{

natsConnection *link_to_nats = nullptr;
uint64_t live_instance = 0;
uint64_t sequence = 0;

void on_error(natsConnection *nc, natsSubscription *, natsStatus s, void *)
{
    const char *why = nullptr;
    natsConnection_GetLastError(nc, &why);
    printf("nats error: %s (%s)\n", natsStatus_GetText(s), why != nullptr ? why : "");
}

void publish(const char *subject, const ClusterMessage *m)
{
    unsigned char body[CLUSTER_WIRE_MAX];
    int length = cluster_wire_pack(m, body, (int)sizeof body);
    if (length < 0) {
        printf("cannot pack kind %d\n", m->kind);
        return;
    }
    natsConnection_Publish(link_to_nats, subject, body, length);
}

ClusterMessage header(uint8_t kind, const std::vector<std::string> &w)
{
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    m.node = (uint8_t)strtoul(w[2].c_str(), nullptr, 10);
    m.instance = w[3] == "live" ? live_instance : strtoull(w[3].c_str(), nullptr, 16);
    return m;
}

void set_text(ClusterMessage *m, const std::vector<std::string> &w, size_t from)
{
    std::string text;
    for (size_t i = from; i < w.size(); i++)
        text += (i > from ? " " : "") + w[i];
    m->text_length = (int32_t)(text.size() < PROTOCOL_TEXT_MAX ? text.size() : PROTOCOL_TEXT_MAX);
    memcpy(m->text, text.data(), (size_t)m->text_length);
}

void ghosts(const std::vector<std::string> &w)
{
    ClusterMessage m = header(CLUSTER_LIST_USER, w);
    int count = atoi(w[4].c_str());
    for (int i = 0; i < count; i++) {
        m.token = (uint64_t)i + 1;
        m.user.id = ((uint32_t)m.node << CLUSTER_NODE_SHIFT) + 100000 + (uint32_t)i;
        m.user.nickname_length = snprintf(m.user.nickname, sizeof m.user.nickname, "ghost%d", i);
        publish(w[1].c_str(), &m);
    }
    ClusterMessage end = header(CLUSTER_LIST_END, w);
    end.token = 1;
    publish(w[1].c_str(), &end);
}

void garbage(const std::vector<std::string> &w)
{
    int count = atoi(w[2].c_str());
    for (int i = 0; i < count; i++) {
        unsigned char body[300];
        size_t length = 1 + (size_t)i % sizeof body;
        if (getrandom(body, length, 0) != (ssize_t)length) return;
        if (i % 3 == 0) body[0] = CLUSTER_WIRE_VERSION; // past the first check, now and then
        natsConnection_Publish(link_to_nats, w[1].c_str(), body, (int)length);
    }
}

void copy_instance(const std::vector<std::string> &w)
{
    std::string subject = "parvela.world." + w[1];
    natsSubscription *sub = nullptr;
    if (natsConnection_SubscribeSync(&sub, link_to_nats, subject.c_str()) != NATS_OK) return;
    natsMsg *msg = nullptr;
    while (natsSubscription_NextMsg(&msg, sub, 5000) == NATS_OK) {
        ClusterMessage m;
        int bad = cluster_wire_unpack(reinterpret_cast<const unsigned char *>(natsMsg_GetData(msg)),
                                      natsMsg_GetDataLength(msg), &m);
        natsMsg_Destroy(msg);
        if (bad == 0 && m.kind == CLUSTER_HEARTBEAT) {
            live_instance = m.instance;
            printf("instance %s %016llx\n", w[1].c_str(), (unsigned long long)m.instance);
            break;
        }
    }
    natsSubscription_Destroy(sub);
}

void run(const std::vector<std::string> &w)
{
    const std::string &verb = w[0];
    if (verb == "text" && w.size() >= 7) {
        ClusterMessage m = header(CLUSTER_TEXT, w);
        m.sequence = ++sequence;
        m.from = (uint32_t)strtoul(w[4].c_str(), nullptr, 10);
        m.to = (uint32_t)strtoul(w[5].c_str(), nullptr, 10);
        set_text(&m, w, 6);
        publish(w[1].c_str(), &m);
    } else if (verb == "flight" && w.size() == 6) {
        ClusterMessage m = header(CLUSTER_FLIGHT, w);
        m.from = (uint32_t)strtoul(w[4].c_str(), nullptr, 10);
        m.to = (uint32_t)strtoul(w[5].c_str(), nullptr, 10);
        publish(w[1].c_str(), &m);
    } else if (verb == "left" && w.size() == 6) {
        ClusterMessage m = header(CLUSTER_LEFT, w);
        m.change = strtoull(w[4].c_str(), nullptr, 10);
        m.user.id = (uint32_t)strtoul(w[5].c_str(), nullptr, 10);
        publish(w[1].c_str(), &m);
    } else if (verb == "announce" && w.size() >= 5) {
        ClusterMessage m = header(CLUSTER_ANNOUNCE, w);
        m.red = 255;
        set_text(&m, w, 4);
        publish(w[1].c_str(), &m);
    } else if (verb == "ghosts" && w.size() == 5) {
        ghosts(w);
    } else if (verb == "garbage" && w.size() == 3) {
        garbage(w);
    } else if (verb == "instance" && w.size() == 2) {
        copy_instance(w);
    } else {
        printf("bad command: %s\n", verb.c_str());
    }
    natsConnection_FlushTimeout(link_to_nats, 2000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: cluster_forge URLS CREDENTIALS_FILE|- [CA_FILE]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    natsOptions *o = nullptr;
    natsOptions_Create(&o);
    natsOptions_SetURL(o, argv[1]);
    natsOptions_SetErrorHandler(o, on_error, nullptr);
    natsOptions_SetTimeout(o, 2000);
    if (strcmp(argv[2], "-") != 0) {
        ClusterCredentials c;
        char error[256];
        if (cluster_credentials_read(argv[2], &c, error, (int)sizeof error) != 0) {
            printf("refused: %s\n", error);
            return 1;
        }
        natsOptions_SetUserInfo(o, c.user, c.password);
        cluster_credentials_wipe(&c);
    }
    if (argc > 3) {
        natsOptions_SetSecure(o, true);
        natsOptions_LoadCATrustedCertificates(o, argv[3]);
    }
    natsStatus s = natsConnection_Connect(&link_to_nats, o);
    if (s != NATS_OK) {
        const char *why = nats_GetLastError(nullptr);
        printf("refused: %s\n", why != nullptr && why[0] != '\0' ? why : natsStatus_GetText(s));
        natsOptions_Destroy(o);
        return 1;
    }
    printf("connected\n");
    char line[1024];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        std::vector<std::string> words;
        for (char *save = nullptr, *word = strtok_r(line, " \n", &save); word != nullptr;
             word = strtok_r(nullptr, " \n", &save))
            words.push_back(word);
        if (!words.empty()) run(words);
    }
    // Refusals come back after the publishes: give them the time to arrive.
    usleep(300000);
    natsConnection_Destroy(link_to_nats);
    natsOptions_Destroy(o);
    printf("done\n");
    return 0;
}
