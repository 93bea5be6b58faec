// A test whose prerequisite is missing skips on a developer's machine and fails under CI=true,
// where everything a test needs is installed and built, so that it cannot pass there by not
// running.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Use in a test body: ends the test when `present` is false.
#define VP_REQUIRE(present, what)                                                                      \
    do {                                                                                               \
        if (!(present)) {                                                                              \
            if (RunningUnderCi()) FAIL() << "missing under CI=true, where it must be there: " << what; \
            GTEST_SKIP() << what;                                                                      \
        }                                                                                              \
    } while (false)
