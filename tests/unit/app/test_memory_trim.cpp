// The release after start-up: the pages it drops, the ones it must keep, and its schedule.
#include "app/memory_trim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr size_t PAGES = 64;

// Resident kB of the mapping that starts at p, from smaps; -1 when it is not found.
long resident_kb(const void *p)
{
    FILE *f = fopen("/proc/self/smaps", "re");
    if (!f) return -1;
    char line[512];
    long found = -1;
    int inside = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned long start = 0, end = 0;
        if (sscanf(line, "%lx-%lx ", &start, &end) == 2 && strchr(line, ' ') > strchr(line, '-')) {
            inside = start == reinterpret_cast<uintptr_t>(p);
            continue;
        }
        if (inside && sscanf(line, "Rss: %ld", &found) == 1) break;
    }
    fclose(f);
    return found;
}

// A temporary file of PAGES pages, each filled with its number.
struct PageFile {
    char path[64] = "/tmp/test_memory_trim_XXXXXX";
    int fd = -1;
    size_t size = PAGES * 4096;
    PageFile()
    {
        fd = mkstemp(path);
        std::vector<unsigned char> page(4096);
        for (size_t i = 0; i < PAGES; i++) {
            memset(page.data(), int(i), page.size());
            if (write(fd, page.data(), page.size()) != ssize_t(page.size())) ADD_FAILURE();
        }
        // Pages not yet written back count as dirty in smaps, and dirty pages are kept.
        fsync(fd);
    }
    ~PageFile()
    {
        close(fd);
        unlink(path);
    }
    unsigned char *map(int prot) const
    {
        void *p = mmap(nullptr, size, prot, MAP_PRIVATE, fd, 0);
        return p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    }
};

unsigned touch(const unsigned char *p, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; i += 4096)
        sum += *(volatile const unsigned char *)(p + i);
    return sum;
}

TEST(MemoryTrim, DropsTheUnchangedPagesOfAReadOnlyFileMappingAndTheyReadTheSame)
{
    PageFile file;
    unsigned char *p = file.map(PROT_READ);
    ASSERT_NE(p, nullptr);
    unsigned sum = touch(p, file.size);
    ASSERT_GE(resident_kb(p), long(PAGES * 4));
    EXPECT_GE(memory_trim_release(), file.size);
    EXPECT_EQ(resident_kb(p), 0);
    EXPECT_EQ(touch(p, file.size), sum);
    EXPECT_EQ(p[5 * 4096 + 17], 5);
    munmap(p, file.size);
}

// A private copy of a page must survive: a writable mapping that was written, and one written
// and then made read-only, as the loader does with a library's relocated tables.
TEST(MemoryTrim, KeepsPagesThatAreNoLongerTheFiles)
{
    PageFile file;
    unsigned char *writable = file.map(PROT_READ | PROT_WRITE);
    unsigned char *relocated = file.map(PROT_READ | PROT_WRITE);
    ASSERT_NE(writable, nullptr);
    ASSERT_NE(relocated, nullptr);
    writable[3 * 4096] = 0xAB;
    relocated[7 * 4096] = 0xCD;
    touch(relocated, file.size);
    ASSERT_EQ(mprotect(relocated, file.size, PROT_READ), 0);
    memory_trim_release();
    EXPECT_EQ(writable[3 * 4096], 0xAB);
    EXPECT_EQ(relocated[7 * 4096], 0xCD);
    EXPECT_EQ(relocated[8 * 4096], 8);
    munmap(writable, file.size);
    munmap(relocated, file.size);
}

TEST(MemoryTrim, ScheduleStartsOnItsFirstCallThenRepeats)
{
    struct Case {
        uint32_t start;
    } const cases[] = {{1000}, {0xFFFFFFFFu - 1000}}; // the second wraps the tick count
    for (const Case &c : cases) {
        MemoryTrimSchedule s{};
        EXPECT_EQ(memory_trim_due(&s, c.start), 0);
        EXPECT_EQ(memory_trim_due(&s, c.start + MEMORY_TRIM_FIRST_MS - 1), 0);
        EXPECT_EQ(memory_trim_due(&s, c.start + MEMORY_TRIM_FIRST_MS), 1);
        EXPECT_EQ(memory_trim_due(&s, c.start + MEMORY_TRIM_FIRST_MS + 1), 0);
        uint32_t next = c.start + MEMORY_TRIM_FIRST_MS + MEMORY_TRIM_PERIOD_MS;
        EXPECT_EQ(memory_trim_due(&s, next - 1), 0);
        EXPECT_EQ(memory_trim_due(&s, next + 5), 1); // a late pass: the period counts from it
        EXPECT_EQ(memory_trim_due(&s, next + MEMORY_TRIM_PERIOD_MS), 0);
        EXPECT_EQ(memory_trim_due(&s, next + 5 + MEMORY_TRIM_PERIOD_MS), 1);
    }
}

} // namespace
