// Payloads that carry only what changed, and the way back, on the in-memory machine: the packages
// are made here with zstd's own encoder, as the packer makes them, frame by frame.
#include <gtest/gtest.h>

#include <zstd.h>

#include "FormFixture.h"
#include "package/Changes.h"
#include "package/Digests.h"
#include "package/Editions.h"
#include "package/Encodings.h"
#include "package/Format.h"

namespace {

const std::string kGame = "C:\\Games\\Sorvane\\";
const std::string kFinished = "\x8F\x49\x97\xB9(&X)";  // 終了(&X)
const std::string kQuestion = std::string(texts::kPatchAlreadyApplied) + "\n" + texts::kAskUndo;

// Bytes that compress, different for each seed.
std::string Text(int seed, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i * 7 + static_cast<std::size_t>(seed)) + " of the scenario, seed " +
                std::to_string(seed) + "\n";
    text.resize(size);
    return text;
}

// One zstd frame of `data`, with `reference` as its prefix.
std::string ZstdFrame(const std::string& data, const std::string& reference = "") {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    if (!reference.empty()) ZSTD_CCtx_refPrefix(context, reference.data(), reference.size());
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t made = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(context);
    EXPECT_FALSE(ZSTD_isError(made));
    out.resize(made);
    return out;
}

digest::Digest Of(const std::string& bytes) { return digest::Of(bytes.data(), bytes.size()); }

// One payload as the packer makes it: its file, and its variants' stored bytes back to back.
struct Payload {
    explicit Payload(std::string made) : file(std::move(made)) {}
    std::string file;
    std::vector<encoding::Variant> variants;
    std::string stored;

    Payload& Add(std::uint32_t kind, std::uint32_t edition, const std::string& reference, const std::string& result,
                 const std::string& bytes) {
        encoding::Variant v;
        v.kind = kind;
        v.edition = edition;
        v.referenceSize = reference.size();
        v.referenceDigest = reference.empty() ? digest::Digest{} : Of(reference);
        v.resultSize = result.size();
        v.resultDigest = Of(result);
        v.storedOffset = stored.size();
        v.storedSize = bytes.size();
        if (kind != format::kEncodingStored && !result.empty())
            v.frames = {{static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(result.size()), 0,
                         static_cast<std::uint32_t>(reference.size())}};
        variants.push_back(v);
        stored += bytes;
        return *this;
    }
    Payload& Compressed() { return Add(format::kEncodingZstd, format::kNoEdition, "", file, ZstdFrame(file)); }
    Payload& Delta(std::uint32_t edition, const std::string& original) {
        return Add(format::kEncodingDelta, edition, original, file, ZstdFrame(file, original));
    }
    Payload& WayBack(std::uint32_t edition, const std::string& original) {
        return Add(format::kEncodingRestore, edition, file, original, ZstdFrame(original, file));
    }
    // A delta in frames, as the packer cuts a large file: frame i makes the next `sizes[i]` bytes of
    // the file against its own range of the original (none where its size is 0).
    struct Cut {
        std::size_t size, referenceOffset, referenceSize;
    };
    Payload& DeltaFrames(std::uint32_t edition, const std::string& original, const std::vector<Cut>& cuts) {
        std::string bytes;
        std::vector<encoding::Frame> frames;
        std::size_t at = 0;
        for (const Cut& c : cuts) {
            const std::string frame = ZstdFrame(file.substr(at, c.size), original.substr(c.referenceOffset, c.referenceSize));
            frames.push_back({static_cast<std::uint32_t>(frame.size()), static_cast<std::uint32_t>(c.size), c.referenceOffset,
                              static_cast<std::uint32_t>(c.referenceSize)});
            bytes += frame;
            at += c.size;
        }
        EXPECT_EQ(at, file.size());
        Add(format::kEncodingDelta, edition, original, file, bytes);
        variants.back().frames = frames;
        return *this;
    }
};

class PatchDecodeTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        files().AddDirectory(kGame);
    }
    // The package of these payloads (item i from payloads[i]), with digests of every stored byte.
    void Package(std::vector<Payload> payloads, const std::vector<edition::Edition>& editions = {},
                 const std::vector<changes::EditionChanges>& changes = {}) {
        encoding::Table table;
        std::vector<digest::PayloadRecord> digests;
        for (std::uint32_t i = 0; i < payloads.size(); ++i) {
            const Payload& p = payloads[i];
            resources().Set("RESOURCE_FILE" + std::to_string(i), "BIN", p.stored);
            digests.push_back({i, p.stored.size(), Of(p.stored)});
            // The record says what the variants that make the file make (a test may spoil that).
            if (!p.variants.empty())
                table.payloads.push_back({i, p.variants[0].resultSize, p.variants[0].resultDigest, p.variants});
        }
        resources().Set("RESOURCE_DIGESTS", "DIGESTS", digest::EncodeTable(digests));
        if (!table.payloads.empty()) resources().Set("RESOURCE_ENCODINGS", "ENCODINGS", encoding::EncodeTable(table));
        if (!editions.empty()) resources().Set("RESOURCE_EDITIONS", "EDITIONS", edition::EncodeTable(editions));
        if (!changes.empty()) resources().Set("RESOURCE_CHANGES", "CHANGES", changes::EncodeTable(changes));
    }
    TFormMain& Run(const std::vector<std::string>& items) {
        std::string script = "*PatchType\r\n1\r\n%OutFiles\r\n";
        for (const auto& item : items) script += "\t" + item + "\r\n";
        app.reset();
        TFormMain& form = Start(script + "%%\r\n");
        form.edtTargetDir->SetText(kGame);
        screen().messages.clear();
        screen().progress.clear();
        fake::DebugLines().clear();
        form.btnStart->Click();
        return form;
    }
    static std::optional<std::string> Game(const std::string& name) { return files().Read(kGame + name); }
    static edition::File Record(const std::string& path, const std::string& bytes) {
        return {path, bytes.size(), Of(bytes)};
    }
    static edition::File Absent(const std::string& path) { return {path, format::kAbsentFileSize, {}}; }
    // Every file and folder below the game's folder.
    static std::vector<std::string> Everything() {
        std::vector<std::string> all;
        for (const auto& f : files().Files())
            if (f.rfind("C:\\GAMES\\SORVANE\\", 0) == 0) all.push_back(f);
        for (const auto& d : files().Directories())
            if (d.rfind("C:\\GAMES\\SORVANE\\", 0) == 0) all.push_back(d + "\\");
        std::sort(all.begin(), all.end());
        return all;
    }
};

TEST_F(PatchDecodeTest, CompressedAndDeltaPayloadsInstallByteForByte) {
    const std::string original = Text(1, 300000), scenario = original.substr(0, 150000) + Text(9, 2000) +
                                                            original.substr(150000);
    Payload archive{scenario};
    archive.Delta(0, original);
    Payload readme{Text(5, 100000)};
    readme.Compressed();
    ASSERT_LT(archive.stored.size() + readme.stored.size(), 20000u);  // what the download carries
    Package({archive, readme}, {{"Download", {Record("data.xp3", original), Absent("readme.txt")}}});
    files().AddFile(kGame + "data.xp3", original);
    TFormMain& form = Run({"data.xp3", "readme.txt"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("data.xp3"), scenario);
    EXPECT_EQ(Game("readme.txt"), readme.file);
    EXPECT_EQ(Everything(), (std::vector<std::string>{"C:\\GAMES\\SORVANE\\DATA.XP3", "C:\\GAMES\\SORVANE\\README.TXT"}));
    EXPECT_EQ(files().OpenHandles(), 0);
    EXPECT_EQ(form.actCancel->Caption(), kFinished);
    // The bar counts the stored bytes checked and every decoded byte, and ends full.
    const auto& progress = screen().progress;
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().total, archive.stored.size() + readme.stored.size() + scenario.size() + readme.file.size());
    EXPECT_EQ(progress[progress.size() - 2].done, progress.front().total);
}

