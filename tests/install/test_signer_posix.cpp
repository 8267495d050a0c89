/*
 * Makes a throwaway key pair for each TestKey and signs with it through the publisher tool's
 * SigningKey.
 */
#include "tests/install/test_signer.h"

#include "tools/sign/publisher_keys.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace signaturetest {

// The publisher's tool's own key handling, over a key file of this run.
struct TestKey::State {
    std::unique_ptr<SigningKey> key;
};

TestKey::TestKey() : state_(std::make_unique<State>()) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("valdera-test-key-" + std::to_string(getpid()) + ".pem");
    // The stream is a temporary, closed at the end of this statement, so the whole key is on disk
    // before SigningKey opens it.
    std::ofstream(file) << GenerateKeyPair().privatePem;
    state_->key = std::make_unique<SigningKey>(file);
    std::filesystem::remove(file);
}

TestKey::~TestKey() = default;

PublisherKey TestKey::Public() const {
    return state_->key->Public();
}

std::vector<std::uint8_t> TestKey::SignDigest(const Sha256Digest& digest) const {
    return state_->key->Sign(digest);
}

} // namespace signaturetest
