// Payload encodings: the table's rules, one frame's decoding, and build choosing an encoding per
// payload (compressed, stored, a delta per edition's original) with its checks of --original; the
// way back that build adds with the originals, and the changes table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "MiniPe.h"
#include "commands/Editions.h"
#include "commands/Encode.h"
#include "commands/Package.h"
#include "commands/PackageRules.h"
#include "commands/Verify.h"
#include "console/Platform.h"
#include "package/Encodings.h"
#include "package/FrameDecoder.h"
#include "package/PatchRun.h"
#include "script/Cp932.h"
#include "tests/support/Bitmap.h"
#include "tests/support/CaseName.h"
#include "pe/Errors.h"
#include "tests/support/Prerequisite.h"
#include "tests/support/ThrownMessage.h"

namespace fs = std::filesystem;

namespace {

// Text that compresses: numbered lines.
std::string Text(int lines, const std::string& word = "line") {
    std::string text;
    for (int i = 0; i < lines; ++i) text += word + " " + std::to_string(i) + " of the archive\r\n";
    return text;
}

// Bytes that do not compress, the same on every run.
std::string Noise(std::size_t size, unsigned seed) {
    // Seeding the Mersenne Twister makes the bytes depend on the seed alone; each byte keeps the
    // low eight bits of one 32-bit draw, and tests use distinct seeds where two noises must not
    // share content.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// MemorySource and the payload encoders take byte vectors, so strings are copied into one here.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string FileText(const fs::path& path) {
    // Reads the whole file so a test can compare it with the string a payload should decode to.
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// ---- the table ---------------------------------------------------------------------------------

digest::Digest Filled(std::uint8_t b) {
    // A digest with every byte equal to b: FullTable uses Filled(1) and Filled(2) to tell two
    // files apart without hashing anything.
    digest::Digest d;
    d.fill(b);
    return d;
}

// A table with one payload of every kind of variant: stored, compressed, a delta of two frames
// and a way back.
encoding::Table FullTable() {
    // Payload 3 decodes to 100 bytes with digest Filled(1), and its variants lie end to end in the
    // stored bytes: stored at 0 for 100, compressed at 100 for 30, delta at 130 for 20 and way
    // back at 150 for 9. The delta's two frames decode 60 and 40 bytes from ranges 0..300 and
    // 200..500 of a 500-byte original with digest Filled(2). The way back turns the 100-byte
    // payload into that original.
    encoding::Payload p;
    p.number = 3;
    p.decodedSize = 100;
    p.decodedDigest = Filled(1);
    encoding::Variant stored{format::kEncodingStored, format::kNoEdition, 0, {}, 100, Filled(1), 0, 100, {}};
    encoding::Variant zstd{format::kEncodingZstd, format::kNoEdition, 0, {}, 100, Filled(1), 100, 30, {{30, 100, 0, 0}}};
    encoding::Variant delta{format::kEncodingDelta, 1, 500, Filled(2), 100, Filled(1), 130, 20,
                            {{12, 60, 0, 300}, {8, 40, 200, 300}}};
    encoding::Variant back{format::kEncodingRestore, 1, 100, Filled(1), 500, Filled(2), 150, 9, {{9, 500, 0, 100}}};
    p.variants = {stored, zstd, delta, back};
    encoding::Payload q;
    q.number = 7;
    q.decodedSize = 0;
    // Payload 7 is an empty file: one compressed variant that decodes to 0 bytes from no frames
    // and no stored bytes.
    q.variants = {{format::kEncodingZstd, format::kNoEdition, 0, {}, 0, {}, 0, 0, {}}};
    // Payloads go in increasing number order, 3 before 7; the damage that renumbers 7 to 3 shows
    // that an equal number counts as out of order too.
    return {3, {p, q}};
}

TEST(EncodingsTableTest, ReadsBackWhatItWrote) {
    const encoding::Table table = FullTable();
    const std::string bytes = encoding::EncodeTable(table);
    // DecodeTable gives back no value for bytes that break a rule, so has_value is the test of
    // acceptance.
    const auto read = encoding::DecodeTable(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, table);
    // The stored bytes of payload 3 are the sum of its variants' stored sizes: 100 + 30 + 20 + 9 =
    // 159.
    EXPECT_EQ(read->payloads[0].StoredBytes(), 159u);
}

// Each case sets exactly one of the two hooks. table changes the table before it is encoded, so
// EncodeTable writes out a broken table; bytes changes the encoded bytes afterwards.
struct TableDamage {
    std::string what;
    std::function<void(encoding::Table&)> table;  // a table that breaks a rule
    std::function<void(std::string&)> bytes;      // or bytes that are no table
};

// Field offsets in the bytes of FullTable: the header, then payload 3's record, then its variants.
constexpr std::size_t kFirstVariant = format::kEncodingsHeaderBytes + format::kEncodingRecordBytes;

// Each case breaks one rule of FullTable. The gap case moves the delta to 131 while the compressed
// variant ends at 130. The short-frames case makes the delta's frames store 12 + 7 = 19 of its 20
// bytes. The wrap case puts a 300-byte range at 2^64 - 101, so the range's end passes 2^64.
const TableDamage kDamages[] = {
    {"another magic", nullptr, [](std::string& b) { b[0] = 'X'; }},
    {"version 2", nullptr, [](std::string& b) { b[4] = 2; }},
    {"more payloads than bytes", nullptr, [](std::string& b) { b[13] = 1; }},
    {"a byte after the end", nullptr, [](std::string& b) { b += '\0'; }},
    {"one byte short", nullptr, [](std::string& b) { b.pop_back(); }},
    {"payloads out of order", [](encoding::Table& t) { t.payloads[1].number = 3; }, nullptr},
    {"a payload without variants", [](encoding::Table& t) { t.payloads[1].variants.clear(); }, nullptr},
    {"more variants than bytes", nullptr, [](std::string& b) { b[kFirstVariant - 3] = 1; }},
    {"a kind of no meaning", [](encoding::Table& t) { t.payloads[0].variants[1].kind = 4; }, nullptr},
    {"a stored variant with frames",
     [](encoding::Table& t) { t.payloads[0].variants[0].frames = {{100, 100, 0, 0}}; }, nullptr},
    {"a stored variant of another size", [](encoding::Table& t) { t.payloads[0].variants[0].storedSize = 99; }, nullptr},
    {"a compressed variant with an edition", [](encoding::Table& t) { t.payloads[0].variants[1].edition = 0; }, nullptr},
    {"a delta without an edition",
     [](encoding::Table& t) { t.payloads[0].variants[2].edition = format::kNoEdition; }, nullptr},
    {"a delta that makes another file", [](encoding::Table& t) { t.payloads[0].variants[2].resultDigest = Filled(9); }, nullptr},
    {"a way back from another file", [](encoding::Table& t) { t.payloads[0].variants[3].referenceSize = 99; }, nullptr},
    {"a gap between variants", [](encoding::Table& t) { t.payloads[0].variants[2].storedOffset = 131; }, nullptr},
    {"frames whose stored sizes fall short", [](encoding::Table& t) { t.payloads[0].variants[2].frames[1].stored = 7; }, nullptr},
    {"frames that decode to more", [](encoding::Table& t) { t.payloads[0].variants[2].frames[1].decoded = 41; }, nullptr},
    {"a frame of no bytes", [](encoding::Table& t) { t.payloads[0].variants[1].frames[0].stored = 0; }, nullptr},
    {"a frame over the limit",
     [](encoding::Table& t) {
         // Payload 7 becomes one frame that decodes to one byte over kMaxFrameBytes; its decoded
         // size, result size and stored size are made to agree with that frame.
         auto& p = t.payloads[1];
         p.decodedSize = p.variants[0].resultSize = format::kMaxFrameBytes + 1;
         p.variants[0].storedSize = 10;
         p.variants[0].frames = {{10, format::kMaxFrameBytes + 1, 0, 0}};
     }, nullptr},
    {"a reference range over the limit",
     [](encoding::Table& t) {
         // The original's size goes from 500 to 2^40 bytes, so the range is not held to the
         // 500-byte end that the next case breaks.
         auto& v = t.payloads[0].variants[2];
         v.referenceSize = 1ull << 40;
         v.frames[0].referenceSize = format::kMaxReferenceBytes + 1;
     }, nullptr},
    {"a reference range past the original's end",
     [](encoding::Table& t) { t.payloads[0].variants[2].frames[1].referenceOffset = 201; }, nullptr},
    {"a reference range that wraps around",
     [](encoding::Table& t) { t.payloads[0].variants[2].frames[1].referenceOffset = ~0ull - 100; }, nullptr},
    {"a compressed frame with a reference",
     [](encoding::Table& t) { t.payloads[0].variants[1].frames[0].referenceSize = 1; }, nullptr},
    {"a stored size that wraps the offset around",
     [](encoding::Table& t) {
         // Only the stored and compressed variants are kept. The compressed one starts at 100, so
         // a size of 2^64 - 51 puts its end at 100 + 2^64 - 51 = 49 modulo 2^64, before its start.
         auto& v = t.payloads[0].variants;
         v.resize(2);
         v[1].storedSize = ~0ull - 50;
     }, nullptr},
};

class TableDamageTest : public testing::TestWithParam<TableDamage> {};

TEST_P(TableDamageTest, IsNoTable) {
    // The table is damaged before encoding and the bytes after it; DecodeTable must refuse either
    // kind.
    encoding::Table table = FullTable();
    if (GetParam().table) GetParam().table(table);
    std::string encoded = encoding::EncodeTable(table);
    if (GetParam().bytes) GetParam().bytes(encoded);
    EXPECT_FALSE(encoding::DecodeTable(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TableDamageTest, testing::ValuesIn(kDamages), NameByWhat());

// ---- one frame ---------------------------------------------------------------------------------

// A delta of a changed copy of an original, made by the packer's encoder, to decode frame by frame.
struct Delta {
    // original is Text(60000), 1,608,890 bytes. changed swaps 10 bytes at offset 1000 for a
    // 25-byte text and appends 5000 bytes of noise, 1,613,905 bytes in all, so nearly all of it
    // can be copied from the original.
    std::string original, changed;
    package::EncodedPayload encoded;

    Delta() {
        original = Text(60000);
        changed = original;
        changed.replace(1000, 10, "a new text that is longer");
        changed += Noise(5000, 1);
        // The index over the original is built and finished before EncodePayload searches it for
        // matches; the original is given as edition 0 with its real digest.
        auto index = std::make_shared<package::OriginalIndex>();
        index->Add(reinterpret_cast<const std::uint8_t*>(original.data()), original.size());
        index->Finish();
        const std::vector<package::Original> originals = {
            {0, std::make_shared<MemorySource>(Bytes(original), "original"),
             digest::Of(original.data(), original.size()), index}};
        const MemorySource payload(Bytes(changed), "payload");
        // Payload number 0, against the one original; the tests below expect variant 0 to be the
        // delta, held in one frame.
        encoded = package::EncodePayload(payload, 0, originals, false, {});
    }
    const encoding::Variant& Variant() const { return encoded.record.variants.at(0); }
    // encoded.bytes holds each variant's frames in order, so [0][0] is the delta's single frame.
    const std::uint8_t* Stored() const { return encoded.bytes.at(0).at(0).data(); }  // its one frame
    // The decoder gets a pointer to the start of the frame's range in the original and reads
    // referenceSize bytes from it.
    const std::uint8_t* Reference(const encoding::Frame& f) const {
        return reinterpret_cast<const std::uint8_t*>(original.data()) + f.referenceOffset;
    }
};

TEST(FrameDecoderTest, DecodesADeltaAgainstItsReferenceRanges) {
    const Delta d;
    ASSERT_EQ(d.Variant().kind, format::kEncodingDelta);
    ASSERT_EQ(d.Variant().frames.size(), 1u);
    const encoding::Frame& f = d.Variant().frames[0];
    EXPECT_LT(f.stored, 6000u);  // the noise and the edit; the rest comes from the original
    // The output buffer is exactly the recorded decoded size, so a decoder that produced more or
    // fewer bytes would show.
    std::vector<std::uint8_t> out(f.decoded);
    encoding::FrameDecoder decoder;
    ASSERT_TRUE(decoder.Decode(f, d.Stored(), d.Reference(f), out.data()));
    EXPECT_EQ(std::string(out.begin(), out.end()), d.changed);
    // The decoder is used again for the next frame, with nothing left of the last one.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_TRUE(decoder.Decode(f, d.Stored(), d.Reference(f), out.data()));
    EXPECT_EQ(std::string(out.begin(), out.end()), d.changed);
}

// A damage may change the frame record, the frame's bytes or the reference pointer; the stored
// bytes are a copy, so they can grow.
struct FrameDamage {
    std::string what;
    std::function<void(encoding::Frame&, std::vector<std::uint8_t>& stored, const std::uint8_t*& reference)> damage;
};

// The output buffer follows the damaged record. --f.decoded leaves the real output one byte larger
// than the buffer. ++f.decoded asks for a byte the frame never produces. The duplicate puts a
// complete second frame after the first. The last two cases take away the original the delta
// copies from, with or without its range.
const FrameDamage kFrameDamages[] = {
    {"a frame cut short", [](auto& f, auto&, auto&) { --f.stored; }},
    {"a frame that decodes to more than recorded", [](auto& f, auto&, auto&) { --f.decoded; }},
    {"a frame that decodes to less than recorded", [](auto& f, auto&, auto&) { ++f.decoded; }},
    {"a second frame behind it",
     [](auto& f, auto& stored, auto&) {
         stored.insert(stored.end(), stored.begin(), stored.begin() + f.stored);
         f.stored *= 2;
     }},
    {"a flipped byte in the header", [](auto&, auto& stored, auto&) { stored[5] ^= 0x40; }},
    {"no reference where one is needed",
     [](auto& f, auto&, auto& reference) {
         f.referenceSize = 0;
         f.referenceOffset = 0;
         reference = nullptr;
     }},
    {"a reference range without its bytes", [](auto&, auto&, auto& reference) { reference = nullptr; }},
};

class FrameDamageTest : public testing::TestWithParam<FrameDamage> {};

// Damage is refused, and nothing is written past the frame's buffer (AddressSanitizer watches the
// buffer, which is exactly the recorded size).
TEST_P(FrameDamageTest, IsRefused) {
    const Delta d;
    encoding::Frame f = d.Variant().frames.at(0);
    // The frame's bytes are copied, so a damage can grow or edit them without touching the encoded
    // payload.
    std::vector<std::uint8_t> stored(d.Stored(), d.Stored() + f.stored);
    const std::uint8_t* reference = d.Reference(f);
    GetParam().damage(f, stored, reference);
    // Made after the damage, so the buffer has the size the damaged record claims.
    std::vector<std::uint8_t> out(f.decoded);
    encoding::FrameDecoder decoder;
    EXPECT_FALSE(decoder.Decode(f, stored.data(), reference, out.data()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameDamageTest, testing::ValuesIn(kFrameDamages), NameByWhat());

TEST(FrameEncoderTest, TheSameInputGivesTheSameBytesWithAnyNumberOfThreads) {
    // About 10.6 MiB of text, 3 MiB of noise and 7.9 MiB more text. This is payload number 5 with
    // no originals; one thread and four must agree on the record and on every frame's bytes.
    const std::string big = Text(400000) + Noise(3 << 20, 2) + Text(300000, "word");  // three frames
    const MemorySource payload(Bytes(big), "payload");
    package::EncodeSettings one, four;
    four.threads = 4;
    const package::EncodedPayload a = package::EncodePayload(payload, 5, {}, true, one);
    const package::EncodedPayload b = package::EncodePayload(payload, 5, {}, true, four);
    ASSERT_EQ(a.record.variants.size(), 1u);
    EXPECT_EQ(a.record.variants[0].kind, format::kEncodingZstd);
    EXPECT_EQ(a.record.variants[0].frames.size(), 3u);
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.bytes, b.bytes);
    // The digest covers the whole decoded payload, not any one frame.
    EXPECT_EQ(a.record.decodedDigest, digest::Of(big.data(), big.size()));
}

// The whole form is given up once the bytes of the setting (16 MiB in the packer; one frame
// here) have been read without zstd saving a byte: the payload is then stored as it is. Data that
// compresses anywhere before keeps it.
TEST(FrameEncoderTest, APayloadThatDoesNotCompressAtFirstIsStored) {
    const std::size_t mib = std::size_t{1} << 20;
    const struct {
        std::string what;
        std::string bytes;
        std::uint32_t kind;
    } cases[] = {
        {"noise for 9 MiB, then text", Noise(9 * mib, 3) + Text(100000), format::kEncodingStored},
        {"noise for 4 MiB, then text", Noise(4 * mib, 4) + Text(300000), format::kEncodingZstd},
        {"text, then noise for 9 MiB", Text(100000) + Noise(9 * mib, 5), format::kEncodingZstd},
    };
    package::EncodeSettings settings;
    // The attempt is given up after one frame's worth. In the first case the first frame is noise
    // alone, so the payload is stored. The second case is expected to compress, so its first frame
    // must reach past the 4 MiB of noise into the text. In the third the text comes first, and
    // later noise never ends the attempt.
    settings.giveUpAfter = package::kFrameBytes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MemorySource payload(Bytes(c.bytes), "payload");
        const package::EncodedPayload encoded = package::EncodePayload(payload, 0, {}, true, settings);
        ASSERT_EQ(encoded.record.variants.size(), 1u);
        EXPECT_EQ(encoded.record.variants[0].kind, c.kind);
        EXPECT_EQ(encoded.record.decodedDigest, digest::Of(c.bytes.data(), c.bytes.size()));
        // A stored variant carries no encoded bytes of its own, because the payload's bytes are
        // used as they are; bytes[0] is empty exactly for the stored kind.
        EXPECT_EQ(encoded.bytes[0].empty(), c.kind == format::kEncodingStored);
    }
}

// A source whose bytes are others once `after` bytes have been read from it.
class ChangingSource : public ByteSource {
public:
    // served is the number of bytes after which reads switch from before to after.
    ChangingSource(std::string before, std::string after, std::uint64_t served, std::string name)
        : before_(std::move(before)), after_(std::move(after)), limit_(served), name_(std::move(name)) {}
    // Size always reports before's length, whichever bytes are being served.
    std::uint64_t Size() const override { return before_.size(); }
    std::string Name() const override { return name_; }
    // The choice is made once per call, from the bytes served by earlier calls, so a read that
    // crosses the limit is served whole from before; with a limit of 0 every read returns after.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override {
        const std::string& bytes = served_ >= limit_ ? after_ : before_;
        std::memcpy(buffer, bytes.data() + offset, count);
        served_ += count;
    }

private:
    std::string before_, after_;
    std::uint64_t limit_;
    std::string name_;
    // mutable because ReadAt is const yet must count the bytes it serves.
    mutable std::uint64_t served_ = 0;
};

// The way back: the original encoded frame by frame against ranges of the patched file, after the
// payload's own variants, and decoded back frame by frame as the installer does.
TEST(WayBackEncodeTest, DecodesFrameByFrameToTheOriginal) {
    // Text(400000) is 11,088,890 bytes, plus 1 MiB of noise. patched replaces 30 bytes at 2000
    // with five 29-byte lines (145 bytes) and inserts 4000 bytes of noise at 9 MiB. Everything
    // after that point therefore sits 115 + 4000 = 4115 bytes later than in the original.
    const std::string original = Text(400000) + Noise(1 << 20, 9);  // two frames
    std::string patched = original;
    patched.replace(2000, 30, Text(5, "translated"));
    patched.insert(9 << 20, Noise(4000, 10));  // what follows moves
    auto payload = std::make_shared<MemorySource>(Bytes(patched), "payload");
    package::EncodeSettings settings;
    settings.threads = 3;
    auto index = std::make_shared<package::OriginalIndex>();
    package::EncodedPayload encoded = package::EncodePayload(*payload, 4, {}, true, settings, index.get());
    index->Finish();
    const digest::Digest originalDigest = digest::Of(original.data(), original.size());
    // Two editions with the same bytes and digest, and no index of their own; a single way back is
    // expected for both, naming edition 1, the first.
    const std::vector<package::Original> originals = {
        {1, std::make_shared<MemorySource>(Bytes(original), "original"), originalDigest, nullptr},
        {2, std::make_shared<MemorySource>(Bytes(original), "the same original"), originalDigest, nullptr}};
    package::AddWayBack(encoded, payload, index, originals, settings);

    ASSERT_EQ(encoded.record.variants.size(), 2u);  // compressed, and one way back for both editions
    const encoding::Variant& back = encoded.record.variants[1];
    EXPECT_EQ(back.kind, format::kEncodingRestore);
    EXPECT_EQ(back.edition, 1u);
    EXPECT_EQ(back.referenceSize, patched.size());
    EXPECT_EQ(back.referenceDigest, encoded.record.decodedDigest);
    EXPECT_EQ(back.resultSize, original.size());
    EXPECT_EQ(back.resultDigest, originalDigest);
    // The way back's stored bytes start where the compressed variant's bytes end.
    EXPECT_EQ(back.storedOffset, encoded.record.variants[0].storedSize);
    EXPECT_LT(back.storedSize, 20000u);  // the edits; the rest comes from the patched file
    ASSERT_EQ(back.frames.size(), 2u);
    // The record keeps to the contract's rules.
    const std::string table = encoding::EncodeTable({3, {encoded.record}});
    EXPECT_TRUE(encoding::DecodeTable(reinterpret_cast<const unsigned char*>(table.data()), table.size()));

    std::string decoded;
    encoding::FrameDecoder decoder;
    for (std::size_t i = 0; i < back.frames.size(); ++i) {
        const encoding::Frame& f = back.frames[i];
        std::vector<std::uint8_t> out(f.decoded);
        // Each way-back frame decodes against its range of the patched file; encoded.bytes[1]
        // holds the way back's frames.
        ASSERT_TRUE(decoder.Decode(f, encoded.bytes[1][i].data(),
                                   reinterpret_cast<const std::uint8_t*>(patched.data()) + f.referenceOffset, out.data()));
        decoded.append(out.begin(), out.end());
    }
    EXPECT_EQ(decoded, original);
}

// A payload or an original that changes while the way back is made stops the build: its frames
// would not decode to what their record says.
TEST(WayBackEncodeTest, APayloadOrAnOriginalThatChangesStopsIt) {
    const std::string original = Text(20000), patched = Text(20000, "word");
    for (const bool payloadChanges : {true, false}) {
        SCOPED_TRACE(payloadChanges ? "the payload" : "the original");
        std::shared_ptr<ByteSource> payload = std::make_shared<MemorySource>(Bytes(patched), "payload");
        std::shared_ptr<ByteSource> file = std::make_shared<MemorySource>(Bytes(original), "original");
        // The payload is read whole for its encoding first; the original changes at once.
        if (payloadChanges) payload = std::make_shared<ChangingSource>(patched, Text(20000, "other"), patched.size(), "payload");
        else file = std::make_shared<ChangingSource>(original, Text(20000, "other"), 0, "original");
        auto index = std::make_shared<package::OriginalIndex>();
        package::EncodedPayload encoded = package::EncodePayload(*payload, 0, {}, true, {}, index.get());
        index->Finish();
        // The recorded digest is of the original text, which the changing source no longer serves.
        const std::vector<package::Original> originals = {{0, file, digest::Of(original.data(), original.size()), nullptr}};
        // AddWayBack must throw a PackError that names the changed source; ThrownMessage returns
        // its message.
        EXPECT_EQ(ThrownMessage<PackError>([&] { package::AddWayBack(encoded, payload, index, originals, {}); }),
                  std::string(payloadChanges ? "payload" : "original") +
                      " changed while the packer read it; nothing was written. Build the patch again");
    }
}

// ---- build -------------------------------------------------------------------------------------

// A patch folder with two payloads (an archive the editions hold and a file the patch adds in a
// folder the editions lack) and unpatched copies of two editions, told apart by their programs.
class EncodingBuildTest : public ::testing::Test {
public:
    void SetUp() override {
        // The test cannot run without the stub program, which the build is given as options.stub.
        VP_REQUIRE(fs::exists(StubPath("probe64.exe")), "no mingw-built test stubs");
        options.source = src;
        options.output = out;
        options.stub = StubPath("probe64.exe").string();
        // The script names the two payloads in order: the archive is item 0 and added.txt is item
        // 1, whose folder voice\ja none of the editions has.
        WriteFileBytes(src + "/script.txt",
                       "*Caption\r\n\tTest\r\n*PatchType\r\n\t1\r\n*LinkPath\r\n\tTest\\Game.lnk\r\n"
                       "%OutFiles\r\n\tdata\\archive.dat\r\n\tvoice\\ja\\added.txt\r\n%%\r\n");
        WriteFileBytes(src + "/background.bmp", MakeBitmap(600, 300));
        // The patch's archive is made from the download's, so compared with the disc's it also
        // differs at the start.
        WriteFileBytes(src + "/data/archive.dat", Patched(download));
        WriteFileBytes(src + "/voice/ja/added.txt", Text(2000, "added"));
        // download and disc are member initialisers, set before SetUp runs, so the editions use
        // them here.
        MakeEdition("Download", download);
        MakeEdition("Disc", disc);
    }

    // The archive as the patch makes it from an edition's.
    static std::string Patched(const std::string& archive) {
        // Replaces 100 bytes at offset 5000 with three 29-byte lines, 87 bytes, so the patched
        // archive is 13 bytes shorter.
        std::string patched = archive;
        patched.replace(5000, 100, Text(3, "translated"));
        return patched;
    }
    // An edition: a game folder with its archive and program, recorded in editions.txt.
    void MakeEdition(const std::string& name, const std::string& archive, const std::string& program = "") {
        // The archive and game.exe both go into the copy, but only game.exe is recorded as the
        // edition's file and added.txt is recorded as absent. By default the program text differs
        // per edition, which is what tells the editions apart.
        const std::string game = temp / ("game-" + name);
        WriteFileBytes(game + "/data/archive.dat", archive);
        WriteFileBytes(game + "/game.exe", program.empty() ? "program of " + name : program);
        package::EditionOptions e;
        e.source = src;
        e.game = game;
        e.name = name;
        e.files = {"game.exe"};
        e.absent = {"voice/ja/added.txt"};
        Problems p;
        std::vector<std::string> l;
        // An ASSERT inside a void method only returns from that method; the failure is reported
        // with the problems text.
        ASSERT_TRUE(package::RecordEdition(e, p, l)) << p.Text();
    }
    std::string Game(const std::string& name) const { return temp / ("game-" + name); }

    bool Build() {
        // Each build starts from empty problems and log, so a test that builds twice sees only the
        // second build's output.
        problems = Problems();
        log.clear();
        return package::BuildPatch(options, problems, log);
    }
    // The built patch, checked by inspect.
    package::PackageView View() {
        package::PackageView view = package::InspectPatch(out, true);
        // Every test that reads the built patch expects inspect to find no errors in it.
        EXPECT_FALSE(view.problems.HasErrors()) << view.problems.Text();
        return view;
    }
    // The kinds of a payload's variants, "stored" for one without a record.
    static std::vector<std::uint32_t> Kinds(const package::PayloadView& p) {
        // A payload without an encoding record counts as one stored variant, so the expected kinds
        // can be written the same way for both.
        if (!p.encoding) return {format::kEncodingStored};
        std::vector<std::uint32_t> kinds;
        for (const auto& v : p.encoding->variants) kinds.push_back(v.kind);
        return kinds;
    }
    // What a payload writes, decoded as extract decodes it.
    std::string Decoded(const package::PackageView& view, const package::PayloadView& p,
                        const std::vector<package::OriginalFolder>& originals) {
        MemorySink sink;
        std::string why;
        // why carries DecodePayload's reason into the failure message.
        EXPECT_TRUE(package::DecodePayload(view, p, originals, sink, why)) << why;
        return {sink.bytes.begin(), sink.bytes.end()};
    }

    // The disc's archive differs from the download's at its start.
    std::string download = Text(40000, "archive"), disc = "disc edition" + download.substr(12);
    TempDir temp;
    std::string src = temp / "src", out = temp / "out.exe";
    package::BuildOptions options;
    Problems problems;
    std::vector<std::string> log;
};

// The originals of both editions.
std::vector<package::OriginalFolder> Both(EncodingBuildTest& t) {
    // The two editions' unpatched copies, under the names they were recorded with.
    return {{"Download", t.Game("Download")}, {"Disc", t.Game("Disc")}};
}
// Both editions recorded again from their copies, made anew with `program` as their program.
void RecordBoth(EncodingBuildTest& t, const std::string& program = "") {
    // Dropping editions.txt lets both editions be recorded again from the current download and
    // disc, which a test needs after it changes them.
    fs::remove(t.src + "/editions.txt");
    t.MakeEdition("Download", t.download, program);
    t.MakeEdition("Disc", t.disc, program);
}
// Both editions' programs the same: only the archive, which the patch writes, tells them apart.
void SameProgram(EncodingBuildTest& t) { RecordBoth(t, "one program"); }

struct ChoiceCase {
    std::string what;
    std::function<void(EncodingBuildTest&)> setup;
    std::vector<std::uint32_t> archive, added;  // the variants' kinds
    std::vector<std::string> deltaEditions;      // the editions the deltas name, in order
};

// Short names for the four variant kinds the cases list.
constexpr std::uint32_t kStored = format::kEncodingStored, kZstd = format::kEncodingZstd,
                        kDelta = format::kEncodingDelta, kRestore = format::kEncodingRestore;

// With both originals the cases give Disc first, yet the deltas name Download first, so their
// order does not follow --original. With one original, the edition without one gets the compressed
// file, then Disc's delta and way back. When disc equals download, one delta and one way back
// serve both. When the new archive is noise, no delta is kept, but each edition's original still
// gets a way back. The added file, which the editions lack, is never a delta.
const ChoiceCase kChoices[] = {
    {"no original: compressed", [](EncodingBuildTest&) {}, {kZstd}, {kZstd}, {}},
    {"store: as before", [](EncodingBuildTest& t) { t.options.pack.store = true; }, {kStored}, {kStored}, {}},
    {"bytes that do not compress: stored",
     [](EncodingBuildTest& t) { WriteFileBytes(t.src + "/voice/ja/added.txt", Noise(20000, 3)); },
     {kZstd},
     {kStored},
     {}},
    {"an empty file: stored", [](EncodingBuildTest& t) { WriteFileBytes(t.src + "/voice/ja/added.txt", ""); }, {kZstd}, {kStored}, {}},
    {"both originals: a delta each, and the added file compressed",
     [](EncodingBuildTest& t) {
         t.options.pack.originals = {{"Disc", t.Game("Disc")}, {"Download", t.Game("Download")}};
     },
     {kDelta, kDelta, kRestore, kRestore},
     {kZstd},
     {"Download", "Disc"}},
    {"both originals without the way back: a delta each",
     [](EncodingBuildTest& t) {
         t.options.pack.originals = {{"Disc", t.Game("Disc")}, {"Download", t.Game("Download")}};
         t.options.pack.restore = false;
     },
     {kDelta, kDelta},
     {kZstd},
     {"Download", "Disc"}},
    {"one original: its delta, and the whole file for the other edition",
     [](EncodingBuildTest& t) { t.options.pack.originals = {{"Disc", t.Game("Disc")}}; },
     {kZstd, kDelta, kRestore},
     {kZstd},
     {"Disc"}},
    {"editions with the same original: one delta",
     [](EncodingBuildTest& t) {
         t.disc = t.download;
         RecordBoth(t);
         t.options.pack.originals = Both(t);
     },
     {kDelta, kRestore},
     {kZstd},
     {"Download"}},
    {"a new version that owes nothing to the original: no delta, but the way back",
     [](EncodingBuildTest& t) {
         WriteFileBytes(t.src + "/data/archive.dat", Noise(200000, 4));
         t.options.pack.originals = {{"Download", t.Game("Download")}, {"Disc", t.Game("Disc")}};
     },
     {kStored, kRestore, kRestore},
     {kZstd},
     {}},
};

class EncodingChoiceTest : public EncodingBuildTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(EncodingChoiceTest, TakesTheSmallestFormEachFolderCanUseAndDecodesToThePayload) {
    const ChoiceCase& c = GetParam();
    c.setup(*this);
    ASSERT_TRUE(Build()) << problems.Text();
    const package::PackageView view = View();
    // Two payloads, the archive and the added file, in script order.
    ASSERT_EQ(view.payloads.size(), 2u);
    EXPECT_EQ(Kinds(view.payloads[0]), c.archive);
    EXPECT_EQ(Kinds(view.payloads[1]), c.added);
    // The encodings table is present unless both payloads are plain stored.
    EXPECT_EQ(view.encodingsTable, c.archive != std::vector{kStored} || c.added != std::vector{kStored});
    std::vector<std::string> deltaEditions;
    if (view.payloads[0].encoding) {
        for (const auto& v : view.payloads[0].encoding->variants) {
            if (v.kind == kDelta) deltaEditions.push_back(view.editions.at(v.edition).name);
        }
    }
    EXPECT_EQ(deltaEditions, c.deltaEditions);
    // Both originals are given to every decode, whichever ones the build used.
    const std::vector<package::OriginalFolder> originals = {{"Download", Game("Download")}, {"Disc", Game("Disc")}};
    EXPECT_EQ(Decoded(view, view.payloads[0], originals), FileText(src + "/data/archive.dat"));
    EXPECT_EQ(Decoded(view, view.payloads[1], originals), FileText(src + "/voice/ja/added.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodingChoiceTest, testing::ValuesIn(kChoices), NameByWhat());

struct OriginalRefusal {
    std::string what;
    std::function<void(EncodingBuildTest&)> setup;
    std::string message;  // with GAME for the edition's folder
};

const OriginalRefusal kOriginalRefusals[] = {
    {"an edition that is not recorded",
     [](EncodingBuildTest& t) { t.options.pack.originals = {{"Steam", t.Game("Disc")}}; },
     "--original Steam=GAME-Disc: SRC/editions.txt records no edition \"Steam\" (it records Download, Disc); "
     "record it first with velkinpack edition"},
    {"a patch without editions",
     [](EncodingBuildTest& t) {
         fs::remove(t.src + "/editions.txt");
         t.options.pack.originals = {{"Disc", t.Game("Disc")}};
     },
     "--original Disc=GAME-Disc: the patch records no edition (no SRC/editions.txt); record it first with "
     "velkinpack edition"},
    {"a folder that is not there",
     [](EncodingBuildTest& t) { t.options.pack.originals = {{"Disc", t.Game("Disc") + "-gone"}}; },
     "--original Disc=GAME-Disc-gone: no such folder; give the folder of an unpatched copy of that edition"},
    {"a folder without a recorded file",
     [](EncodingBuildTest& t) {
         fs::remove(t.Game("Disc") + "/game.exe");
         t.options.pack.originals = {{"Disc", t.Game("Disc")}};
     },
     "--original Disc=GAME-Disc: game.exe is missing; give the folder of an unpatched copy of the edition Disc"},
    {"a folder of another edition",
     [](EncodingBuildTest& t) { t.options.pack.originals = {{"Disc", t.Game("Download")}}; },
     "--original Disc=GAME-Download: data\\archive.dat is not the file recorded for the edition Disc ("},
};

class OriginalRefusalTest : public EncodingBuildTest, public testing::WithParamInterface<OriginalRefusal> {};

TEST_P(OriginalRefusalTest, NamesTheEditionAndTheFileAndWritesNothing) {
    GetParam().setup(*this);
    EXPECT_FALSE(Build());
    // The placeholders in the expected message become real paths; the search resumes after each
    // inserted text, so a path that contains a placeholder is not replaced twice.
    std::string expected = GetParam().message;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"GAME-", temp / "game-"}, {"SRC/", src + "/"}}) {
        for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size()))
            expected.replace(at, from.size(), to);
    }
    // IsSubstring lets the last case's message stop at its opening parenthesis.
    EXPECT_PRED_FORMAT2(testing::IsSubstring, expected, problems.Text());
    // A refused build leaves no output file.
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, OriginalRefusalTest, testing::ValuesIn(kOriginalRefusals), NameByWhat());

TEST_F(EncodingBuildTest, ExtractWritesWhatBuildsTheSamePatchAgain) {
    // Both originals and level 5, so the command that extract prints carries all these options.
    options.pack.originals = {{"Download", Game("Download")}, {"Disc", Game("Disc")}};
    options.pack.level = 5;
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "with the way back" : "--no-restore");
        options.source = src;
        options.output = out;
        options.pack.restore = restore;
        ASSERT_TRUE(Build()) << problems.Text();
        const std::string first = FileText(out);
        // A separate folder for each round, so the two extractions do not mix.
        const std::string folder = temp / (restore ? "back" : "back-no-restore");