// Each frame of a delta reads its own range of the original, in whatever order the frames ask for
// them, a frame without one among them.
TEST_F(PatchDecodeTest, EachFrameOfADeltaReadsItsOwnRangeOfTheOriginal) {
    const std::string original = Text(1, 40000);
    const std::string patched = original.substr(0, 10000) + Text(3, 5000) + original.substr(30000, 10000) +
                                original.substr(0, 10000) + original.substr(10000, 5000);
    Payload archive{patched};
    archive.DeltaFrames(0, original, {{10000, 0, 10000},       // the first range
                                      {5000, 0, 0},            // new bytes, no range
                                      {10000, 30000, 10000},   // a later range
                                      {10000, 0, 10000},       // an earlier one, asked again
                                      {5000, 5000, 15000}});   // one that overlaps the one before
    Package({archive}, {{"Download", {Record("data.xp3", original)}}});
    files().AddFile(kGame + "data.xp3", original);
    Run({"data.xp3"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("data.xp3"), patched);
    EXPECT_EQ(files().OpenHandles(), 0);
}

// A delta is only ever applied to the original it was made from: a file of another version is
// named, and nothing is written. Without editions this is the run's own check.
TEST_F(PatchDecodeTest, ADeltaMeetsOnlyItsOwnOriginal) {
    const std::string original = Text(1, 50000), patched = Text(2, 50000);
    Payload archive{patched};
    archive.Delta(0, original);
    Package({archive});
    resources().Set("RESOURCE_EDITIONS", "EDITIONS", edition::EncodeTable({{"Download", {}}}));
    for (const std::string& other : {Text(3, 50000), std::string("short")}) {
        files().AddFile(kGame + "data.xp3", other);
        TFormMain& form = Run({"data.xp3"});
        EXPECT_EQ(Messages(), std::vector<std::string>{kGame + "data.xp3" + texts::kGameFileOtherVersion});
        EXPECT_EQ(Game("data.xp3"), other);
        EXPECT_TRUE(form.actStart->Enabled());  // the player may choose the right folder
    }
    files().AddFile(kGame + "data.xp3", original);
    Run({"data.xp3"});
    EXPECT_EQ(Game("data.xp3"), patched);
}

// Data that decodes wrong, however it came about, replaces nothing: the file keeps its bytes, no
// temporary file stays, the player is told the patch's data is damaged, and a developer why.
TEST_F(PatchDecodeTest, WhatDoesNotDecodeToItsRecordReplacesNothing) {
    const std::string original = Text(1, 40000), patched = Text(2, 41000);
    const struct {
        const char* what;
        std::function<void(Payload&)> spoil;
    } cases[] = {
        {"a frame that decodes to fewer bytes than recorded",
         [](Payload& p) {
             p.file += "!";
             p.variants[0].resultSize += 1;
             p.variants[0].frames[0].decoded += 1;
             p.variants[0].resultDigest = Of(p.file);
         }},
        {"a decoded file of another digest", [](Payload& p) { p.variants[0].resultDigest[0] ^= 1; }},
        {"a frame cut short",
         [](Payload& p) {
             p.stored.resize(p.stored.size() - 5);
             p.variants[0].storedSize -= 5;
             p.variants[0].frames[0].stored -= 5;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Payload archive{patched};
        archive.Delta(0, original);
        c.spoil(archive);
        Package({archive});
        resources().Set("RESOURCE_EDITIONS", "EDITIONS", edition::EncodeTable({{"Download", {}}}));
        files().AddFile(kGame + "data.xp3", original);
        TFormMain& form = Run({"data.xp3"});
        EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchDamaged});
        EXPECT_EQ(Game("data.xp3"), original);
        EXPECT_EQ(Everything(), std::vector<std::string>{"C:\\GAMES\\SORVANE\\DATA.XP3"});
        EXPECT_FALSE(form.actStart->Enabled());
        ASSERT_EQ(fake::DebugLines().size(), 1u);
        EXPECT_NE(fake::DebugLines()[0].find("damaged package at item 0"), std::string::npos) << fake::DebugLines()[0];
    }
}

// A file that holds its decoded payload is left alone, and the applied patch is recognised without
// decoding anything; a folder half-way through is finished.
TEST_F(PatchDecodeTest, AnAppliedOrHalfAppliedFolder) {
    const std::string a = Text(1, 30000), b = Text(2, 30000), newA = Text(3, 30000), newB = Text(4, 31000);
    Payload first{newA}, second{newB};
    first.Delta(0, a);
    second.Delta(0, b);
    Package({first, second}, {{"Download", {Record("a.dat", a), Record("b.dat", b)}}});

    files().AddFile(kGame + "a.dat", newA);
    files().AddFile(kGame + "b.dat", b);
    Run({"a.dat", "b.dat"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("b.dat"), newB);

    const int writes = files().WriteCalls();
    const std::size_t mapped = files().BytesMapped();
    TFormMain& form = Run({"a.dat", "b.dat"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchAlreadyApplied});
    EXPECT_EQ(files().WriteCalls(), writes);
    EXPECT_EQ(files().BytesMapped(), mapped);  // no original read for a delta: nothing decoded
    EXPECT_EQ(form.actCancel->Caption(), kFinished);
}

// The package names the folders the patch creates in an edition's folder (those of the files it
// adds that the edition lacks); any other missing folder is still a folder the run cannot write to.
TEST_F(PatchDecodeTest, TheFoldersTheEditionLacksAreCreated) {
    Payload movie{Text(7, 20000)};
    movie.Compressed();
    const std::vector<edition::Edition> editions = {{"Download", {Record("game.exe", "program"), Absent("movie\\en\\op.mpg")}}};
    files().AddFile(kGame + "game.exe", "program");
    Package({movie}, editions, {{0, false, {0}, {"movie", "movie\\en"}}});
    Run({"movie\\en\\op.mpg"});
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("movie\\en\\op.mpg"), movie.file);

    files().Reset();
    files().AddDirectory(kGame);
    files().AddFile(kGame + "game.exe", "program");
    resources().Remove("RESOURCE_CHANGES", "CHANGES");
    Run({"movie\\en\\op.mpg"});
    EXPECT_EQ(Messages(), std::vector<std::string>{kGame + "movie\\en\\op.mpg" + texts::kCannotWriteAfterPath + texts::kNoFolder});
}

// The way back: two editions told apart by their programs, a file the patch replaces, a file it
// adds in a folder it creates.
class WayBackTest : public PatchDecodeTest {
protected:
    void SetUp() override {
        PatchDecodeTest::SetUp();
        archive.Delta(0, downloadArchive).Delta(1, discArchive).WayBack(0, downloadArchive).WayBack(1, discArchive);
        voice.Compressed();
        Package({archive, voice},
                {{"Download", {Record("data.xp3", downloadArchive), Record("game.exe", "download program"), Absent("voice\\ja\\v.dat")}},
                 {"Disc", {Record("data.xp3", discArchive), Record("game.exe", "disc program"), Absent("voice\\ja\\v.dat")}}},
                {{0, true, {1}, {"voice", "voice\\ja"}}, {1, true, {1}, {"voice", "voice\\ja"}}});
    }
    // The disc edition, patched.
    void Patched() {
        files().AddFile(kGame + "game.exe", "disc program");
        files().AddFile(kGame + "data.xp3", discArchive);
        Run(kItems);
        ASSERT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    }
    const std::vector<std::string> kItems = {"data.xp3", "voice\\ja\\v.dat"};
    const std::string downloadArchive = Text(1, 60000), discArchive = Text(2, 61000);
    Payload archive{Text(3, 62000)};
    Payload voice{Text(4, 5000)};
};

TEST_F(WayBackTest, NoChangesNothingAndYesPutsEveryOriginalBack) {
    Patched();
    files().AddFile(kGame + "voice\\other.dat", "the player's own");  // keeps the folder voice
    const auto patched = Everything();
    TFormMain& form = Run(kItems);  // no answer: No
    EXPECT_EQ(Messages(), std::vector<std::string>{kQuestion});
    EXPECT_TRUE(screen().messages[0].question);
    EXPECT_FALSE(screen().messages[0].busy);  // the wait cursor went before the question
    EXPECT_EQ(Everything(), patched);
    EXPECT_EQ(form.actCancel->Caption(), kFinished);
    EXPECT_FALSE(form.actStart->Enabled());

    screen().answers = {true};
    form.btnStart->Click();  // disabled: nothing happens
    EXPECT_EQ(Messages().size(), 1u);
    screen().answers = {true};
    TFormMain& again = Run(kItems);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kQuestion, texts::kPatchUndone}));
    EXPECT_EQ(Game("data.xp3"), discArchive);
    EXPECT_EQ(Everything(), (std::vector<std::string>{"C:\\GAMES\\SORVANE\\DATA.XP3", "C:\\GAMES\\SORVANE\\GAME.EXE",
                                                      "C:\\GAMES\\SORVANE\\VOICE\\", "C:\\GAMES\\SORVANE\\VOICE\\OTHER.DAT"}));
    EXPECT_EQ(again.actCancel->Caption(), kFinished);
    EXPECT_FALSE(again.actStart->Enabled());
    EXPECT_EQ(files().OpenHandles(), 0);

    // Run again, the patch applies again.
    Run(kItems);
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("voice\\ja\\v.dat"), voice.file);
}

