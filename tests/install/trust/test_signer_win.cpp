/*
 * Makes the test key with CNG and converts between its formats and the ones the check uses. The
 * constructor opens the algorithm, then generates and finalizes the key pair; export and signing
 * both work on that one key handle, which lives as long as the TestKey.
 */
#include "tests/install/trust/test_signer.h"

#include "install/trust/signature_format.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

namespace signaturetest {

namespace {

void Check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status)) throw std::runtime_error(std::string("test key: ") + what + " failed");
}

} // namespace

struct TestKey::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    // Also runs when the TestKey constructor throws halfway, as state_ is complete by then; the
    // null checks skip handles not yet opened. The key goes before the provider it came from.
    ~State() {
        if (key != nullptr) BCryptDestroyKey(key);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

TestKey::TestKey() : state_(std::make_unique<State>()) {
    Check(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0),
          "opening");
    Check(BCryptGenerateKeyPair(state_->algorithm, &state_->key, 256, 0), "BCryptGenerateKeyPair");
    // CNG lets a generated key be used only once it is finalized.
    Check(BCryptFinalizeKeyPair(state_->key, 0), "BCryptFinalizeKeyPair");
}

TestKey::~TestKey() = default;

PublisherKey TestKey::Public() const {
    // BCRYPT_ECCKEY_BLOB, then X and Y.
    UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + sizeof(PublisherKey)];
    ULONG size = 0;
    Check(BCryptExportKey(state_->key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &size, 0),
          "exporting");
    PublisherKey point;
    // Skips the header, leaving X and Y as the bare bytes of a PublisherKey.
    std::memcpy(point.data(), blob + sizeof(BCRYPT_ECCKEY_BLOB), point.size());
    return point;
}

std::vector<std::uint8_t> TestKey::SignDigest(const Sha256Digest& digest) const {
    // CNG's s is high half the time: sign again (with a new random nonce) until it is low, as a publisher
    // with plain tools does. Each try fails with probability 1/2.
    constexpr int kTries = 64;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        signature::RawSignature raw;
        ULONG size = 0;
        Check(BCryptSignHash(state_->key, nullptr, const_cast<PUCHAR>(digest.data()), digest.size(),
                             raw.data(), raw.size(), &size, 0),
              "BCryptSignHash");
        // CNG returns r and s side by side, while callers expect DER.
        if (signature::IsLowS(raw)) return signature::DerFromRaw(raw);
    }
    throw std::runtime_error("test key: no low-s signature in 64 tries");
}

} // namespace signaturetest
