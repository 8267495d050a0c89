/*
 * Checks how entry names become paths, working on strings alone: no archive is read and nothing is
 * extracted. Names are joined to a target, refused with an exact error text, split into parts,
 * matched to earlier spellings regardless of case, and decoded from bytes. Most tests run a table
 * of inputs and expected results and name the failing input. The rows are independent of each
 * other except those for first spellings, which share one object and have to run in the order
 * given.
 */
#include "install/zip/zip_error.h"
#include "install/zip/zip_names.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Char8_t text is read as UTF-8 on every platform, whereas a path made from plain char text on
// Windows goes through the system's narrow encoding.
fs::path U8(std::u8string_view text) {
    return fs::path(std::u8string(text));
}

TEST(ZipNames, JoinsTargetAndNameWithOneNativeSeparator) {
    const auto sep = fs::path::preferred_separator;
    using String = fs::path::string_type;
    // The native string is wide on Windows and narrow on Linux, so the expected values are put
    // together from native pieces and compared without conversion.
    const String folder = fs::path("base").native();
    struct NameCase {
        String target;
        const char* name;
        String expected;
    };
    // Separators ending the target collapse into one, both slashes in a name become the native
    // one, and a trailing slash survives, since it is what marks the result as a folder.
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

TEST(ZipNames, RefusesNamesThatLeaveTheTargetOrThatWindowsWouldNotWriteAsTheyAre) {
    enum Outcome { kInside, kOutside, kInvalid, kTrailing, kDevice };
    // Some rows fix which error wins when two apply: "../a>b" is reported for its character, not
    // for leaving the target, and "../CON" for leaving it, not for the device. A colon after a
    // single leading letter counts as a drive and so as outside, while "ab:c" is an invalid
    // character. The bytes C2 B9 and C2 B3 are the superscript digits ¹ and ³, which Windows
    // accepts as port numbers in device names.
    const std::pair<const char*, Outcome> cases[] = {
        {"a/../b", kInside},
        {"./a", kInside},
        {"..foo/x", kInside},
        {".hidden", kInside},
        {"a..b", kInside},
        {" leading blank", kInside},
        // Inside the target, but Windows would drop the trailing dots or blank and write another name.
        {"a/.../b", kTrailing},
        {"x..", kTrailing},
        {"a.txt.", kTrailing},
        {"a ", kTrailing},
        {"dir./x", kTrailing},
        {"dir /x", kTrailing},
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
        {"../CON", kOutside},
        {"a\x1f", kInvalid},
        {"a|b", kInvalid},
        {"<", kInvalid},
        {"../a>b", kInvalid},
        // A colon names a stream of the file before it (or a drive).
        {"ab:c", kInvalid},
        {"a.txt:stream", kInvalid},
        {"sub/x:", kInvalid},
        // Device names, with or without an extension, in any case and in any folder.
        {"CON", kDevice},
        {"con", kDevice},
        {"nul.txt", kDevice},
        {"Aux.tar.gz", kDevice},
        {"sub/PRN", kDevice},
        {"COM1", kDevice},
        {"com9.log", kDevice},
        {"LPT1/x", kDevice},
        {"lpt5.x", kDevice},
        {"nul .txt", kDevice},
        {"COM\xC2\xB9", kDevice},
        {"lpt\xC2\xB3.txt", kDevice},
        {"COM0", kInside},
        {"COM10", kInside},
        {"LPT", kInside},
        {"CONSOLE", kInside},
        {"xnul", kInside},
        {"nul_", kInside},
    };
    for (const auto& [name, outcome] : cases) {
        std::string error;
        try {
            // The path itself is dropped, as only the exception matters here; if none comes, the
            // error stays empty, which is what kInside expects.
            zip::DestinationPath("base", name);
        } catch (const EZipError& e) {
            error = e.what();
        }
        const std::string quoted = "Entry \"" + std::string(name) + "\"";
        // The message for invalid characters does not quote the name, unlike the other three. The
        // last branch stands for kDevice, so a new outcome needs a branch of its own before it.
        const std::string expected =
            outcome == kInside     ? ""
            : outcome == kInvalid  ? "Invalid characters in path"
            : outcome == kOutside  ? quoted + " would be extracted outside the target folder"
            : outcome == kTrailing ? quoted + " has a name part ending in a dot or blank, which Windows drops"
                                   : quoted + " is named like a Windows device";
        EXPECT_EQ(error, expected) << name;
    }
}

TEST(ZipNames, PartsApplyStepsAndFirstSpellingsMatchAnyCase) {
    using Parts = std::vector<std::string>;
    // A ".." takes away the part before it, so "a/../b/c" leaves b and c, and "a/.." leaves no
    // part at all. Empty parts and "." vanish.
    const std::pair<const char*, Parts> steps[] = {
        {"a/../b/c", {"b", "c"}}, {"./a//b/", {"a", "b"}}, {"a\\b", {"a", "b"}}, {"a/..", {}}, {"x", {"x"}},
    };
    for (const auto& [name, parts] : steps)
        EXPECT_EQ(zip::NameParts(name), parts) << name;

    // In order, as the entries of one archive.
    const std::pair<const char*, Parts> spellings[] = {
        {"Data/a.txt", {"Data", "a.txt"}},
        {"DATA/A.TXT", {"Data", "a.txt"}},
        {"data/B.txt", {"Data", "B.txt"}},
        {"b.TXT", {"b.TXT"}}, // another folder
        {"data/b.txt/c", {"Data", "B.txt", "c"}},
        {"x/\xC3\xA7\xC3\xA3o", {"x", "\xC3\xA7\xC3\xA3o"}}, // ção
        {"X/\xC3\x87\xC3\x83O", {"x", "\xC3\xA7\xC3\xA3o"}}, // ÇÃO
        {"\xC4\x8D\xC3\xBF", {"\xC4\x8D\xC3\xBF"}},          // čÿ
        {"\xC4\x8C\xC5\xB8", {"\xC4\x8D\xC3\xBF"}},          // ČŸ
        {"\xCE\xB1", {"\xCE\xB1"}},
        {"\xCE\x91", {"\xCE\x91"}}, // α and Α are left apart
    };
    // One object serves all the rows and remembers the spellings per folder: after "Data/a.txt",
    // the name "DATA/A.TXT" comes back as Data and a.txt, yet "b.TXT" at the top keeps its own
    // case although Data already holds B.txt.
    zip::FirstSpellings first;
    for (const auto& [name, parts] : spellings)
        EXPECT_EQ(first.Spell(zip::NameParts(name)), parts) << name;
}

TEST(ZipNames, DecodesCodePage437AndRepairsUtf8) {
    const std::uint8_t cp437[] = {0x80, 0x87, 0xE1, 0xFF, 'A'};
    // The literal is split because a hex escape takes in every hex digit that follows: joined, the
    // "A" would become part of \xA0.
    EXPECT_EQ(zip::DecodeCp437(cp437), "\xC3\x87\xC3\xA7\xC3\x9F\xC2\xA0"
                                       "A"); // Ç ç ß no-break space
    // Read in order: a, C3 cut short by b, the three bytes of the euro sign, C0 AF, then ED A0 80.
    // Each broken run yields one U+FFFD however many bytes it has, and the b after the cut
    // sequence is kept.
    const std::uint8_t broken[] = {'a', 0xC3, 'b', 0xE2, 0x82, 0xAC, 0xC0, 0xAF, 0xED, 0xA0, 0x80};
    // A cut sequence, an overlong "/" and a surrogate each become U+FFFD; the euro sign stays.
    EXPECT_EQ(zip::DecodeUtf8(broken), "a\xEF\xBF\xBD"
                                       "b\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
