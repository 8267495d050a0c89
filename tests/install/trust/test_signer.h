#pragma once

#include "install/trust/package_signature.h"
#include "tests/install/trust/signature_cases.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace signaturetest {

// A P-256 key pair made for one test run. Its key making and signing are the system's own (CNG on Windows,
// libcrypto elsewhere), not the check's, so that a fault of the check does not sign its own way round it.
class TestKey {
public:
    TestKey();
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    PublisherKey Public() const;
    // The DER ECDSA signature of a digest, as `openssl dgst -sign` writes it, with s in its low form.
    std::vector<std::uint8_t> SignDigest(const Sha256Digest& digest) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The archive signed with the key for `signedFor`, as the publisher's tool signs a file in place.
std::string SignArchive(const std::string& archive, const SignedFor& signedFor, const TestKey& key);

} // namespace signaturetest