        // Without the originals the delta cannot be decoded, and the command would build another
        // patch: extract names what it needs.
        Problems p;
        std::vector<std::string> l;
        package::ExtractPatch(out, folder + "-without", false, p, l);
        EXPECT_PRED_FORMAT2(testing::IsSubstring,
                            "payload 0 (\"data\\archive.dat\") was not written to " + folder + "-without" +
                                "/data/archive.dat: it is a delta against an edition's original; give --original "
                                "Download=DIR or --original Disc=DIR",
                            p.Text());
        EXPECT_PRED_FORMAT2(testing::IsSubstring,
                            "warning: " + out + ": the patch was built with the originals of editions that extract "
                            "was not given; give --original Download=DIR --original Disc=DIR (an unpatched copy of "
                            "each) for a command that builds the same patch",
                            p.Text());
        EXPECT_FALSE(fs::exists(folder + "-without/data/archive.dat"));
        EXPECT_TRUE(fs::exists(folder + "-without/voice/ja/added.txt"));

        p = Problems();
        l.clear();
        // With the same originals, extract writes every payload with no problems, and its last log
        // line is the command that builds this patch.
        ASSERT_TRUE(package::ExtractPatch(out, folder, false, p, l, options.pack.originals)) << p.Text();
        EXPECT_TRUE(p.Empty()) << p.Text();
        EXPECT_EQ(FileText(folder + "/data/archive.dat"), FileText(src + "/data/archive.dat"));
        const std::string command = " --level 5 --original Download=" + Game("Download") + " --original Disc=" +
                                    Game("Disc") + (restore ? "" : " --no-restore");
        EXPECT_TRUE(l.back().ends_with(command)) << l.back();
        EXPECT_EQ(FileText(folder + "/editions.txt"), FileText(src + "/editions.txt"));  // extract keeps the editions
        options.source = folder;
        // Building from the extracted folder into again.exe must give a patch byte for byte equal
        // to the first.
        options.output = temp / "again.exe";
        // restore is taken from the printed command, so the check covers what extract says rather
        // than what the loop set.
        options.pack.restore = l.back().find("--no-restore") == std::string::npos;  // as the command says
        ASSERT_TRUE(Build()) << problems.Text();
        EXPECT_EQ(FileText(temp / "again.exe"), first);
    }
}

