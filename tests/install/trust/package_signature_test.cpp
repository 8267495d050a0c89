/*
 * Tests package signatures from the smallest parts up to whole files: SHA-256, base64, DER and the
 * text block first, then the hashers, the signing and the check of many altered packages. Most of
 * the later tests sign an archive with a key made on the spot, hash it in pieces to get its digest
 * and block, and compare or verify those. Refusals are told apart by exception type, which
 * OutcomeOf turns into an Outcome. The SignatureCheck tests share two keys and one list of cases,
 * so a test must leave these unchanged.
 */
#include "install/trust/background_package_hasher.h"
#include "install/trust/package_signature.h"
#include "install/trust/signature_format.h"
#include "install/trust/signature_system.h"

#include "tests/install/trust/signature_cases.h"
#include "tests/install/trust/test_signer.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

using namespace signaturetest;
using signature::RawSignature;

// Writes two digits a byte, high half first, so that 0x0a gives 0a and leading zeros stay visible
// in the comparisons.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reads two digits at a time. Empty text gives no bytes, and an odd digit at the end would be
// dropped, so the DER strings below need an even number of digits.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    return bytes;
}

// Feeds the text in pieces of `piece` bytes, the last one shorter if need be. `piece` must not be
// zero, or the loop would not advance. Empty text skips the loop, so Finish is called with no
// Update before it.
std::string Sha256Hex(std::string_view bytes, std::size_t piece) {
    signature::Sha256 sha;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string_view part = bytes.substr(at, piece);
        sha.Update(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    }
    return Hex(sha.Finish());
}

// The tests' folders carry blanks and an accent in their names.
const std::filesystem::path kFolderName(u8"valdera assinatura ção");

