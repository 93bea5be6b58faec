// The packer's system layer on Linux: iconv for code page 932, the terminal's encoding.
#include "console/Platform.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pe/Errors.h"
#include "rtl/LittleEndian.h"
#include "rtl/ScopedHandle.h"

namespace platform {
namespace {

// Lets ScopedHandle close the descriptor; iconv_open reports failure as (iconv_t)-1, the value
// Invalid returns.
struct IconvTraits {
    using Handle = iconv_t;
    static Handle Invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    static bool Close(Handle cd) noexcept { return ::iconv_close(cd) == 0; }
};

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
        if (!cd_) throw PackError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    // Converts all of `in`; false at the first byte that does not convert.
    bool Convert(std::string_view in, std::string& out, std::size_t& badOffset) {
        // The call with null arguments below returns the descriptor to its initial shift state, so
        // each call starts afresh even after an earlier one failed midway.
        const iconv_t cd = cd_.Get();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char chunk[4096];
        while (left != 0) {
            char* dst = chunk;
            std::size_t room = sizeof chunk;
            // Output goes through a 4096-byte chunk. E2BIG only means the chunk filled, so what
            // was made is kept and the loop goes on; any other error stops, with the offset of the
            // first byte not consumed.
            const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
            out.append(chunk, static_cast<std::size_t>(dst - chunk));
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                badOffset = static_cast<std::size_t>(src - in.data());
                return false;
            }
        }
        // Flushes any closing shift sequence the target encoding needs once all input is in.
        char* dst = chunk;
        std::size_t room = sizeof chunk;
        ::iconv(cd, nullptr, nullptr, &dst, &room);
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        return true;
    }

private:
    ScopedHandle<IconvTraits> cd_;
};

// Loops because write may take fewer bytes than given. An interrupted write is retried; any other
// error or a zero write drops the rest silently.
void WriteFd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// UTF-8 text in the encoding of the locale's character set.
std::string ForTerminal(std::string_view utf8) {
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return std::string(utf8);
    // Built once on first use, with //TRANSLIT so that iconv may substitute near characters for
    // ones the terminal's set lacks.
    static Iconv toTerminal((std::string(codeset) + "//TRANSLIT").c_str(), "UTF-8");
    std::string out;
    std::size_t bad = 0;
    std::string_view rest = utf8;
    // Output made before the failure is kept, and the bad character becomes one '?'. The loop
    // skips its lead byte and any continuation bytes (10xxxxxx) after it; with bad = 3, four bytes
    // go, then the rest of that sequence.
    while (!toTerminal.Convert(rest, out, bad)) {
        out += '?';
        rest.remove_prefix(bad + 1);
        while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
    }
    return out;
}

}  // namespace

bool DecodeCp932(std::string_view bytes, std::u32string& out, std::size_t& badOffset) {
    static Iconv fromCp932("UTF-32LE", "CP932");
    std::string wide;
    const bool ok = fromCp932.Convert(bytes, wide, badOffset);
    out.clear();
    // Each whole group of four bytes is one code point; on failure, out holds what decoded before
    // badOffset.
    for (std::size_t i = 0; i + 4 <= wide.size(); i += 4) {
        out += static_cast<char32_t>(Load32(reinterpret_cast<const std::uint8_t*>(wide.data() + i)));
    }
    return ok;
}

bool EncodeCp932Char(char32_t cp, std::string& out) {
    static Iconv toCp932("CP932", "UTF-32LE");
    std::uint8_t wide[4];
    // The code point as four bytes, the layout the UTF-32LE source side takes.
    Store32(wide, static_cast<std::uint32_t>(cp));
    std::string bytes;
    std::size_t bad = 0;
    if (!toCp932.Convert(std::string_view(reinterpret_cast<const char*>(wide), 4), bytes, bad) || bytes.empty())
        return false;
    out += bytes;
    return true;
}

void WriteOut(std::string_view utf8, bool raw) { WriteFd(STDOUT_FILENO, raw ? std::string(utf8) : ForTerminal(utf8)); }
void WriteErr(std::string_view utf8) { WriteFd(STDERR_FILENO, ForTerminal(utf8)); }

}  // namespace platform