// ---- the way back ------------------------------------------------------------------------------

struct ChangesRecord {
    std::string edition;
    bool wayBack;
    std::vector<std::string> folders;
    // Default equality compares all three fields, for EXPECT_EQ on whole record lists.
    bool operator==(const ChangesRecord&) const = default;
};

// Lets gtest show a record in a failure as its edition, whether it has a way back, and its
// folders.
void PrintTo(const ChangesRecord& r, std::ostream* os) {
    *os << r.edition << (r.wayBack ? " (way back)" : " (none)");
    for (const std::string& f : r.folders) *os << " " << f;
}

struct WayBackCase {
    std::string what;
    std::function<void(EncodingBuildTest&)> setup;
    std::vector<ChangesRecord> records;        // of the changes table; each adds item 1
    std::vector<std::string> restoreEditions;  // the editions the archive's way-back variants name
    std::vector<std::string> warning;          // what the one warning says (parts), or none
};

// The folders the patch creates for voice\ja\added.txt, parent first, in backslash form.
const std::vector<std::string> kBothFolders = {"voice", "voice\\ja"};

// In the VOICE case the Disc copy already holds voice in another letter case, so only voice\ja is
// recorded for it. In the same-program cases the editions cannot be told apart once patched, so no
// edition gets a way back, even the one given an original; their records still list the folders.
// The hand-edited editions.txt leaves Disc without its archive, so only Download gets a way back.
const WayBackCase kWayBacks[] = {
    {"by default: a way back to each original",
     [](EncodingBuildTest& t) { t.options.pack.originals = Both(t); },
     {{"Download", true, kBothFolders}, {"Disc", true, kBothFolders}},
     {"Download", "Disc"},
     {}},
    {"no restore: the table without it, for the folders",
     [](EncodingBuildTest& t) {
         t.options.pack.originals = Both(t);
         t.options.pack.restore = false;
     },
     {{"Download", false, kBothFolders}, {"Disc", false, kBothFolders}},
     {},
     {}},
    {"one original: a record for its edition alone",
     [](EncodingBuildTest& t) { t.options.pack.originals = {{"Disc", t.Game("Disc")}}; },
     {{"Disc", true, kBothFolders}},
     {"Disc"},
     {}},
    {"a copy that has a folder already: only the one it lacks",
     [](EncodingBuildTest& t) {
         fs::create_directories(t.Game("Disc") + "/VOICE");  // letter case as the player's system ignores it
         t.options.pack.originals = Both(t);
     },
     {{"Download", true, kBothFolders}, {"Disc", true, {"voice\\ja"}}},
     {"Download", "Disc"},
     {}},
    {"editions with the same original: one way back for both",
     [](EncodingBuildTest& t) {
         t.disc = t.download;
         RecordBoth(t);
         t.options.pack.originals = Both(t);
     },
     {{"Download", true, kBothFolders}, {"Disc", true, kBothFolders}},
     {"Download"},
     {}},
    {"editions that only the files the patch writes tell apart: no way back",
     [](EncodingBuildTest& t) {
         SameProgram(t);
         t.options.pack.originals = Both(t);
     },
     {{"Download", false, kBothFolders}, {"Disc", false, kBothFolders}},
     {},
     {"the editions Download and Disc differ only in files the patch writes (data\\archive.dat), so once patched "
      "the installer cannot tell them apart, nor which originals to put back: the patch carries no way back for "
      "Download and Disc. Record for each a file that the patch does not write and that tells them apart (the "
      "game's program, say): velkinpack edition SRC GAME_DIR --name Download --file PATH, and the same for Disc"}},
    {"such an edition without an original: none for the one with it",
     [](EncodingBuildTest& t) {
         SameProgram(t);
         t.options.pack.originals = {{"Disc", t.Game("Disc")}};
     },
     {{"Disc", false, kBothFolders}},
     {},
     {"the editions Download and Disc differ only in files the patch writes", "no way back for Disc. Record"}},
    {"a file the patch replaces that the edition does not record: none for that edition",
     [](EncodingBuildTest& t) {
         // editions.txt edited by hand: the disc's archive taken out.
         Problems p;
         // The parsed editions are written back with Disc's first recorded file removed.
         auto editions = package::ParseEditions(FileText(t.src + "/editions.txt"), "editions.txt", p).value();
         editions[1].files.erase(editions[1].files.begin());
         WriteFileBytes(t.src + "/editions.txt", package::EditionsText(editions));
         t.options.pack.originals = Both(t);
     },
     {{"Download", true, kBothFolders}, {"Disc", false, kBothFolders}},
     {"Download"},
     {": data/archive.dat is there and the patch replaces it, but ",
      "/editions.txt does not record it for the edition Disc, so the way back could not put it back: the patch "
      "carries no way back for Disc. Record the edition again from this copy with velkinpack edition"}},
};

