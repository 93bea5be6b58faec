// Access to the patch package's resources.
#include "package/PatchPackage.h"

#include "package/Format.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/fake/FakeResources.h"

namespace {

// Checks the package layer against the fake resource store: resources are found by name and type
// together and opened as streams positioned at their start, and payloads are numbered by the
// RESOURCE_FILE suffix. The format constants are compared with names written out literally, and a
// missing resource gives a null stream and a not-found message. ErrorDisplayText adds a full stop
// to a non-empty text, leaves one ending in a full stop or exclamation mark as it is, and leaves
// an empty text empty.
TEST(Package, OpensResourcesByNameAndType) {
    auto& res = fake::Resources::Get();
    // Clearing the shared fake store keeps resources from earlier tests out of these lookups.
    res.Clear();
    res.Set("RESOURCE_SCRIPT", "TEXT", "script");
    // The explicit length 8 keeps the leading NUL byte, where a plain literal would end at it.
    res.Set("RESOURCE_FILE10", "BIN", std::string("\0payload", 8));
    auto script = OpenScript();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script->Memory()), script->Size()), "script");
    EXPECT_EQ(script->Position(), 0u);
    auto payload = OpenPayload(10);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->Size(), 8u);
}

// The names are spelled out here on purpose: a package made by any packer must keep working.
TEST(Package, TheContractSpellsTheNamesTheInstallerLooksUp) {
    EXPECT_EQ(format::PayloadResourceName(0), "RESOURCE_FILE0");
    EXPECT_EQ(format::PayloadResourceName(10), "RESOURCE_FILE10");
    EXPECT_STREQ(format::kBackgroundName, "RESOURCE_BACKGROUND");
    EXPECT_STREQ(format::kBackgroundType, "BMP");
    EXPECT_STREQ(format::kScriptName, "RESOURCE_SCRIPT");
    EXPECT_STREQ(format::kScriptType, "TEXT");
    EXPECT_STREQ(format::kPayloadType, "BIN");
}

TEST(Package, AMissingResourceNamesItself) {
    auto& res = fake::Resources::Get();
    res.Clear();
    res.Set("RESOURCE_BACKGROUND", "TEXT", "wrong type");
    EXPECT_EQ(OpenBackground(), nullptr);  // the type is part of the lookup
    const std::string message = EResNotFound("RESOURCE_BACKGROUND").Message();
    // "RESOURCE_BACKGROUND リソースが見つかりません"
    EXPECT_EQ(message,
              "RESOURCE_BACKGROUND \x83\x8A\x83\x5C\x81\x5B\x83\x58\x82\xAA\x8C\xA9\x82\xC2"
              "\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1");
    EXPECT_EQ(ErrorDisplayText(message), message + ".");
    EXPECT_EQ(ErrorDisplayText("ends."), "ends.");
    EXPECT_EQ(ErrorDisplayText("ends!"), "ends!");
    EXPECT_EQ(ErrorDisplayText("x"), "x.");
    EXPECT_EQ(ErrorDisplayText(""), "");
}

}  // namespace
