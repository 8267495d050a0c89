/*
 * Signs an archive in memory: the part that is kept is hashed, the key signs the digest, and the
 * ending made from that signature is appended.
 */
#include "tests/install/trust/test_signer.h"

namespace signaturetest {

std::string SignArchive(const std::string& archive, const SignedFor& signedFor, const TestKey& key) {
    // An archive shorter than the tail is passed whole.
    const std::size_t tail = std::min(archive.size(), kSigningTailSize);
    PackageSigning signing(signedFor.name, signedFor.release,
                           std::string_view(archive).substr(archive.size() - tail), archive.size(),
                           signedFor.product);
    signing.Update(archive.data(), signing.KeptSize());
    const std::string ending = signing.Ending(key.SignDigest(signing.Digest()));
    return archive.substr(0, signing.KeptSize()) + ending;
}

} // namespace signaturetest
