#include "tests/install/signature_cases.h"

#include "tests/install/zip/zip_writer.h"

#include <array>

namespace signaturetest {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kEndRecordSize = 22;
// The order n of P-256 (FIPS 186-4 D.1.2.3), stated here apart from the check's own copy.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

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
    archive[archive.size() - 2] = static_cast<char>(comment.size());
    return archive + comment;
}

signature::RawSignature Twin(const signature::RawSignature& raw) {
    signature::RawSignature twin = raw;
    int borrow = 0;
    for (std::size_t at = kOrder.size(); at-- > 0;) {
        const int difference = kOrder[at] - raw[kOrder.size() + at] - borrow;
        borrow = difference < 0 ? 1 : 0;
        twin[kOrder.size() + at] = static_cast<std::uint8_t>(difference + 256 * borrow);
    }
    return twin;
}

std::string WithTwinSignature(const std::string& package) {
    const std::size_t blockAt = package.size() - kBlockSize;
    const signature::RawSignature raw = signature::ReadBlock(package.substr(blockAt));
    return package.substr(0, blockAt) + signature::MakeBlock(signature::DerFromRaw(Twin(raw)));
}

std::vector<SignatureCase> SignatureCases(const Sign& publisher, const Sign& stranger) {
    const std::string archive = SampleArchive();
    const std::string signed1 = publisher(archive, "Cliente.zip");
    const std::string endRecord =
        signed1.substr(signed1.size() - kBlockSize - kEndRecordSize, kEndRecordSize);
    const std::size_t blockAt = signed1.size() - kBlockSize;
    const std::size_t centralAt = ziptest::CentralDirectoryOffset(signed1);
    const std::size_t textAt = blockAt + 30; // inside the base64 text, which is longer than 80 characters
    const std::vector<Outcome> good = {Outcome::Good}, missing = {Outcome::Missing},
                               malformed = {Outcome::Malformed}, wrong = {Outcome::Wrong},
                               refused = {Outcome::Malformed, Outcome::Wrong};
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
        {"the high-s twin of a good signature", WithTwinSignature(signed1), "Cliente.zip", malformed},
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