class WayBackBuildTest : public EncodingBuildTest, public testing::WithParamInterface<WayBackCase> {};

TEST_P(WayBackBuildTest, RecordsWhatThePatchChangesAndCarriesTheWayBackWhereItIsSafe) {
    const WayBackCase& c = GetParam();
    c.setup(*this);
    ASSERT_TRUE(Build()) << problems.Text();
    std::vector<std::string> warnings;
    // Only warnings count; the case lists parts of the one warning expected, each checked as a
    // substring.
    for (const Problem& p : problems.All()) {
        if (p.severity == Problem::kWarning) warnings.push_back(p.message);
    }
    ASSERT_EQ(warnings.size(), c.warning.empty() ? 0u : 1u) << problems.Text();
    for (const std::string& part : c.warning) EXPECT_PRED_FORMAT2(testing::IsSubstring, part, warnings[0]);

    const package::PackageView view = View();
    ASSERT_TRUE(view.changesTable);
    std::vector<ChangesRecord> records;
    for (const changes::EditionChanges& r : view.changes) {
        // Every edition's record lists item 1, the added file, as what the patch adds.
        EXPECT_EQ(r.added, std::vector<std::uint32_t>{1});
        records.push_back({view.editions.at(r.edition).name, r.wayBack, r.folders});
    }
    EXPECT_EQ(records, c.records);
    std::vector<std::string> restoreEditions;
    for (const encoding::Variant& v : view.payloads[0].encoding->variants) {
        if (v.kind == kRestore) restoreEditions.push_back(view.editions.at(v.edition).name);
    }
    EXPECT_EQ(restoreEditions, c.restoreEditions);

    // A warning stops a --strict build.
    if (c.warning.empty()) return;
    fs::remove(out);
    problems = Problems();
    // In strict mode the same warning fails the build, and no patch is written.
    problems.Strict();
    EXPECT_FALSE(package::BuildPatch(options, problems, log));
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, WayBackBuildTest, testing::ValuesIn(kWayBacks), NameByWhat());

