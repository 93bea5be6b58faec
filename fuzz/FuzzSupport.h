// Shared by the fuzz targets: property checks that keep the input, and fields taken from it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/Ascii.h"

// A property that does not hold ends the run with its text; libFuzzer reports the abort as a
// crash and keeps the input.
inline void Expect(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Takes fields from the front of a fuzz input; past its end a field is empty or zero.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return rest_.empty(); }
    std::uint8_t Byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return b;
    }
    std::string Take(std::size_t count) {
        count = std::min(count, rest_.size());
        std::string field(rest_.substr(0, count));
        rest_.remove_prefix(count);
        return field;
    }
    // The bytes up to the separator, which is dropped, or all that is left.
    std::string Field(char separator) {
        const std::size_t end = rest_.find(separator);
        std::string field(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return field;
    }
    std::string Rest() { return Take(rest_.size()); }

private:
    std::string_view rest_;
};