// Replaces a file of the same name, which lets one folder serve a whole list of cases. The stream
// is a temporary and is closed before the path is returned, so a check that opens the file finds
// all its bytes.
std::filesystem::path Put(const testsupport::TemporaryFolder& folder, const std::string& name,
                          const std::string& bytes) {
    const std::filesystem::path file = folder.Path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The outcome of a check, by the error it raised.
template <class Check> Outcome OutcomeOf(Check check) {
    // Good means only that nothing was thrown. An exception of another type passes through and
    // fails the test, so that a file that cannot be opened, for example, is not mistaken for a
    // refusal.
    try {
        check();
        return Outcome::Good;
    } catch (const ESignatureMissing&) {
        return Outcome::Missing;
    } catch (const ESignatureMalformed&) {
        return Outcome::Malformed;
    } catch (const ESignatureWrong&) {
        return Outcome::Wrong;
    } catch (const ESignatureOtherProduct&) {
        return Outcome::OtherProduct;
    } catch (const ESignatureOldRelease&) {
        return Outcome::OldRelease;
    }
}

// Hashes `bytes` in pieces of the given sizes, cycling through them.
template <typename Hasher = PackageHasher>
PackageDigest HashInPieces(std::string_view bytes, std::string_view name,
                           const std::vector<std::size_t>& sizes) {
    // `sizes` needs at least one entry above zero, or the loop would not end. A zero in it makes
    // an empty Update and moves on to the next size: {0, 5} over 12 bytes gives pieces of 0, 5, 0,
    // 5, 0 and 2.
    Hasher hasher(name);
    for (std::size_t at = 0, turn = 0; at < bytes.size(); ++turn) {
        // The last piece is cut to what is left, so a size larger than the whole input means a
        // single Update.
        const std::size_t piece = std::min(sizes[turn % sizes.size()], bytes.size() - at);
        hasher.Update(bytes.data() + at, piece);
        at += piece;
    }
    return hasher.Finish();
}

// ---- The system's SHA-256 ---------------------------------------------------------------------------

TEST(Sha256, KnownVectorsInAnyPieces) {
    // FIPS 180-2 appendix B.
    EXPECT_EQ(Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string million(1000000, 'a');
    // SHA-256 works on blocks of 64 bytes. Pieces of 65536 end on block bounds until the last,
    // while pieces of 7 mostly end inside a block and leave one byte for the final Update, as 7 *
    // 142857 is 999999.
    for (const std::size_t piece : {std::size_t{1000000}, std::size_t{65536}, std::size_t{7}})
        EXPECT_EQ(Sha256Hex(million, piece),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- The format's pieces ----------------------------------------------------------------------------

TEST(SignatureFormat, Base64RoundTripsAndRefusesAllButTheCanonicalText) {
    const std::string bytes = "\x00\xff\x10 signature\x80";
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const std::vector<std::uint8_t> piece = Bytes(std::string_view(bytes).substr(0, size));
        const std::string text = signature::Base64Encode(piece);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(signature::Base64Decode(text), piece) << text;
    }
    EXPECT_EQ(signature::Base64Encode(Bytes("Man")), "TWFu");
    // Two bytes are 16 bits and three characters hold 18, so the last two bits are filler and must
    // be zero. That makes E the only valid third character for "Ma".
    EXPECT_EQ(signature::Base64Encode(Bytes("Ma")), "TWE=");
    // TWF= and TR== have filler bits that are not zero; a lenient decoder would read them as the
    // same bytes as TWE= and TQ==. The others have a wrong length, misplaced padding, blanks, line
    // breaks or characters of the URL alphabet. Taking any of them would give one signature
    // several spellings.
    for (const char* bad : {"TWE", "TWF=", "TQ=A", "TR==", "T===", "====", "TW E", "TWE=\n", "TWFu\r\nTWFu",
                            "TW-u", "TW_u", "=TWF"})
        EXPECT_FALSE(signature::Base64Decode(bad)) << bad;
}

// Converts between the raw form, r and s as 32 bytes each, and DER, whose INTEGERs drop leading
// zeros and gain one when the top bit would make them negative. One signature is checked byte by
// byte, then 200 more go there and back.
TEST(SignatureFormat, DerOfEveryShapeToRawAndBack) {
    // r with its top bit set needs a zero byte in front; a small s is short.
    RawSignature raw{};
    std::fill(raw.begin(), raw.begin() + 32, 0x80);
    raw[63] = 0x05;
    const std::vector<std::uint8_t> der = signature::DerFromRaw(raw);
    std::string rHex;
    for (int i = 0; i < 32; ++i)
        rHex += "80";
    // r takes 2 + 33 bytes because of its extra zero and s takes 2 + 1, so the SEQUENCE holds 38
    // bytes, which is 0x26.
    EXPECT_EQ(Hex(der), "3026"
                        "022100" +
                            rHex + "020105");
    EXPECT_EQ(signature::RawFromDer(der), raw);

    // The fixed seed gives the same 200 signatures on each run, so a failure can be repeated.
    std::mt19937 random(9);
    for (int round = 0; round < 200; ++round) {
        for (std::uint8_t& byte : raw)
            byte = static_cast<std::uint8_t>(random());
        raw[0] &= 0x7F; // below the curve's order
        raw[32] &= 0x7F;
        raw[1] = round % 3 == 0 ? 0 : raw[1]; // leading zeros, some of them
        // In every fifth round s begins with two zero bytes. DER leaves them out, and RawFromDer
        // has to put them back in front so that s fills its 32 bytes again.
        if (round % 5 == 0) raw[32] = raw[33] = 0;
        EXPECT_EQ(signature::RawFromDer(signature::DerFromRaw(raw)), raw);
    }
}

TEST(SignatureFormat, StrictDerOnly) {
    // Begins with 7f, so its 32 bytes stand as a positive INTEGER without a zero in front. The
    // order n and n - 1 begin with ff and need the 33-byte form, written 022100 below.
    const std::string r = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
    const std::string n = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
    const std::string nMinus1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
    // (n - 1) / 2, the largest s in its low form, and the smallest high one.
    const std::string halfN = "7fffffff800000007fffffffffffffffde737d56d38bcf4279dce5617e3192a8";
    // n is odd, so n minus this value is exactly halfN. The two are the high and low form of one
    // s, and ECDSA accepts either, which is why the bound is tested on both sides.
    const std::string halfNPlus1 = "7fffffff800000007fffffffffffffffde737d56d38bcf4279dce5617e3192a9";
    // The smallest shape used here: 2 + 32 bytes for r and 2 + 1 for s make 37, or 0x25. Most rows
    // of the bad list are this signature with one thing changed.
    EXPECT_NO_THROW(signature::RawFromDer(FromHex("3025"
                                                  "0220" +
                                                  r +
                                                  "0201"
                                                  "01")));
    // Both numbers at their upper limits, r at n - 1 and s at (n - 1) / 2, must still be taken.
    EXPECT_NO_THROW(signature::RawFromDer(FromHex("3045"
                                                  "022100" +
                                                  nMinus1 + "0220" + halfN)));
    // Outer lengths are worked out anew for each change, so that a row fails for the reason it
    // names: the needless zero makes s two bytes long and the length 0x26. Only the row about the
    // SEQUENCE's length announces more than it holds. When adding a row, adjust the length as
    // well, or it will be refused for that alone.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"nothing", ""},
        {"not a SEQUENCE", "3125"
                           "0220" +
                               r +
                               "0201"
                               "01"},
        {"SEQUENCE longer than the bytes", "3026"
                                           "0220" +
                                               r +
                                               "0201"
                                               "01"},
        {"a byte after the INTEGERs", "3026"
                                      "0220" +
                                          r +
                                          "0201"
                                          "01"
                                          "00"},
        {"one INTEGER", "3022"
                        "0220" +
                            r},
        {"not an INTEGER", "3025"
                           "0420" +
                               r +
                               "0201"
                               "01"},
        {"empty INTEGER", "3024"
                          "0220" +
                              r + "0200"},
        {"negative INTEGER", "3025"
                             "0220" +
                                 r +
                                 "0201"
                                 "81"},
        {"needless zero in front", "3026"
                                   "0220" +
                                       r +
                                       "0202"
                                       "0001"},
        {"33 bytes of number", "3026"
                               "0221"
                               "01" +
                                   r +
                                   "0201"
                                   "01"},
        {"s of zero", "3025"
                      "0220" +
                          r +
                          "0201"
                          "00"},
        {"s equal to the order", "3045"
                                 "0220" +
                                     r + "022100" + n},
        {"r equal to the order", "3045"
                                 "022100" +
                                     n + "0220" + r},
        {"s one above (n - 1) / 2", "3044"
                                    "0220" +
                                        r + "0220" + halfNPlus1},
        {"s of n - 1", "3045"
                       "0220" +
                           r + "022100" + nMinus1},
        {"long-form length", "308125"
                             "0220" +
                                 r +
                                 "0201"
                                 "01"},
    };
    for (const auto& [what, hex] : bad) {
        const std::vector<std::uint8_t> der = FromHex(hex);
        EXPECT_THROW(signature::RawFromDer(der), ESignatureMalformed) << what;
    }
}

TEST(SignatureFormat, BlockIsFixedReadableText) {
    RawSignature raw{};
    // With these two bytes set, r has 27 significant bytes plus a zero for its top bit, and s has
    // 24. The DER is then 2 + 30 + 26 = 58 bytes and its base64 80 characters.
    raw[5] = 0x91;
    raw[40] = 0x13;
    const std::vector<std::uint8_t> der = signature::DerFromRaw(raw);
    const std::string base64 = signature::Base64Encode(der);
    const std::string block = signature::MakeBlock("valdera-qx-client", 42, der);
    ASSERT_EQ(block.size(), signature::kBlockSize);
    const std::string text = "valdera-signature-v2 valdera-qx-client 42 " + base64;
    // The words take 21 + 18 + 3 + 80 = 122 characters here, and spaces fill the rest of the
    // block. The fixed size lets a reader find the block by counting back from the end of the
    // package.
    EXPECT_EQ(block, text + std::string(signature::kBlockSize - text.size(), ' '));
    const signature::SignatureBlock read = signature::ReadBlock(block);
    EXPECT_EQ(read.product, "valdera-qx-client");
    EXPECT_EQ(read.release, 42u);
    EXPECT_EQ(read.signature, raw);

    // The longest words fit: a product of 32 characters, a release of 18 digits, a DER of 72 bytes.
    RawSignature longest;
    longest.fill(0x80);
    longest[32] = 0x7F; // s below (n - 1) / 2 with its top bit clear: the longest s is r's length less one
    const std::vector<std::uint8_t> longestDer = signature::DerFromRaw(longest);
    const std::string product32(32, 'p');
    // r takes 33 bytes and s 32, so this DER is 2 + 35 + 34 = 71 bytes, or 96 characters of
    // base64. With the tag, the product and 18 digits the text comes to 21 + 33 + 19 + 96 = 169
    // characters, which fit in the block.
    const signature::SignatureBlock full =
        signature::ReadBlock(signature::MakeBlock(product32, signature::kMaxRelease, longestDer));
    EXPECT_EQ(full.product, product32);
    EXPECT_EQ(full.release, 999999999999999999u);
    // A bad product or release given to MakeBlock is the caller's mistake and raises
    // std::invalid_argument, unlike the same words found in a block, which raise
    // ESignatureMalformed below. The last release is one past the limit and would need 19 digits.
    for (const auto& [product, release] : std::vector<std::pair<std::string, std::uint64_t>>{
             {std::string(33, 'p'), 1},
             {"", 1},
             {"Valdera", 1},
             {"valdera qx", 1},
             {"valdera-qx-client", signature::kMaxRelease + 1}})
        EXPECT_THROW(signature::MakeBlock(product, release, der), std::invalid_argument) << product;

    // Every word is checked; anything but the three words and spaces after the tag is malformed.
    const auto withText = [](const std::string& words) {
        std::string bad = "valdera-signature-v2 " + words;
        // Fills the text up to a full block, so that a row differs from a good block in its words
        // and not in its size. The longest text below has 139 characters, so resize does not cut
        // any.
        bad.resize(signature::kBlockSize, ' ');
        return bad;
    };
    std::string tabbed = block;
    tabbed.back() = '\t';
    // Each row spoils one rule and keeps the tag, since without the tag the answer would be
    // ESignatureMissing. The last row drops one base64 character, leaving 79, which is not a
    // multiple of four.
    const std::vector<std::pair<const char*, std::string>> malformed = {
        {"a tab in the padding", tabbed},
        {"a fourth word", withText("valdera-qx-client 42 " + base64 + " A")},
        {"two spaces between words", withText("valdera-qx-client  42 " + base64)},
        {"no signature", withText("valdera-qx-client 42")},
        {"no words", withText("")},
        {"a space before the first word", withText(" valdera-qx-client 42 " + base64)},
        {"an upper-case product", withText("Valdera-qx-client 42 " + base64)},
        {"a product of 33 characters", withText(std::string(33, 'p') + " 42 " + base64)},
        {"a release with a leading zero", withText("valdera-qx-client 042 " + base64)},
        {"a negative release", withText("valdera-qx-client -42 " + base64)},
        {"a release with a sign", withText("valdera-qx-client +42 " + base64)},
        {"a release of 19 digits", withText("valdera-qx-client 1000000000000000000 " + base64)},
        {"a release that is not a number", withText("valdera-qx-client 4e2 " + base64)},
        {"words in the wrong order", withText("42 valdera-qx-client " + base64)},
        {"a signature that is not base64", withText("valdera-qx-client 42 " + base64.substr(1))},
    };
    for (const auto& [what, bad] : malformed)
        EXPECT_THROW(signature::ReadBlock(bad), ESignatureMalformed) << what;
    // Zero itself is a valid release: the rule against a leading zero concerns only numbers of
    // more than one digit.
    EXPECT_EQ(signature::ReadBlock(withText("valdera-qx-client 0 " + base64)).release, 0u);
    // Without the exact tag at the start there is no signature to speak of, so these are missing
    // rather than malformed, however good the words after it are.
    EXPECT_THROW(signature::ReadBlock("VALDERA" + block.substr(7)), ESignatureMissing);
    EXPECT_THROW(signature::ReadBlock(block.substr(1)), ESignatureMissing);
    std::string firstFormat = block;
    // Character 19 is the digit of the tag's v2. A block tagged v1 counts as no signature at all.
    firstFormat[19] = '1';
    EXPECT_THROW(signature::ReadBlock(firstFormat), ESignatureMissing);
}

TEST(SignatureFormat, TheStatementNamesProductNameReleaseAndTheArchivesDigest) {
    Sha256Digest digest;
    // The highest value is 31 * 7 = 217, so no byte wraps around and all 32 differ; a digest
    // copied in the wrong order would show.
    for (std::size_t at = 0; at < digest.size(); ++at)
        digest[at] = static_cast<std::uint8_t>(at * 7);
    const std::string statement = signature::Statement("valdera-qx-client", "Cliente2.zip", 1234, digest);
    // The length of 36 is 17 + 1 + 12 + 1 + 4 + 1 and keeps the zero bytes in the string. The
    // literal is split before 1234 because a zero escape followed directly by digits would be read
    // as a longer octal escape.
    EXPECT_EQ(statement, std::string("valdera-qx-client\0Cliente2.zip\0"
                                     "1234\0",
                                     36) +
                             std::string(digest.begin(), digest.end()));
    // A zero byte ends each field of the statement, so a name that held one could make two
    // different sets of fields give the same bytes.
    EXPECT_THROW(signature::Statement("valdera-qx-client", std::string("Cliente.zip\0x", 13), 1, digest),
                 std::invalid_argument);
    EXPECT_THROW(signature::Statement("valdera qx", "Cliente.zip", 1, digest), std::invalid_argument);
}

TEST(SignatureFormat, TheTwinOfAGoodSignatureVerifiesYetIsRefused) {
    // The twin is a valid ECDSA signature: only the low-s rule keeps it out, and a signer that let a high s
    // through would make a package that every check refuses.
    TestKey key;
    const std::string package = SignArchive(SampleArchive(), {.name = "Cliente.zip"}, key);
    const PackageDigest digest = HashInPieces(package, "Cliente.zip", {4096});
    const RawSignature raw = signature::ReadBlock(digest.signatureBlock).signature;
    // Rebuilds what the signer signed. Product, name and release have to match those SignArchive
    // used, or neither signature would verify below.
    const std::string statement =
        signature::Statement(kProductIdentifier, "Cliente.zip", kCaseMinimumRelease, digest.digest);
    // VerifyP256 takes the SHA-256 of the statement, not the archive's digest, which is only the
    // statement's last field.
    signature::Sha256 sha256;
    sha256.Update(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size());
    const Sha256Digest signedDigest = sha256.Finish();
    EXPECT_TRUE(signature::IsLowS(raw));
    EXPECT_FALSE(signature::IsLowS(Twin(raw)));
    EXPECT_TRUE(signature::VerifyP256(key.Public(), signedDigest, raw));
    EXPECT_TRUE(signature::VerifyP256(key.Public(), signedDigest, Twin(raw)));
    // The same twin, now inside the package, is refused as malformed although VerifyP256 has just
    // accepted it.
    EXPECT_THROW(VerifyPackageSignature(HashInPieces(WithTwinSignature(package), "Cliente.zip", {4096}),
                                        key.Public(), kCaseMinimumRelease),
                 ESignatureMalformed);
}

// ---- Hashing in one pass ----------------------------------------------------------------------------

TEST(PackageHasher, AnySplitGivesTheMessageDigestAndTheBlock) {
    TestKey key;
    const std::string package = SignArchive(SampleArchive(), {.name = "Cliente2.zip"}, key);
    // The signed message is the whole package but for its last 192 bytes, the block. The comment
    // length before the block is therefore covered too.
    const std::string archive = package.substr(0, package.size() - 192);
    const std::string expected = Sha256Hex(archive, archive.size());
    // The hasher is not told the package's size, so it cannot know which bytes are the block until
    // Finish. These sizes put piece bounds just before, on and just after the block's length,
    // split off the last byte alone, and mix in empty pieces.
    const std::vector<std::vector<std::size_t>> splits = {
        {package.size()}, {1}, {191, 1, 193}, {192}, {3, 1000, 250}, {package.size() - 1, 1}, {0, 5}};
    for (const auto& sizes : splits) {
        const PackageDigest digest = HashInPieces(package, "Cliente2.zip", sizes);
        EXPECT_EQ(Hex(digest.digest), expected) << sizes[0];
        EXPECT_EQ(digest.signatureBlock, package.substr(package.size() - 192));
        EXPECT_EQ(digest.packageName, "Cliente2.zip");
        EXPECT_NO_THROW(VerifyPackageSignature(digest, key.Public(), kCaseMinimumRelease));
    }
}

// On its own thread, in batches: the same digest and block for pieces that end inside, on and across batch
// bounds, and for a package long enough to fill the queue.
TEST(BackgroundPackageHasher, GivesWhatTheOnePassGives) {
    TestKey key;
    const std::size_t batch = BackgroundPackageHasher::kBatchBytes;
    // Three batches more than the queue can hold, and 77 bytes that leave the last batch partly
    // filled.
    std::string large(batch * (BackgroundPackageHasher::kMaxQueuedBatches + 3) + 77, '\0');
    // Varied bytes, so that a batch lost, repeated or hashed out of order would change the digest.
    for (std::size_t at = 0; at < large.size(); ++at)
        large[at] = static_cast<char>(at * 2654435761u >> 24);
    // Filler alone cannot be signed, because signing needs an end record at the end; the sample
    // archive behind it supplies one.
    for (const std::string& archive : {SampleArchive(), large + SampleArchive()}) {
        const std::string package = SignArchive(archive, {.name = "Cliente.zip"}, key);
        // A piece of exactly one batch ends on each bound, and batch - 1 followed by 2 steps
        // across the first. The package's full size hands over everything in one Update.
        for (const std::vector<std::size_t>& sizes :
             {std::vector<std::size_t>{32768}, {batch}, {batch - 1, 2}, {package.size()}, {1, 4096, 65537}}) {
            const PackageDigest expected = HashInPieces(package, "Cliente.zip", sizes);
            const PackageDigest digest = HashInPieces<BackgroundPackageHasher>(package, "Cliente.zip", sizes);
            EXPECT_EQ(Hex(digest.digest), Hex(expected.digest)) << package.size() << " in " << sizes[0];
            EXPECT_EQ(digest.signatureBlock, expected.signatureBlock);
            EXPECT_NO_THROW(VerifyPackageSignature(digest, key.Public(), kCaseMinimumRelease));
        }
    }
    // No signature check follows the hashing here, so it is the hasher that must report the
    // missing block.
    EXPECT_THROW(HashInPieces<BackgroundPackageHasher>(large, "Cliente.zip", {32768}), ESignatureMissing);
    // A caller that serves a window while the queue is full gets the same digest.
    {
        const std::string package = SignArchive(large + SampleArchive(), {.name = "Cliente.zip"}, key);
        BackgroundPackageHasher hasher("Cliente.zip");
        int served = 0;
        for (std::size_t at = 0; at < package.size(); at += 32768)
            hasher.Update(package.data() + at, std::min<std::size_t>(32768, package.size() - at),
                          [&] { ++served; });
        EXPECT_EQ(Hex(hasher.Finish().digest), Hex(HashInPieces(package, "Cliente.zip", {32768}).digest));
    }
    // Left unfinished, it stops without hashing the rest.
    BackgroundPackageHasher abandoned("Cliente.zip");
    // Finish is not called, so the destructor has to end the work when the test returns. `large`
    // is declared earlier and outlives the hasher.
    abandoned.Update(large.data(), large.size() / 2);
}

TEST(PackageHasher, NameWithAZeroByteIsRefused) {
    // Refused on construction, before any byte is hashed. The explicit length of 13 keeps the zero
    // byte and the x behind it in the name.
    EXPECT_THROW(PackageHasher(std::string_view("Cliente.zip\0x", 13)), std::invalid_argument);
}

// ---- Signing ----------------------------------------------------------------------------------------

TEST(PackageSigning, ReplacesTheCommentAndKeepsEverythingElse) {
    TestKey key;
    const std::string archive = SampleArchive(); // ends with a comment of 15 bytes
    // Leaves out the comment and the two bytes of its length. Everything before them must come
    // through signing unchanged.
    const std::size_t kept = archive.size() - 15 - 2;
    const std::string once = SignArchive(archive, {.name = "Cliente.zip"}, key);
    ASSERT_EQ(once.size(), kept + 2 + 192);
    EXPECT_EQ(once.substr(0, kept), archive.substr(0, kept));
    // The new comment length, low byte first: 0xC0 is 192, the size of the block.
    EXPECT_EQ(once.substr(kept, 2), std::string("\xC0\x00", 2));
    EXPECT_TRUE(once.substr(kept + 2).starts_with("valdera-signature-v2 valdera-qx-client 7 "));

    // The first block is an ordinary zip comment to the second signing, which replaces it; the
    // package does not grow.
    const std::string twice = SignArchive(once, {.name = "Cliente.zip"}, key);
    EXPECT_EQ(twice.size(), once.size());
    EXPECT_EQ(twice.substr(0, kept + 2), once.substr(0, kept + 2));
    // Both signings cover the same statement, so this holds only while the signer uses a fresh
    // random number each time. A deterministic signer would give equal bytes here.
    EXPECT_NE(twice, once) << "a new signature replaces the old one";
}

TEST(PackageSigning, RefusesWhatNoEndRecordEnds) {
    const std::string archive = SampleArchive();
    // Signing must find an end record whose comment runs exactly to the last byte. The sample's
    // record announces 15 bytes, while the last two rows leave 16 and 14 behind it.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"not an archive", std::string(5000, 'x')},
        {"bytes after the comment", archive + "!"},
        {"a comment shorter than its length says", archive.substr(0, archive.size() - 1)},
    };
    for (const auto& [what, bytes] : bad) {
        // For input shorter than the tail the whole of it is passed, and for empty input the
        // subtraction below gives zero instead of wrapping around.
        const std::size_t tail = std::min(bytes.size(), kSigningTailSize);
        EXPECT_THROW(PackageSigning("Cliente.zip", 1, std::string_view(bytes).substr(bytes.size() - tail),
                                    bytes.size()),
                     EPackageSignatureError)
            << what;
    }
}

// ---- The check, case by case ------------------------------------------------------------------------

class SignatureCheck : public testing::Test {
protected:
    // Runs once before the first test of the suite. The keys come before the cases because
    // SignatureCases signs through the lambdas, which use both keys.
    static void SetUpTestSuite() {
        publisher_ = new TestKey;
        stranger_ = new TestKey;
        cases_ = new std::vector<SignatureCase>(SignatureCases(
            [](const std::string& archive, const SignedFor& signedFor) {
                return SignArchive(archive, signedFor, *publisher_);
            },
            [](const std::string& archive, const SignedFor& signedFor) {
                return SignArchive(archive, signedFor, *stranger_);
            }));
    }
    static void TearDownTestSuite() {
        delete cases_;
        delete stranger_;
        delete publisher_;
    }
    static TestKey* publisher_;
    static TestKey* stranger_;
    static std::vector<SignatureCase>* cases_;
};
TestKey* SignatureCheck::publisher_ = nullptr;
TestKey* SignatureCheck::stranger_ = nullptr;
std::vector<SignatureCase>* SignatureCheck::cases_ = nullptr;

// Passes if the outcome is among those the case allows. A miss does not stop the test, so the
// remaining cases still run, and the message names the case and the way it was checked.
void ExpectOutcome(const SignatureCase& signatureCase, Outcome outcome, const char* how) {
    const auto& expected = signatureCase.expected;
    EXPECT_NE(std::find(expected.begin(), expected.end(), outcome), expected.end())
        << signatureCase.what << " (" << how << "): " << OutcomeName(outcome);
}

TEST_F(SignatureCheck, EveryCaseThroughTheFileCheck) {
    const testsupport::TemporaryFolder folder(kFolderName);
    for (const SignatureCase& signatureCase : *cases_) {
        // The file's own name is not the name checked: the installer keeps every package as Cliente.zip.
        const std::filesystem::path file = Put(folder, "Cliente.zip", signatureCase.bytes);
        // The name to check is passed apart from the path, so a package signed for another name
        // can lie on disk as Cliente.zip and still be judged by servedAs.
        ExpectOutcome(signatureCase, OutcomeOf([&] {
                          VerifyPackageFile(file, signatureCase.servedAs, publisher_->Public(),
                                            kCaseMinimumRelease);
                      }),
                      "file");
        EXPECT_EQ(Read(file), signatureCase.bytes) << "the check leaves the file as it is";
    }
}

TEST_F(SignatureCheck, EveryCaseHashedInSmallPieces) {
    for (const SignatureCase& signatureCase : *cases_) {
        const Outcome outcome = OutcomeOf([&] {
            // No piece is as long as the 192-byte block, so the block has to be put together from
            // several. Hashing is inside the lambda, so a refusal by the hasher counts like one by
            // the check.
            VerifyPackageSignature(HashInPieces(signatureCase.bytes, signatureCase.servedAs, {7, 150, 1}),
                                   publisher_->Public(), kCaseMinimumRelease);
        });
        ExpectOutcome(signatureCase, outcome, "in pieces");
    }
}

TEST_F(SignatureCheck, NoFlippedByteAtTheEndPasses) {
    // Each byte of the end record and the block, where the format's own rules decide; and every byte
    // of the rest at a stride.
    const std::string& good = cases_->front().bytes;
    const PublisherKey key = publisher_->Public();
    std::vector<std::size_t> positions;
    // 220 bytes are the block of 192, the end record of 22 and six more before them. The package
    // must be longer than that, or the subtraction would wrap around.
    for (std::size_t at = good.size() - 220; at < good.size(); ++at)
        positions.push_back(at);
    for (std::size_t at = 0; at < good.size() - 220; at += 97)
        positions.push_back(at);
    // The first case has to be a package that passes unaltered; otherwise the changed copies could
    // be refused for some other reason and the test would show nothing.
    for (const std::size_t at : positions) {
        // The low bit often turns one readable character into another, such as a space into an
        // exclamation mark, while the high bit takes it out of ASCII.
        for (const std::uint8_t bit : {0x01, 0x80}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ bit);
            EXPECT_NE(OutcomeOf([&] {
                          VerifyPackageSignature(HashInPieces(bytes, "Cliente.zip", {4096}), key,
                                                 kCaseMinimumRelease);
                      }),
                      Outcome::Good)
                << "byte " << at << " bit " << int{bit};
        }
    }
}

