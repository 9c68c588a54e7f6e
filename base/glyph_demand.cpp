/*
 * Keeps one process-wide sorted vector of code points and a change counter, both guarded by the
 * same mutex. Text and single characters end in the same insert, which filters and drops
 * duplicates. A reader can poll the counter and copy the set out when it has moved. Joining such a
 * copy with base ranges touches no shared state and takes no lock.
 */
#include "base/glyph_demand.h"

#include "base/utf8.h"

#include <algorithm>
#include <mutex>

namespace
{

std::mutex demand_lock;
std::vector<uint32_t> demand; // ascending
uint64_t generation = 0;

bool is_shown(uint32_t cp)
{
    // 0x80 to 0x9F are the C1 controls; ASCII falls below the bound too, so a typed "a" adds
    // nothing.
    return cp >= 0xA0 && cp != 0xFFFD;
}

// With demand_lock held.
int insert(uint32_t cp)
{
    if (!is_shown(cp)) return 0;
    auto at = std::lower_bound(demand.begin(), demand.end(), cp);
    if (at != demand.end() && *at == cp) return 0;
    demand.insert(at, cp);
    generation++;
    return 1;
}

struct Range {
    uint32_t first, last;
};

} // namespace

int glyph_demand_add_text(const char *text, int length)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    std::lock_guard<std::mutex> hold(demand_lock);
    int added = 0;
    for (int i = 0; i < length;) {
        if (s[i] < 0x80) {
            i++;
            continue;
        }
        uint32_t cp = 0;
        int n = utf8_sequence_length(s + i, length - i, &cp);
        // Stepping over a single byte lets the scan pick up again at the next valid character.
        if (n == 0) {
            i++;
            continue;
        }
        added += insert(cp);
        i += n;
    }
    return added;
}

int glyph_demand_add_code_point(uint32_t code_point)
{
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    std::lock_guard<std::mutex> hold(demand_lock);
    return insert(code_point);
}

uint64_t glyph_demand_generation()
{
    std::lock_guard<std::mutex> hold(demand_lock);
    return generation;
}

std::vector<uint32_t> glyph_demand_code_points()
{
    std::lock_guard<std::mutex> hold(demand_lock);
    return demand;
}

void glyph_demand_reset()
{
    std::lock_guard<std::mutex> hold(demand_lock);
    demand.clear();
    // Moves on instead of returning to zero, so a reader holding an older number still sees a
    // change.
    generation++;
}

std::vector<uint32_t> glyph_ranges_join(const uint32_t *base, const std::vector<uint32_t> &points)
{
    std::vector<Range> ranges;
    for (const uint32_t *r = base; r && r[0]; r += 2)
        ranges.push_back({r[0], r[1]});
    for (uint32_t cp : points)
        ranges.push_back({cp, cp});
    std::sort(ranges.begin(), ranges.end(),
              [](const Range &a, const Range &b) { return a.first < b.first; });
    std::vector<uint32_t> out;
    for (const Range &r : ranges) {
        // Sorted by first, a range need only meet the last end written: 0x41-0x43, 0x42-0x42 and
        // 0x44-0x50 become 0x41, 0x50.
        if (!out.empty() && r.first <= out.back() + 1) {
            out.back() = std::max(out.back(), r.last);
            continue;
        }
        out.push_back(r.first);
        out.push_back(r.last);
    }
    out.push_back(0);
    return out;
}
