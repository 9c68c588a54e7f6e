// A GoogleTest fixture for the engine's white-box tests: the engine initialised once per
// suite, and each test's log lines (verbose ones too) caught in memory.
#ifndef TEST_ENGINE_TEST_H
#define TEST_ENGINE_TEST_H

#include "log_capture.h"
#include "qel.h"

#include <gtest/gtest.h>

struct EngineTest : ::testing::Test {
    static void SetUpTestSuite()
    {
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
