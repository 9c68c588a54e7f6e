// A GoogleTest fixture for the engine's white-box tests: the engine initialised once per
// suite, and each test's log lines (verbose ones too) caught in memory.
#ifndef TEST_ENGINE_TEST_H
#define TEST_ENGINE_TEST_H

#include "engine/include/qel.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// The poll back end of this run: PARVELA_POLL_BACKEND=select picks the select sets, anything
// else the default (epoll). Call before qel_initialize.
inline void engine_test_choose_poll_backend()
{
    const char *chosen = getenv("PARVELA_POLL_BACKEND");
    if (chosen != nullptr && strcmp(chosen, "select") == 0)
        qel_settings.poll_backend = QEL_POLL_SELECT;
}

struct EngineTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        engine_test_choose_poll_backend();
        ASSERT_EQ(qel_initialize(), 0);
    }
    void SetUp() override
    {
        log_capture::start(1);
    }
    void TearDown() override
    {
        log_capture::stop();
    }
};

#endif
