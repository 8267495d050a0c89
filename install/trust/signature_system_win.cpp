/*
 * Hashes data, checks a P-256 signature and reads a file in blocks, using CNG and the Win32 file
 * calls. A hash needs a provider, memory and a hash handle, which State keeps together from the
 * constructor through the Update calls to Finish. VerifyP256 opens a provider and imports the key
 * anew on each call, sharing nothing with the hash. Unexpected statuses become exceptions through
 * Fail; only the one status for a mismatch turns into false.
 */
#include "install/trust/signature_system.h"

#include "base/system_error.h"
#include "base/text.h"
#include "base/win32_owners.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace signature {

namespace {

// BCryptVerifySignature's answer for a signature that does not match (ntstatus.h, not included by windows.h).
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
// CNG takes byte counts as ULONG.
constexpr std::size_t kMaxHashPiece = 0x40000000;

// The status is printed as eight hex digits, the form in which NTSTATUS codes are listed:
// 0xC000A000 stays readable instead of showing as a negative number.
[[noreturn]] void Fail(const char* what, NTSTATUS status) {
    char text[160];
    std::snprintf(text, sizeof text, "Signature check: %s failed (code 0x%08lX)", what,
                  static_cast<unsigned long>(status));
    throw EPackageSignatureError(text);
}

struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct KeyDestroyer {
    void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
struct HashDestroyer {
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;
using Key = std::unique_ptr<void, KeyDestroyer>;
using Hash = std::unique_ptr<void, HashDestroyer>;

// The pseudo-handles of Windows 10 are missing from mingw's headers and older systems: open the provider.
Algorithm OpenAlgorithm(LPCWSTR id) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, id, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
    return Algorithm(algorithm);
}

} // namespace

// The order of the members matters: they are destroyed in reverse, so the hash goes before the
// memory it lives in and before its provider.
struct Sha256::State {
    Algorithm algorithm;
    std::vector<UCHAR> object; // the hash object's memory: Windows before 7 wants the caller to provide it
    Hash hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    DWORD objectSize = 0;
    ULONG got = 0;
    // The size of the hash object depends on the provider, so it is asked for before the memory is
    // allocated.
    NTSTATUS status = BCryptGetProperty(state_->algorithm.get(), BCRYPT_OBJECT_LENGTH,
                                        reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize, &got, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptGetProperty", status);
    state_->object.resize(objectSize);
    BCRYPT_HASH_HANDLE hash = nullptr;
    status =
        BCryptCreateHash(state_->algorithm.get(), &hash, state_->object.data(), objectSize, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptCreateHash", status);
    state_->hash.reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // The minimum is taken in size_t, before the narrowing to ULONG, so no high bits are lost:
        // 0x90000000 bytes go as 0x40000000, 0x40000000 and 0x10000000. A size of 0 makes no call.
        const ULONG piece = static_cast<ULONG>(std::min(size, kMaxHashPiece));
        const NTSTATUS status = BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(data), piece, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
        data += piece;
        size -= piece;
    }
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest;
    // CNG wants the output size to equal the hash length exactly, and the handle takes no more
    // data afterwards.
    const NTSTATUS status = BCryptFinishHash(state_->hash.get(), digest.data(), digest.size(), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
    return digest;
}

bool VerifyP256(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& raw) {
    const Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    // BCRYPT_ECCKEY_BLOB: the magic and the coordinate size, then X and Y.
    const BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kScalarSize};
    std::vector<UCHAR> blob(sizeof header + key.size());
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.data(), key.size());
    BCRYPT_KEY_HANDLE imported = nullptr;
    NTSTATUS status = BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                                          blob.data(), static_cast<ULONG>(blob.size()), 0);
    if (!BCRYPT_SUCCESS(status)) Fail("importing the publisher's key", status);
    // Declared after `algorithm`, so the key is destroyed before its provider is closed.
    const Key publicKey(imported);
    // CNG takes r||s directly, without DER; ECDSA has no padding, hence the null padding
    // information.
    status = BCryptVerifySignature(publicKey.get(), nullptr, const_cast<PUCHAR>(digest.data()), digest.size(),
                                   const_cast<PUCHAR>(raw.data()), raw.size(), 0);
    // This must come before the general test: the status is an error code too, and a mere mismatch
    // would otherwise raise.
    if (status == kStatusInvalidSignature) return false;
    if (!BCRYPT_SUCCESS(status)) Fail("BCryptVerifySignature", status);
    return true;
}

void ReadFileInBlocks(const std::filesystem::path& path,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& block) {
    // The error code comes in as an argument, so it is read before building the message can change
    // the thread's last error.
    const auto fail = [&](DWORD error) {
        throw EPackageSignatureError("Cannot read the package \"" + Utf8(path) +
                                     "\": " + SystemErrorText(static_cast<int>(error)));
    };
    // Sharing for reading only keeps others from opening the file for writing or deleting while it
    // is read; the open fails if someone already has it open for writing.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) fail(GetLastError());
    std::vector<std::uint8_t> buffer(kReadBlockSize);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr))
            fail(GetLastError());
        // At the end of a file ReadFile succeeds with zero bytes.
        if (read == 0) return;
        block(buffer.data(), read);
    }
}

} // namespace signature
