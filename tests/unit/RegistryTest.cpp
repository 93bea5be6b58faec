// The runtime's registry accessor over the in-memory registry.
#include "rtl/Registry.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/fake/FakeRegistry.h"

namespace {

// The text that ReadString gives, where it must report no error.
std::string Read(TRegistry& r, const std::string& name) {
    // Reads into a fresh error slot so a failure from an earlier read cannot leak in.
    std::optional<Exception> error;
    std::string text = r.ReadString(name, error);
    // gtest evaluates the streamed text only when the check fails, that is only when error holds a
    // value, so the dereference is reached only then.
    EXPECT_FALSE(error) << name << ": " << error->Message();
    return text;
}

// Every test starts from a reset shared registry seeded with one machine value and one user value.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        reg.Reset();
        reg.SetString(kHKeyLocalMachine, "Software\\Vendor\\Product", "Dir", "C:\\Games");
        reg.SetString(kHKeyCurrentUser, "Software\\Vendor", "Where", "user");
    }
    // Each test must end with every key it opened closed, including those closed by a TRegistry's
    // destruction.
    void TearDown() override { EXPECT_EQ(reg.OpenKeys(), 0); }

    fake::Registry& reg = fake::Registry::Get();
};

TEST_F(RegistryTest, StartsAtTheCurrentUserWithNoKeyOpen) {
    TRegistry r;
    EXPECT_EQ(r.RootKey(), kHKeyCurrentUser);
    EXPECT_FALSE(r.HasCurrentKey());
    EXPECT_EQ(Read(r, "Where"), "");  // no open key: nothing is read, not even the root's values
}

TEST_F(RegistryTest, OpensRelativeToTheOpenKeyOrFromTheRoot) {
    TRegistry r;
    r.SetRootKey(kHKeyLocalMachine);
    ASSERT_TRUE(r.OpenKeyReadOnly("software"));         // names compare without regard to case
    ASSERT_TRUE(r.OpenKeyReadOnly("VENDOR\\product"));  // inner backslashes open several levels
    // Two successful opens leave one key open, so each open releases the key it replaced.
    EXPECT_EQ(reg.OpenKeys(), 1);                       // the key before is closed
    EXPECT_EQ(Read(r, "Dir"), "C:\\Games");

    ASSERT_TRUE(r.OpenKeyReadOnly("\\Software\\Vendor"));  // a leading backslash starts at the root
    // The recorded path has the leading backslash removed.
    EXPECT_EQ(reg.Opens().back(), "Software\\Vendor");
    // This open is relative again, to Software\Vendor, reaching Product.
    ASSERT_TRUE(r.OpenKeyReadOnly("Product"));
    EXPECT_EQ(Read(r, "Dir"), "C:\\Games");
    EXPECT_EQ(reg.OpenKeys(), 1);
}

TEST_F(RegistryTest, AFailedOpenKeepsTheOpenKey) {
    reg.DenyOpen(kHKeyLocalMachine, "Software\\Vendor\\Locked");
    TRegistry r;
    r.SetRootKey(kHKeyLocalMachine);
    ASSERT_TRUE(r.OpenKeyReadOnly("Software\\Vendor"));
    EXPECT_FALSE(r.OpenKeyReadOnly("Missing"));
    EXPECT_FALSE(r.OpenKeyReadOnly("Locked"));
    // A name ending in an empty level fails even though Product itself exists.
    EXPECT_FALSE(r.OpenKeyReadOnly("Product\\\\"));
    EXPECT_EQ(reg.OpenKeys(), 1);
    // After the three failures the key from the first open is still current, so Product opens
    // relative to it.
    ASSERT_TRUE(r.OpenKeyReadOnly("Product"));
    EXPECT_EQ(Read(r, "Dir"), "C:\\Games");
}

TEST_F(RegistryTest, ChangingTheRootAndDestroyingCloseTheOpenKey) {
    {
        TRegistry r;
        ASSERT_TRUE(r.OpenKeyReadOnly("Software"));
        r.SetRootKey(kHKeyLocalMachine);
        EXPECT_FALSE(r.HasCurrentKey());
        EXPECT_EQ(reg.OpenKeys(), 0);
        ASSERT_TRUE(r.OpenKeyReadOnly("Software"));
        EXPECT_EQ(reg.OpenKeys(), 1);
    }
    EXPECT_EQ(reg.OpenKeys(), 0);
}

// Each of these reads must succeed without error, even for the odd values: a string without its
// terminator is read whole, one with an inner NUL stops there, an empty DWORD, a missing name and
// the unnamed default value all give text.
TEST_F(RegistryTest, ReadStringByValueType) {
    const std::string key = "Software\\Values";
    reg.SetString(kHKeyCurrentUser, key, "Plain", "text");
    reg.SetString(kHKeyCurrentUser, key, "Expand", "%WINDIR%\\x", kRegExpandSz);
    reg.SetValue(kHKeyCurrentUser, key, "NoTerminator", kRegSz, "abc");
    reg.SetValue(kHKeyCurrentUser, key, "Inner", kRegSz, std::string("ab\0cd\0", 6));
    reg.SetValue(kHKeyCurrentUser, key, "Empty", kRegSz, "");
    reg.SetValue(kHKeyCurrentUser, key, "EmptyDword", kRegDword, "");
    reg.SetString(kHKeyCurrentUser, key, "", "default");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {"Plain", "text"},       {"plain", "text"}, {"Expand", "%WINDIR%\\x"},  // unexpanded
        {"NoTerminator", "abc"}, {"Inner", "ab"},   {"Empty", ""},
        {"EmptyDword", ""},      {"Missing", ""},   {"", "default"},
    };
    TRegistry r;
    ASSERT_TRUE(r.OpenKeyReadOnly(key));
    for (const auto& c : cases) EXPECT_EQ(Read(r, c.name), c.expected) << c.name;
}

// Typed non-string values are reported as a wrong data type by name, and a value whose fetch is
// made to fail reports a read failure.
TEST_F(RegistryTest, ReadStringReportsOtherTypesAndFailedFetches) {
    const std::string key = "Software\\Values";
    reg.SetDword(kHKeyCurrentUser, key, "Number", 7);
    reg.SetValue(kHKeyCurrentUser, key, "Bytes", kRegBinary, "\x01\x02");
    reg.SetValue(kHKeyCurrentUser, key, "List", kRegMultiSz, std::string("a\0b\0\0", 5));
    reg.SetString(kHKeyCurrentUser, key, "Broken", "text");
    reg.FailFetch(kHKeyCurrentUser, key, "Broken");
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"Number", ERegistryException::InvalidDataType("Number").Message()},
        {"Bytes", ERegistryException::InvalidDataType("Bytes").Message()},
        {"List", ERegistryException::InvalidDataType("List").Message()},
        {"Broken", ERegistryException::ReadFailed("Broken").Message()},
    };
    TRegistry r;
    ASSERT_TRUE(r.OpenKeyReadOnly(key));
    for (const auto& c : cases) {
        std::optional<Exception> error;
        // On any of these errors the returned text is empty.
        EXPECT_EQ(r.ReadString(c.name, error), "") << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->Message(), c.message) << c.name;
    }
    // '%s' のデータ型が不正です
    EXPECT_EQ(cases[0].message,
              "'Number' \x82\xCC\x83\x66\x81\x5B\x83\x5E\x8C\x5E\x82\xAA\x95\x73\x90\xB3\x82\xC5\x82\xB7");
}

}  // namespace
