// memory_scan PID TEXT: how often TEXT stands in the memory of process PID, as UTF-8 bytes and
// as UTF-16 (ImGui edits in UTF-16); prints "utf8 N utf16 M" and exits 0, or 2 when the memory
// cannot be read. Reads every readable mapping through /proc/PID/mem (root, or the same user
// with ptrace allowed).
// memory_scan --file FILE TEXT: the same count in a file, such as a core that gcore wrote of a
// process (which holds every mapping the process had, the libraries' heaps too).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Hits of needle in area that start before limit.
long count_before(const std::vector<char> &area, const std::string &needle, size_t limit)
{
    long n = 0;
    const char *at = area.data(), *end = area.data() + area.size();
    while (!needle.empty() && at + needle.size() <= end) {
        const void *hit = memmem(at, (size_t)(end - at), needle.data(), needle.size());
        if (!hit || (size_t)(static_cast<const char *>(hit) - area.data()) >= limit) break;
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

// The --file form: 0, or 2 when the file cannot be read. The file is read in pieces; the
// last bytes of each, too few to hold a whole needle, wait for the next piece, so that no hit
// is cut in two or counted twice.
int scan_file(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "rb");
    if (!f || text.empty()) {
        perror("memory_scan");
        return 2;
    }
    const std::string utf16 = utf16_of_ascii(text);
    const size_t tail = utf16.size() - 1;
    std::vector<char> area, chunk(16u << 20);
    long found8 = 0, found16 = 0;
    for (;;) {
        size_t got = fread(chunk.data(), 1, chunk.size(), f);
        area.insert(area.end(), chunk.begin(), chunk.begin() + (long)got);
        bool last = got == 0;
        size_t limit = last ? area.size() : area.size() > tail ? area.size() - tail : 0;
        found8 += count_before(area, text, limit);
        found16 += count_before(area, utf16, limit);
        if (last) break;
        area.erase(area.begin(), area.begin() + (long)limit);
    }
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad) return 2;
    printf("utf8 %ld utf16 %ld\n", found8, found16);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--file") == 0) return scan_file(argv[2], argv[3]);
    if (argc != 3) {
        fprintf(stderr, "usage: memory_scan PID TEXT | memory_scan --file FILE TEXT\n");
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
        found8 += count_before(area, utf8, area.size());
        found16 += count_before(area, utf16, area.size());
        regions++;
    }
    if (regions == 0) return 2;
    printf("utf8 %ld utf16 %ld\n", found8, found16);
    return 0;
}