// Between the question and Yes the player changed a patched file: the way back stops before it
// writes anything, and names the file; a file that cannot be written is named as in a run.
TEST_F(WayBackTest, AChangedFileOrOneThatCannotBeWrittenStopsItBeforeAnythingIsWritten) {
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::string message;
    } cases[] = {
        {"a changed file", [] { fake::FileSystem::Get().AddFile(kGame + "voice\\ja\\v.dat", "the player's own voice"); },
         kGame + "voice\\ja\\v.dat" + texts::kChangedAfterPatch},
        {"a read-only file",
         [this] { fake::FileSystem::Get().AddFile(kGame + "data.xp3", archive.file, true); },
         kGame + "data.xp3" + texts::kCannotWriteAfterPath + texts::kReadOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files().Reset();
        files().AddDirectory(kGame);
        Patched();
        screen().answers = {true};
        screen().onMessage = [&](const headless::ShownMessage& m) {
            if (m.question) c.spoil();
        };
        Run(kItems);
        screen().onMessage = nullptr;
        const auto before = Everything();
        EXPECT_EQ(Messages(), (std::vector<std::string>{kQuestion, c.message}));
        EXPECT_EQ(Everything(), before);
        EXPECT_NE(Game("data.xp3"), discArchive);
    }
}

// A way back that stops half-way (the disk fills up) leaves every file either patched or its
// original; the next run applies the patch again, and the run after that can undo it.
TEST_F(WayBackTest, AWayBackThatStopsHalfWayIsPatchedAgainThenUndone) {
    Payload second{Text(5, 40000)};
    const std::string secondOriginal = Text(6, 40000);
    second.Delta(0, secondOriginal).WayBack(0, secondOriginal);
    archive = Payload{Text(3, 62000)};
    archive.Delta(0, discArchive).WayBack(0, discArchive);
    Package({archive, voice, second},
            {{"Disc", {Record("data.xp3", discArchive), Record("game.exe", "disc program"), Absent("voice\\ja\\v.dat"),
                       Record("b.dat", secondOriginal)}}},
            {{0, true, {1}, {"voice", "voice\\ja"}}});
    const std::vector<std::string> items = {"data.xp3", "voice\\ja\\v.dat", "b.dat"};
    files().AddFile(kGame + "game.exe", "disc program");
    files().AddFile(kGame + "data.xp3", discArchive);
    files().AddFile(kGame + "b.dat", secondOriginal);
    Run(items);
    ASSERT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});

    files().SetFreeSpace(discArchive.size() + 10);  // room for the first original only
    screen().answers = {true};
    Run(items);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kQuestion, texts::kPatchFailed}));
    EXPECT_EQ(Game("data.xp3"), discArchive);
    EXPECT_EQ(Game("b.dat"), second.file);
    files().SetFreeSpace(1u << 30);

    Run(items);
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchSucceeded});
    EXPECT_EQ(Game("data.xp3"), archive.file);
    screen().answers = {true};
    Run(items);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kQuestion, texts::kPatchUndone}));
    EXPECT_EQ(Game("b.dat"), secondOriginal);
    EXPECT_EQ(Game("voice\\ja\\v.dat"), std::nullopt);
}