// Every file and folder below `folder`, with each file's bytes.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    // Keys are paths relative to folder with forward slashes; std::map keeps them sorted, so two
    // trees compare equal whatever order the iterator gives.
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).generic_string();
        tree[name] = e.is_directory() ? "(folder)" : FileText(e.path());
    }
    return tree;
}

// The way back as the installer runs it (its own code, on this system's files): the patch applied to
// a copy of each edition and undone gives the copy back as it was, every file and folder; verify
// says in between what the way back would do, having decoded every original.
TEST_F(EncodingBuildTest, EachEditionAppliedThenUndoneIsAsItWas) {
    // An archive of three frames, of which the patch changes the first and last.
    download = Text(400000, "archive") + Noise(1 << 20, 8);
    // disc is made again from the new download, since its member initialiser used the old one.
    disc = "disc edition" + download.substr(12);
    std::string patched = download;
    patched.replace(100, 50, Text(20, "translated"));
    // The insertion near the end changes the last frame as well as the first.
    patched.insert(patched.size() - 1000, Text(20, "new"));
    WriteFileBytes(src + "/data/archive.dat", patched);
    // An added file stored as it is: the way back knows it by its record all the same.
    WriteFileBytes(src + "/voice/ja/added.txt", Noise(3000, 11));
    // The editions are recorded anew, since their archives changed after SetUp recorded them.
    RecordBoth(*this);
    options.pack.originals = Both(*this);
    ASSERT_TRUE(Build()) << problems.Text();
    const package::PackageView view = View();
    // The way back is the archive's last variant; at least two frames make it decode across
    // frames.
    ASSERT_GE(view.payloads[0].encoding->variants.back().frames.size(), 2u);
    // outFiles holds the script's items, which PatchRun installs.
    const std::vector<std::string> items = view.model->outFiles.value();
    const package::PatchFileResources resources(view.tree);
    for (const std::string name : {"Download", "Disc"}) {
        SCOPED_TRACE(name);
        const std::string play = temp / ("play-" + name);
        fs::copy(Game(name), play, fs::copy_options::recursive);
        const auto unpatched = Tree(play);
        // Items are CP932 with backslashes, as the script holds them; they become UTF-8 paths with
        // slashes below the copy. The first argument is ignored.
        const auto systemPath = [&](const std::string&, const std::string& item) {
            std::string path = Cp932ToUtf8(item);
            std::replace(path.begin(), path.end(), '\\', '/');
            return package::SystemPathOf(play, path);
        };
        PatchRun run("", items, resources, systemPath);
        // The first run writes the patch into the copy; the second finds it already applied and
        // reports that the way back is there.
        ASSERT_EQ(run.Run(false).decision, RunDecision::kWritten);
        EXPECT_EQ(FileText(play + "/data/archive.dat"), patched);
        EXPECT_EQ(FileText(play + "/voice/ja/added.txt"), FileText(src + "/voice/ja/added.txt"));
        const RunOutcome applied = run.Run(true);
        EXPECT_EQ(applied.decision, RunDecision::kAlreadyApplied);
        EXPECT_TRUE(applied.wayBack);

        Problems p;
        std::vector<std::string> said;
        // Verify must report the copy as already patched and list what the way back would do.
        EXPECT_EQ(package::VerifyPatch(out, play, p, said), package::Verdict::kAlreadyApplied) << p.Text();
        std::string lines;
        for (const std::string& line : said) lines += line + "\n";
        for (const std::string& line :
             {"edition    " + name + ": the folder holds this edition\n",
              std::string("put back   data\\archive.dat (its original, decoded from the patched file)\n"),
              std::string("remove     voice\\ja\\added.txt (the patch added it)\n"),
              std::string("remove     (a folder the patch created, once nothing else is in it) voice\\ja\n"),
              std::string("decoded    here, every original matches its recorded digest\n")})
            EXPECT_PRED_FORMAT2(testing::IsSubstring, line, lines);

        // Undoing must give back exactly the tree from before, so voice and voice\ja are gone
        // again.
        EXPECT_EQ(run.Undo(false).decision, RunDecision::kRestored);
        EXPECT_EQ(Tree(play), unpatched);
    }
}

