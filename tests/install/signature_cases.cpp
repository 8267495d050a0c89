/*
 * Builds a small archive, signs it through the two signing functions it is given and derives
 * altered copies, pairing each with the name it is served under and the outcomes a check may give.
 * SignatureCases signs SampleArchive once as Cliente.zip, then cuts, extends or flips bytes in
 * that result, whose signature block lies right behind the zip end record. OutcomeName turns an
 * outcome into a word for test messages.
 */
#include "tests/install/signature_cases.h"

#include "install/zip/zip_format.h"
#include "tests/install/zip/zip_writer.h"

namespace signaturetest {

namespace {

// The block is the last 128 bytes of a signed package. Every offset taken from blockAt below holds
// only while the signer writes blocks of this size.
constexpr std::size_t kBlockSize = 128;

ziptest::Entry Entry(const std::string& name, const std::string& data, std::uint16_t method) {
    ziptest::Entry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

std::string SampleArchive() {
    std::string archive = ziptest::Build({
        Entry("Jogar.exe", ziptest::RandomBytes(3000, 1), 0),
        Entry("data/mapa.dat", std::string(20000, 'm') + "fim", 8),
        Entry("logs/", "", 0),
    });
    // A comment of its own, which signing replaces.
    const std::string comment = "pacote de teste";
    // The comment length is the end record's last field, low byte first. Until the comment is
    // appended the archive ends with it, so size - 2 is the low byte, and 15 fits there without
    // touching the high one.
    archive[archive.size() - 2] = static_cast<char>(comment.size());
    return archive + comment;
}

std::vector<SignatureCase> SignatureCases(const Sign& publisher, const Sign& stranger) {
    const std::string archive = SampleArchive();
    const std::string signed1 = publisher(archive, "Cliente.zip");
    const std::string endRecord =
        signed1.substr(signed1.size() - kBlockSize - zip::kEndOfCentralDirSize, zip::kEndOfCentralDirSize);
    const std::size_t blockAt = signed1.size() - kBlockSize;
    const std::size_t centralAt = ziptest::CentralDirectoryOffset(signed1);
    const std::size_t textAt = blockAt + 30; // inside the base64 text, which is longer than 80 characters
    // A flip in the base64 text can go two ways, hence the pair in `refused`: B becomes C and
    // still decodes, while A becomes @ and does not.
    const std::vector<Outcome> good = {Outcome::Good}, missing = {Outcome::Missing},
                               malformed = {Outcome::Malformed}, wrong = {Outcome::Wrong},
                               refused = {Outcome::Malformed, Outcome::Wrong};
    // Counted back from the block, 12 bytes is the end record's total entry count and 2 bytes the
    // low byte of its comment length, which turns from 128 into 129 and no longer matches what
    // follows.
    return {
        {"good", signed1, "Cliente.zip", good},
        {"good, the third package", publisher(archive, "Cliente3.zip"), "Cliente3.zip", good},
        {"signed twice", publisher(signed1, "Cliente.zip"), "Cliente.zip", good},
        {"unsigned", archive, "Cliente.zip", missing},
        {"empty file", "", "Cliente.zip", missing},
        {"another key", stranger(archive, "Cliente.zip"), "Cliente.zip", wrong},
        {"signed as Cliente2.zip, served as Cliente.zip", publisher(archive, "Cliente2.zip"), "Cliente.zip",
         wrong},
        {"cut short by a byte", signed1.substr(0, signed1.size() - 1), "Cliente.zip", missing},
        {"cut short before its block", signed1.substr(0, blockAt), "Cliente.zip", missing},
        {"cut in half", signed1.substr(0, signed1.size() / 2), "Cliente.zip", missing},
        {"extended by a byte", signed1 + "\n", "Cliente.zip", missing},
        {"extended by its own block", signed1 + signed1.substr(blockAt), "Cliente.zip", malformed},
        {"extended by an end record and its block", signed1 + endRecord + signed1.substr(blockAt),
         "Cliente.zip", wrong},
        {"a flipped byte in the data", Flipped(signed1, 100), "Cliente.zip", wrong},
        {"a flipped byte in the central directory", Flipped(signed1, centralAt + 20), "Cliente.zip", wrong},
        {"a flipped byte in the end record", Flipped(signed1, blockAt - 12), "Cliente.zip", wrong},
        {"a flipped byte in the comment length", Flipped(signed1, blockAt - 2), "Cliente.zip", malformed},
        {"a flipped byte in the signature's tag", Flipped(signed1, blockAt + 3), "Cliente.zip", missing},
        {"a flipped byte in the signature", Flipped(signed1, textAt), "Cliente.zip", refused},
        {"a flipped byte in the signature's padding", Flipped(signed1, signed1.size() - 1), "Cliente.zip",
         malformed},
    };
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Good:
        return "good";
    case Outcome::Missing:
        return "missing";
    case Outcome::Malformed:
        return "malformed";
    case Outcome::Wrong:
        return "wrong";
    }
    return "?";
}

} // namespace signaturetest
