// The installer's decoder on the frames of a built patch, timed: built for i686 by bench/delta.py
// with each set of zstd's size options, run under Wine.
//
//   decode_speed ORIGINAL ENCODINGS PAYLOAD KIND     (ENCODINGS, PAYLOAD: resources of a patch)
//
// Decodes the first variant of KIND (1 compressed, 2 delta) of the table's first payload into a
// buffer of each frame's size, the original read into memory beforehand (the installer maps it),
// and prints the decoding's seconds and the bytes it made; exit status 1 when the decoded digest
// is not the recorded one. Built with -DNO_DECODER it calls no decoder and is otherwise the same
// program: the difference in size between the two builds is what the decoder adds to a program.
#include <chrono>
#include <cstdio>
#include <vector>

#include "package/Encodings.h"
#ifndef NO_DECODER
#include "package/FrameDecoder.h"
#endif

namespace {

#ifdef NO_DECODER
struct Decoder {
    bool Decode(const encoding::Frame&, const std::uint8_t*, const std::uint8_t*, std::uint8_t*) { return false; }
};
#else
using Decoder = encoding::FrameDecoder;
#endif

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return bytes;
    std::uint8_t buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) != 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: decode_speed ORIGINAL ENCODINGS PAYLOAD KIND\n");
        return 2;
    }
    const std::vector<std::uint8_t> table = ReadFile(argv[2]);
    const auto decoded = encoding::DecodeTable(table.data(), table.size());
    if (!decoded || decoded->payloads.empty()) {
        std::fprintf(stderr, "no encodings table in %s\n", argv[2]);
        return 1;
    }
    const std::vector<std::uint8_t> original = ReadFile(argv[1]);
    const std::vector<std::uint8_t> stored = ReadFile(argv[3]);
    const encoding::Payload& payload = decoded->payloads[0];
    const unsigned kind = static_cast<unsigned>(std::atoi(argv[4]));
    for (const encoding::Variant& v : payload.variants) {
        if (v.kind != kind) continue;
        Decoder decoder;
        digest::Hasher hasher;
        std::vector<std::uint8_t> out;
        double seconds = 0;
        std::uint64_t at = v.storedOffset;
        for (const encoding::Frame& f : v.frames) {
            out.resize(f.decoded);
            const auto began = std::chrono::steady_clock::now();
            const bool ok = decoder.Decode(f, stored.data() + at, original.data() + f.referenceOffset, out.data());
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (!ok) {
                std::fprintf(stderr, "a frame does not decode\n");
                return 1;
            }
            hasher.Add(out.data(), out.size());
            at += f.stored;
        }
        std::printf("%.4f s %llu bytes\n", seconds, static_cast<unsigned long long>(v.resultSize));
        return hasher.Finish() == payload.decodedDigest ? 0 : 1;
    }
    std::fprintf(stderr, "no variant of kind %u\n", kind);
    return 1;
}
