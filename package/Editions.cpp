// The editions table of a package.
#include "package/Editions.h"

#include <cstring>

#include "package/Format.h"
#include "rtl/LittleEndian.h"

namespace edition {
namespace {

// Writes the low `bytes` bytes of `value`, least significant first; for example, 0x10203 with
// bytes 2 gives 03 02.
void Put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A text is a 2-byte little-endian length followed by its bytes with no terminator, which is the
// layout Reader::Text reads.
void PutText(std::string& out, const std::string& text) {
    Put(out, text.size(), 2);
    out += text;
}

// Reads the table front to back; every read fails once the bytes run out.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
    // Assembles up to 8 bytes, least significant first; for example, bytes 1A 00 give 26. When too
    // few bytes are left, nothing is consumed and `value` is untouched.
    bool Number(std::uint64_t& value, int bytes) {
        if (left_ < static_cast<std::size_t>(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
        Skip(static_cast<std::size_t>(bytes));
        return true;
    }
    // On a short text the 2-byte length has already been consumed. That does no harm, because
    // every failure ends the decode.
    bool Text(std::string& text) {
        std::uint64_t length = 0;
        if (!Number(length, 2) || left_ < length) return false;
        text.assign(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(length));
        Skip(static_cast<std::size_t>(length));
        return true;
    }
    bool Bytes(unsigned char* out, std::size_t count) {
        if (left_ < count) return false;
        std::memcpy(out, p_, count);
        Skip(count);
        return true;
    }
    std::size_t Left() const { return left_; }

private:
    void Skip(std::size_t n) {
        p_ += n;
        left_ -= n;
    }
    const unsigned char* p_;
    std::size_t left_;
};

}  // namespace

// Fields are written in the order DecodeTable reads them, with the digest as its 16 raw bytes.
std::string EncodeTable(const std::vector<Edition>& editions) {
    std::string out = format::kEditionsMagic;
    Put(out, format::kEditionsVersion, 4);
    Put(out, editions.size(), 4);
    for (const Edition& e : editions) {
        PutText(out, e.name);
        Put(out, e.files.size(), 4);
        for (const File& f : e.files) {
            PutText(out, f.path);
            Put(out, f.size, 8);
            out.append(reinterpret_cast<const char*>(f.digest.data()), f.digest.size());
        }
    }
    return out;
}

std::optional<std::vector<Edition>> DecodeTable(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size < 12 || std::memcmp(data, format::kEditionsMagic, 4) != 0) return std::nullopt;
    Reader in(data + 4, size - 4);
    std::uint64_t version = 0, count = 0;
    if (!in.Number(version, 4) || version != format::kEditionsVersion || !in.Number(count, 4)) return std::nullopt;
    // The edition count gets no room check: nothing is reserved by it, and the loop stops at the
    // first record the bytes cannot hold.
    std::vector<Edition> editions;
    for (std::uint64_t i = 0; i < count; ++i) {
        Edition e;
        std::uint64_t files = 0;
        if (!in.Text(e.name) || !in.Number(files, 4)) return std::nullopt;
        // Each file takes at least 26 bytes: a count beyond what is left is damage, not a reason
        // to reserve memory for it.
        if (files > in.Left() / 26) return std::nullopt;
        // The 26 of the check above is a 2-byte path length, an 8-byte size and a 16-byte digest;
        // for example, 100 bytes left admit at most 3 files.
        for (std::uint64_t j = 0; j < files; ++j) {
            File f;
            if (!in.Text(f.path) || !in.Number(f.size, 8) || !in.Bytes(f.digest.data(), f.digest.size()))
                return std::nullopt;
            e.files.push_back(std::move(f));
        }
        editions.push_back(std::move(e));
    }
    // Bytes left over after the last edition reject the table like any other damage.
    if (in.Left() != 0) return std::nullopt;
    return editions;
}

}  // namespace edition
