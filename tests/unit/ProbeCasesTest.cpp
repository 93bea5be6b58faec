// The probes' case files against the in-memory machine: what the registry path reader and the
// install locator give here must be what the probes see them give on a real system.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/fake/FakeFiles.h"
#include "rtl/fake/FakeRegistry.h"
#include "rtl/fake/FakeShell.h"
#include "tests/probe/Outcomes.h"

namespace {

using Fields = std::vector<std::string>;

// The lines of a case file (code page 932, as the build converts it), cut at TABs; comments and
// empty lines left out.
std::vector<Fields> ReadCases(const char* path) {
    // Opened in binary mode, so bytes pass through unchanged; a missing file gives no lines at
    // all, which the count checks at the end of each test catch.
    std::ifstream in(path, std::ios::binary);
    std::vector<Fields> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Each line starts with one empty field, so a line without TABs becomes one field and two
        // TABs in a row leave an empty field between them: "read\tA\t\tB" gives {"read", "A", "",
        // "B"}.
        Fields fields(1);
        for (char c : line) {
            if (c == '\t') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        cases.push_back(std::move(fields));
    }
    return cases;
}

TEST(ProbeCases, TheRegistryPathReader) {
    fake::Registry& reg = fake::Registry::Get();
    reg.Reset();
    const auto cases = ReadCases(VP_REGISTRY_CASES);
    int reads = 0;
    for (const Fields& c : cases) {
        // Every case line, not only value lines, must have at least three fields.
        ASSERT_GE(c.size(), 3u);
        if (c[0] != "value") continue;
        ASSERT_EQ(c.size(), 5u);
        // Only current-user keys are written; substr(5) drops the five characters "HKCU\", so
        // "HKCU\Software\X" becomes the key "Software\X".
        ASSERT_EQ(c[1].rfind("HKCU\\", 0), 0u) << c[1];
        const std::string key = c[1].substr(5);
        const std::string &name = c[2], &type = c[3], &data = c[4];
        if (type == "REG_SZ") reg.SetString(kHKeyCurrentUser, key, name, data);
        else if (type == "REG_EXPAND_SZ") reg.SetString(kHKeyCurrentUser, key, name, data, kRegExpandSz);
        else if (type == "REG_DWORD")
            reg.SetDword(kHKeyCurrentUser, key, name, static_cast<std::uint32_t>(std::stoul(data)));
        else if (type == "REG_BINARY") reg.SetValue(kHKeyCurrentUser, key, name, kRegBinary, "\x01\x02");
        else FAIL() << "unknown type " << type;
        // The binary branch always writes the bytes 01 02, so a case must spell exactly that data.
        ASSERT_TRUE(type != "REG_BINARY" || data == "0102") << "only 0102 is written out";
    }
    // A second pass, so every value is in place before any read, wherever its line stands in the
    // file.
    for (const Fields& c : cases) {
        if (c[0] != "read") continue;
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(probe::ReadOutcome(c[1]), c[2]) << c[1];
        ++reads;
    }
    // Fails on a case file with no read lines, which would otherwise pass without checking
    // anything.
    EXPECT_GT(reads, 0);
    // Whatever keys ReadOutcome opened must all be closed again.
    EXPECT_EQ(reg.OpenKeys(), 0);
}

TEST(ProbeCases, TheInstallLocator) {
    const std::string p1 = "C:\\users\\player\\Start Menu\\Programs", p2 = "C:\\ProgramData\\Start Menu\\Programs";
    fake::Shell& shell = fake::Shell::Get();
    fake::FileSystem& files = fake::FileSystem::Get();
    shell.Reset();
    files.Reset();
    fake::Registry::Get().Reset();
    shell.SetFolder(os::kCsidlPrograms, p1);
    shell.SetFolder(os::kCsidlCommonPrograms, p2);
    const auto cases = ReadCases(VP_LOCATOR_CASES);
    // "user" selects the user Programs folder; any other word selects the common one.
    auto folder = [&](const std::string& which) { return which == "user" ? p1 : p2; };
    int finds = 0;
    // First pass only lays out files; find lines are skipped here, so every file exists before any
    // find.
    for (const Fields& c : cases) {
        if (c[0] == "shortcut") {
            ASSERT_EQ(c.size(), 4u);
            files.AddFile(folder(c[1]) + "\\" + c[2], fake::Shell::ShortcutFile(c[3]));
        } else if (c[0] == "plain") {
            ASSERT_EQ(c.size(), 3u);
            files.AddFile(folder(c[1]) + "\\" + c[2], "not a shortcut\r\n");
        }
    }
    for (const Fields& c : cases) {
        if (c[0] != "find") continue;
        ASSERT_EQ(c.size(), 3u);
        // The locator sees both folders; the expected text is compared as the probe recorded it.
        EXPECT_EQ(probe::FindOutcome(c[1], p1, p2), c[2]) << c[1];
        ++finds;
    }
    EXPECT_GT(finds, 0);
}

}  // namespace
