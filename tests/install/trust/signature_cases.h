#pragma once

#include "install/trust/product_identifier.h"
#include "install/trust/signature_format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The cases every signature check must get right, built once for both: the installer's own check (under
// Wine too) and the publisher's tool.
namespace signaturetest {

enum class Outcome { Good, Missing, Malformed, Wrong, OtherProduct, OldRelease };

// The oldest release every check of the cases takes, and the release the publisher signs at unless a case
// says otherwise.
constexpr std::uint64_t kCaseMinimumRelease = 7;

// What a package is signed for.
struct SignedFor {
    std::string name;
    std::uint64_t release = kCaseMinimumRelease;
    std::string product = std::string(kProductIdentifier);
};

// Malformed or wrong: where a random signature decides which (a changed base64 character may still decode).
struct SignatureCase {
    std::string what;
    std::string bytes;
    std::string servedAs; // the name the check is asked for
    std::vector<Outcome> expected;
};

// Returns `archive` signed for `signedFor`, by the publisher's key or by another one.
using Sign = std::function<std::string(const std::string& archive, const SignedFor& signedFor)>;

// A small valid archive with a stored and a deflated entry, a folder and a comment of its own.
std::string SampleArchive();

// (r, n - s) for (r, s): the other signature, just as valid, that every ECDSA signature has.
signature::RawSignature Twin(const signature::RawSignature& raw);
// A signed package with its signature replaced by its twin.
std::string WithTwinSignature(const std::string& package);

std::vector<SignatureCase> SignatureCases(const Sign& publisher, const Sign& stranger);

const char* OutcomeName(Outcome outcome);

} // namespace signaturetest
