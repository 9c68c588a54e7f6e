// memory_scan PID TEXT: how often TEXT stands in the memory of process PID, as UTF-8 bytes and
// as UTF-16 (ImGui edits in UTF-16); prints "utf8 N utf16 M" and exits 0, or 2 when the memory
// cannot be read. Reads every readable mapping through /proc/PID/mem (root, or the same user
// with ptrace allowed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

long count_in(const std::vector<char> &area, const std::string &needle)
{
    long n = 0;
    if (needle.empty() || area.size() < needle.size()) return 0;
    const char *at = area.data(), *end = area.data() + area.size();
    while (at + needle.size() <= end) {
        const void *hit = memmem(at, (size_t)(end - at), needle.data(), needle.size());
        if (!hit) break;
        n++;
        at = static_cast<const char *>(hit) + 1;
    }
    return n;
}

std::string utf16_of_ascii(const std::string &s)
{
    std::string out;
    for (char c : s) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: memory_scan PID TEXT\n");
        return 2;
    }
    std::string maps_path = std::string("/proc/") + argv[1] + "/maps";
    std::string mem_path = std::string("/proc/") + argv[1] + "/mem";
    FILE *maps = fopen(maps_path.c_str(), "r");
    FILE *mem = fopen(mem_path.c_str(), "rb");
    if (!maps || !mem) {
        perror("memory_scan");
        return 2;
    }
    const std::string utf8 = argv[2], utf16 = utf16_of_ascii(argv[2]);
    long found8 = 0, found16 = 0, regions = 0;
    char line[1024];
    while (fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[8] = "";
        if (sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
        if (strstr(line, "[vvar]") || strstr(line, "[vsyscall]")) continue;
        std::vector<char> area(end - start);
        if (fseek(mem, (long)start, SEEK_SET) != 0) continue;
        size_t got = fread(area.data(), 1, area.size(), mem);
        clearerr(mem);
        area.resize(got);
        found8 += count_in(area, utf8);
        found16 += count_in(area, utf16);
        regions++;
    }
    if (regions == 0) return 2;
    printf("utf8 %ld utf16 %ld\n", found8, found16);
    return 0;
}
