// Catches the engine's log lines in memory for the tests of one process.
#ifndef TEST_LOG_CAPTURE_H
#define TEST_LOG_CAPTURE_H

#include "engine/include/qel.h"

#include <string>

namespace log_capture
{

inline std::string &text()
{
    static std::string captured;
    return captured;
}

inline void writer(const char *line, int length)
{
    text().append(line, (size_t)length);
}

// Starts catching (verbose lines too) with an empty text.
inline void start(int level = 1)
{
    text().clear();
    qel_settings.log_level = level;
    qel_set_log_writer(writer);
}

inline void stop()
{
    qel_set_log_writer(nullptr);
    qel_settings.log_level = 0;
}

inline bool has(const std::string &needle)
{
    return text().find(needle) != std::string::npos;
}

} // namespace log_capture

#endif
