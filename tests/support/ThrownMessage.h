// The message of an expected error, for EXPECT_EQ (or EXPECT_PRED_FORMAT2 with
// testing::IsSubstring) in the tests of the installer and of the packer.
#pragma once

#include <string>
#include <utility>

#include "rtl/Exceptions.h"

// The message of the error of type E that `call` raises; "(nothing raised)" when it raises none.
// An error of another type passes on and fails the test by itself.
template <class E, class Call>
std::string ThrownMessage(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// While it exists, a fatal error (rtl/Exceptions.h) comes back as an Exception with its message,
// where the installer would end: the tests are compiled with exceptions.
class FatalErrorsThrow {
public:
    FatalErrorsThrow() : before_(SetFatalErrorHandler([](const Exception& error) { throw error; })) {}
    ~FatalErrorsThrow() { SetFatalErrorHandler(before_); }
    FatalErrorsThrow(const FatalErrorsThrow&) = delete;
    FatalErrorsThrow& operator=(const FatalErrorsThrow&) = delete;

private:
    FatalErrorHandler before_;
};
