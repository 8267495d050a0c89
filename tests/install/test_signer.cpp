/*
 * Signs an archive held in memory: PackageSigning learns from the tail how many leading bytes to
 * keep, hashes just those, and its ending replaces the rest.
 */
#include "tests/install/test_signer.h"

namespace signaturetest {

std::string SignArchive(const std::string& archive, std::string_view name, const TestKey& key) {
    const std::size_t tail = std::min(archive.size(), kSigningTailSize);
    PackageSigning signing(name, std::string_view(archive).substr(archive.size() - tail), archive.size());
    signing.Update(archive.data(), signing.KeptSize());
    const std::string ending = signing.Ending(key.SignDigest(signing.Digest()));
    return archive.substr(0, signing.KeptSize()) + ending;
}

} // namespace signaturetest
