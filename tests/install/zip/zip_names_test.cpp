#include "install/zip/zip_error.h"
#include "install/zip/zip_names.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

fs::path U8(std::u8string_view text) {
    return fs::path(std::u8string(text));
}

TEST(ZipNames, JoinsTargetAndNameWithOneNativeSeparator) {
    const auto sep = fs::path::preferred_separator;
    using String = fs::path::string_type;
    const String folder = fs::path("base").native();
    struct NameCase {
        String target;
        const char* name;
        String expected;
    };
    const NameCase cases[] = {
        {folder, "a.txt", folder + sep + U8(u8"a.txt").native()},
        {folder + sep, "a.txt", folder + sep + U8(u8"a.txt").native()},
        {folder + sep + sep, "a.txt", folder + sep + U8(u8"a.txt").native()},
        {folder, "x/y\\z",
         folder + sep + U8(u8"x").native() + sep + U8(u8"y").native() + sep + U8(u8"z").native()},
        {folder, "dir/", folder + sep + U8(u8"dir").native() + sep},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(zip::DestinationPath(c.target, c.name).native(), c.expected) << c.name;
    EXPECT_TRUE(zip::IsFolderPath(zip::DestinationPath(folder, "dir/")));
    EXPECT_FALSE(zip::IsFolderPath(zip::DestinationPath(folder, "dir/f")));
}

TEST(ZipNames, RefusesNamesThatLeaveTheTargetOrCarryForbiddenCharacters) {
    enum Outcome { kInside, kOutside, kInvalid };
    const std::pair<const char*, Outcome> cases[] = {
        {"a/../b", kInside},
        {"./a", kInside},
        {"a/.../b", kInside},
        {"..foo/x", kInside},
        {"x..", kInside},
        {".hidden", kInside},
        {"ab:c", kInside},
        {"..", kOutside},
        {"../x", kOutside},
        {"..\\x", kOutside},
        {"a/../../x", kOutside},
        {"a/./../../x", kOutside},
        // Windows drops trailing dots and spaces, so these may name the parent folder.
        {"...", kOutside},
        {".. /x", kOutside},
        {". ./x", kOutside},
        {"/x", kOutside},
        {"\\x", kOutside},
        {"//server/share/x", kOutside},
        {"C:x", kOutside},
        {"z:/x", kOutside},
        {"\\\\?\\C:\\x", kOutside},
        {"a\x1f", kInvalid},
        {"a|b", kInvalid},
        {"<", kInvalid},
        {"../a>b", kInvalid},
    };
    for (const auto& [name, outcome] : cases) {
        std::string error;
        try {
            zip::DestinationPath("base", name);
        } catch (const EZipError& e) {
            error = e.what();
        }
        const std::string expected =
            outcome == kInside ? ""
            : outcome == kInvalid
                ? "Invalid characters in path"
                : "Entry \"" + std::string(name) + "\" would be extracted outside the target folder";
        EXPECT_EQ(error, expected) << name;
    }
}

TEST(ZipNames, DecodesCodePage437AndRepairsUtf8) {
    const std::uint8_t cp437[] = {0x80, 0x87, 0xE1, 0xFF, 'A'};
    EXPECT_EQ(zip::DecodeCp437(cp437), "\xC3\x87\xC3\xA7\xC3\x9F\xC2\xA0"
                                       "A"); // Ç ç ß no-break space
    const std::uint8_t broken[] = {'a', 0xC3, 'b', 0xE2, 0x82, 0xAC, 0xC0, 0xAF, 0xED, 0xA0, 0x80};
    // A cut sequence, an overlong "/" and a surrogate each become U+FFFD; the euro sign stays.
    EXPECT_EQ(zip::DecodeUtf8(broken), "a\xEF\xBF\xBD"
                                       "b\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
