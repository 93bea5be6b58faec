// The digests of a package's payloads: XXH3-128 of the bytes, and the table of them that the
// packer stores and the installer checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace digest {

// An XXH3-128 digest in its canonical (big-endian) form.
using Digest = std::array<std::uint8_t, 16>;

// A digest over bytes given in pieces.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void Add(const void* data, std::size_t size);
    Digest Finish() const;

private:
    struct State;
    State* state_;
};

Digest Of(const void* data, std::size_t size);
// Lower-case hexadecimal, 32 characters.
std::string Hex(const Digest& digest);

// One payload's record in the table.
struct PayloadRecord {
    std::uint32_t number = 0;
    std::uint64_t size = 0;
    Digest digest{};
    bool operator==(const PayloadRecord&) const = default;
};

// The table's bytes; the records must be in rising order of number.
std::string EncodeTable(const std::vector<PayloadRecord>& records);
// The records of a table; nothing when the bytes are not a table of this version (wrong size,
// magic or version, numbers not rising): the caller treats that as damage.
std::optional<std::vector<PayloadRecord>> DecodeTable(const unsigned char* data, std::size_t size);

}  // namespace digest
