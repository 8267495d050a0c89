/*
 * Backs the test key with the signing tool's own key class, which loads a newly generated private
 * key from a file in a temporary folder.
 */
#include "tests/install/trust/test_signer.h"

#include "tests/support/temporary_folder.h"
#include "tools/sign/publisher_keys.h"

#include <filesystem>
#include <fstream>

namespace signaturetest {

// The publisher's tool's own key handling, over a key file of this run.
struct TestKey::State {
    std::unique_ptr<SigningKey> key;
};

TestKey::TestKey() : state_(std::make_unique<State>()) {
    const testsupport::TemporaryFolder folder("valdera-test-key");
    const std::filesystem::path file = folder.Path() / "publisher.pem";
    // The stream is a temporary, flushed and closed when this statement ends, so the file is
    // complete before SigningKey gets its path.
    std::ofstream(file) << GenerateKeyPair().privatePem;
    state_->key = std::make_unique<SigningKey>(file);
}

TestKey::~TestKey() = default;

PublisherKey TestKey::Public() const {
    return state_->key->Public();
}

std::vector<std::uint8_t> TestKey::SignDigest(const Sha256Digest& digest) const {
    return state_->key->Sign(digest);
}

} // namespace signaturetest
