// Linux and glibc only: /proc/self/smaps, madvise, mallopt and malloc_trim.
#include "app/memory_trim.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <sys/mman.h>

namespace
{

// One mapping of smaps as far as the decision needs it.
struct Mapping {
    uintptr_t start, end;
    int file_backed; // an inode: a file, not anonymous memory or [heap]/[stack]
    int writable;
    long private_copies; // kB: Private_Dirty + Anonymous + Swap
};

// The header line "start-end perms offset dev inode [path]"; 0 when the line is none.
int parse_header(const char *line, Mapping *m)
{
    unsigned long start = 0, end = 0, offset = 0, inode = 0;
    char perms[8] = {}, dev[32] = {};
    if (sscanf(line, "%lx-%lx %7s %lx %31s %lu", &start, &end, perms, &offset, dev, &inode) != 6)
        return 0;
    m->start = start;
    m->end = end;
    m->file_backed = inode != 0;
    m->writable = perms[1] == 'w';
    m->private_copies = 0;
    return 1;
}

// Adds the line's kB when it is one of the fields that count a page as no longer the file's.
void count_private(const char *line, Mapping *m)
{
    static const char *const fields[] = {"Private_Dirty:", "Anonymous:", "Swap:"};
    for (const char *f : fields) {
        size_t n = strlen(f);
        if (strncmp(line, f, n) == 0) {
            long kb = 0;
            // Unreadable figures count as private, so the mapping is left alone.
            m->private_copies += sscanf(line + n, "%ld", &kb) == 1 ? kb : 1;
        }
    }
}

// Device memory (a GL driver's buffers: I/O, pfn or mixed maps) and locked pages are left to
// whoever mapped them; smaps names its flags by two letters each.
int special_flags(const char *vm_flags)
{
    static const char *const kinds[] = {" io", " pf", " mm", " lo"};
    for (const char *k : kinds) {
        const char *at = strstr(vm_flags, k);
        if (at && (at[3] == ' ' || at[3] == '\n' || at[3] == '\0')) return 1;
    }
    return 0;
}

int droppable(const Mapping &m, const char *vm_flags)
{
    return m.file_backed && !m.writable && m.private_copies == 0 && m.end > m.start &&
           !special_flags(vm_flags + strlen("VmFlags:"));
}

// Each mapping is decided as soon as its fields are read, so the time between reading and
// dropping stays short.
uint64_t drop_clean_file_pages()
{
    FILE *f = fopen("/proc/self/smaps", "re");
    if (!f) return 0;
    uint64_t dropped = 0;
    Mapping m{};
    int have = 0;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "VmFlags:", 8) == 0) {
            // The last field of a mapping.
            if (have && droppable(m, line) &&
                madvise(reinterpret_cast<void *>(m.start), m.end - m.start, MADV_DONTNEED) == 0)
                dropped += m.end - m.start;
            have = 0;
        } else if (!have) {
            have = parse_header(line, &m);
        } else {
            count_private(line, &m);
        }
    }
    fclose(f);
    return dropped;
}

} // namespace

void memory_trim_setup()
{
    mallopt(M_ARENA_MAX, 1);
}

uint64_t memory_trim_release()
{
    malloc_trim(0);
    return drop_clean_file_pages();
}

int memory_trim_due(MemoryTrimSchedule *s, uint32_t now_ms)
{
    if (!s->started) {
        s->started = 1;
        s->next = now_ms + MEMORY_TRIM_FIRST_MS;
        return 0;
    }
    if (int32_t(now_ms - s->next) < 0) return 0;
    s->next = now_ms + MEMORY_TRIM_PERIOD_MS;
    return 1;
}