TEST_F(SignatureCheck, ReadsAcrossBlocksAndServesTheCallerAfterEach) {
    // Several read blocks and a short last one.
    ziptest::Entry big;
    big.name = "big.bin";
    big.data = ziptest::RandomBytes(3 * signature::kReadBlockSize + 12345, 7);
    // Stored without compression, so the data keeps its length and the number of read blocks can
    // be foretold.
    big.method = 0;
    const std::string archive = ziptest::Build({big});
    const std::string package = SignArchive(archive, {.name = "Cliente.zip"}, *publisher_);
    const testsupport::TemporaryFolder folder(kFolderName);
    const std::filesystem::path file = Put(folder, "Cliente.zip", package);
    int blocks = 0;
    EXPECT_NO_THROW(
        VerifyPackageFile(file, "Cliente.zip", publisher_->Public(), kCaseMinimumRelease, [&] { ++blocks; }));
    // Three full blocks, then a short one with the remaining data, the zip records and the
    // signature. The callback has to run after the last read as well.
    EXPECT_EQ(blocks, 4);
}

TEST_F(SignatureCheck, AnUnreadableFileIsAnErrorButNoRefusal) {
    const testsupport::TemporaryFolder folder(kFolderName);
    // Handlers are tried in order, so the one for refusals stands first: a refusal that is also an
    // EPackageSignatureError would otherwise end in the second and pass unnoticed.
    try {
        VerifyPackageFile(folder.Path() / "missing.zip", "Cliente.zip", publisher_->Public(),
                          kCaseMinimumRelease);
        ADD_FAILURE() << "a missing package passed";
    } catch (const ESignatureRefused&) {
        ADD_FAILURE() << "a missing package is not refused for its signature";
    } catch (const EPackageSignatureError& error) {
        // The message must name the file that could not be read.
        EXPECT_NE(std::string(error.what()).find("missing.zip"), std::string::npos) << error.what();
    }
}

} // namespace