TEST_F(EncodingBuildTest, APayloadOverTheImageLimitIsFineWhenWhatIsStoredFits) {
    // resize_file extends the empty file with zeros to 1 MiB over kMaxImageBytes.
    WriteFileBytes(src + "/voice/ja/added.txt", "");
    fs::resize_file(src + "/voice/ja/added.txt", format::kMaxImageBytes + (1 << 20));  // zeros: a few KB compressed
    ASSERT_TRUE(Build()) << problems.Text();
    const package::PackageView view = View();
    // The record holds the full decoded size, while the entry's stored data is under 1 MiB.
    EXPECT_EQ(view.payloads[1].encoding->decodedSize, format::kMaxImageBytes + (1 << 20));
    EXPECT_LT(view.payloads[1].entry->data.size, 1u << 20);
}

// The digests come from the bytes the patch gets: a payload file that changes after it was read
// for its encoding (here between the encoding and the writing) stops the build, where a second
// read for the digests would have made a patch that every installer refuses.
TEST(PayloadDigestTest, APayloadThatChangesAfterItWasReadStopsTheBuild) {
    TempDir temp;
    const std::string path = temp / "archive.dat";
    // The first round leaves the file as it was read; the second rewrites it with other noise
    // between AddPayloads and the writing.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed" : "as read");
        // Noise does not compress, so the payload is stored and its bytes are read from the file
        // only when written.
        WriteFileBytes(path, Noise(100000, 5));  // stored as it is: copied from the file when written
        ResourceTree tree;
        std::vector<std::string> log;
        package::AddPayloads(tree, {{0, path, 100000, "archive.dat"}}, {}, 0, {}, log);
        if (change) WriteFileBytes(path, Noise(100000, 6));
        const ResourceLayout layout = LayOutResourceTree(tree, 0x1000);
        MemorySink sink;
        // ThrownMessage gives the PackError's message, or "(nothing raised)" when nothing is
        // thrown.
        const std::string thrown = ThrownMessage<PackError>([&] { WriteResourceSection(layout, sink); });
        if (change) {
            EXPECT_EQ(thrown, path + " changed while the packer read it; nothing was written. Build the patch again");
            continue;
        }
        EXPECT_EQ(thrown, "(nothing raised)");
        // Seed 5 makes again the bytes that were written, for the expected digest.
        const std::string file = Noise(100000, 5);
        // The digests table resource must hold one record: payload 0, 100000 bytes, and the digest
        // of the bytes that were read.
        const auto table = tree.FindAll(package::DigestsType(), package::DigestsName());
        ASSERT_EQ(table.size(), 1u);
        const std::vector<std::uint8_t> bytes = table[0]->data.ReadAll();
        EXPECT_EQ(digest::DecodeTable(bytes.data(), bytes.size()),
                  (std::vector<digest::PayloadRecord>{{0, 100000, digest::Of(file.data(), file.size())}}));
    }
}

}  // namespace