// A file the patch adds that it stores as it is has no record in the encodings table: the way back
// knows it by its bytes, removes it and the folders it needed.
TEST_F(WayBackTest, AnAddedFileStoredAsItIsIsKnownByItsBytes) {
    Payload stored{"bytes that did not compress"};
    stored.stored = stored.file;
    Package({archive, stored},
            {{"Download", {Record("data.xp3", downloadArchive), Record("game.exe", "download program"), Absent("voice\\ja\\v.dat")}},
             {"Disc", {Record("data.xp3", discArchive), Record("game.exe", "disc program"), Absent("voice\\ja\\v.dat")}}},
            {{0, true, {1}, {"voice", "voice\\ja"}}, {1, true, {1}, {"voice", "voice\\ja"}}});
    Patched();
    ASSERT_EQ(Game("voice\\ja\\v.dat"), stored.file);
    screen().answers = {true};
    Run(kItems);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kQuestion, texts::kPatchUndone}));
    EXPECT_EQ(Everything(), (std::vector<std::string>{"C:\\GAMES\\SORVANE\\DATA.XP3", "C:\\GAMES\\SORVANE\\GAME.EXE"}));
    EXPECT_EQ(Game("data.xp3"), discArchive);
}

// A patch without the way back (built with --no-restore) says it is applied, as ever.
TEST_F(WayBackTest, APatchWithoutTheWayBackOnlySaysItIsApplied) {
    Patched();
    resources().Set("RESOURCE_CHANGES", "CHANGES",
                    changes::EncodeTable({{0, false, {1}, {"voice", "voice\\ja"}}, {1, false, {1}, {"voice", "voice\\ja"}}}));
    screen().answers = {true};
    Run(kItems);
    EXPECT_EQ(Messages(), std::vector<std::string>{texts::kPatchAlreadyApplied});
}

}  // namespace
