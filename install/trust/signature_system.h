// What the signature check needs from the system, one implementation per system: CNG on Windows
// (signature_system_win.cpp), OpenSSL's libcrypto elsewhere (signature_system_posix.cpp).
#pragma once

#include "install/trust/package_signature.h"
#include "install/trust/signature_format.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace signature {

// Large reads keep the hashing of a few hundred megabytes close to the disk's speed.
constexpr std::size_t kReadBlockSize = std::size_t{1} << 20;

class Sha256 {
public:
    Sha256(); // raises EPackageSignatureError when the system has no SHA-256
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const std::uint8_t* data, std::size_t size);
    Sha256Digest Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether `raw` is the key's ECDSA P-256 signature of `digest`. Raises EPackageSignatureError when the
// system cannot tell (the key is not a point of the curve, the algorithm is missing).
bool VerifyP256(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& raw);

// Reads the whole file from its start, handing each block read to `block`. Raises EPackageSignatureError
// when the file cannot be opened or read.
void ReadFileInBlocks(const std::filesystem::path& path,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& block);

} // namespace signature
