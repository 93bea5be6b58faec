// Small helpers shared by the unit tests.
#pragma once

#include <string>

#include "rtl/SysUtils.h"
#include "tests/support/Bitmap.h"
#include "tests/support/CaseName.h"
#include "tests/support/Sample.h"
#include "tests/support/ThrownMessage.h"

// Sets a lead-byte set for the life of the object and restores the previous one afterwards.
class ScopedLeadBytes {
public:
    explicit ScopedLeadBytes(const LeadByteSet& set) : saved_(LeadBytes()) { SetLeadBytes(set); }
    ~ScopedLeadBytes() { SetLeadBytes(saved_); }
    ScopedLeadBytes(const ScopedLeadBytes&) = delete;
    ScopedLeadBytes& operator=(const ScopedLeadBytes&) = delete;

private:
    LeadByteSet saved_;
};

// "ソ" in code page 932: a lead byte and a trail byte of the value of the backslash.
inline const std::string kSo = "\x83\x5C";
