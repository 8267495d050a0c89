/*
 * Computes SHA-256 digests as lower-case hex through the Windows bcrypt API and checks a file
 * against an expected digest. Sha256 wraps one computation: construct it, call Add as often as
 * needed, then FinishHex once. FileSha256Hex feeds it a file block by block, Sha256Hex bytes
 * already in memory, and CheckPackageDigest compares the file's result. A failed system call
 * leaves through Fail as an exception; a mismatch has its own exception type.
 */
#include "install/package_digest.h"

#include "base/win32_owners.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Large reads keep the hashing of a few hundred megabytes close to the disk's speed.
constexpr DWORD kReadBlockSize = 1 << 20;
constexpr ULONG kSha256Size = 32;

[[noreturn]] void Fail(const char* what, unsigned long code) {
    char text[160];
    std::snprintf(text, sizeof text, "Package digest: %s failed (code 0x%08lX)", what, code);
    throw EPackageDigestError(text);
}

class Sha256 {
public:
    Sha256() {
        NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
        // Windows before 7 wants the caller to provide the hash object's memory.
        DWORD objectSize = 0;
        ULONG got = 0;
        status = BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize),
                                   sizeof objectSize, &got, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptGetProperty", status);
        // The hash object lives in this buffer until BCryptDestroyHash, so it must not be resized
        // or freed earlier. The destructor's body runs before the member is released.
        object_.resize(objectSize);
        status = BCryptCreateHash(algorithm_, &hash_, object_.data(), objectSize, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptCreateHash", status);
    }
    ~Sha256() {
        if (hash_ != nullptr) BCryptDestroyHash(hash_);
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const void* data, ULONG size) {
        const NTSTATUS status = BCryptHashData(hash_, static_cast<PUCHAR>(const_cast<void*>(data)), size, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptHashData", status);
    }

    // The hash takes no more data after this. Each byte gives two digits, high half first: 0xA7
    // becomes "a7", and 32 bytes become 64 characters.
    std::string FinishHex() {
        unsigned char digest[kSha256Size];
        const NTSTATUS status = BCryptFinishHash(hash_, digest, kSha256Size, 0);
        if (!BCRYPT_SUCCESS(status)) Fail("BCryptFinishHash", status);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (const unsigned char byte : digest) {
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        return hex;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    std::vector<UCHAR> object_;
};

} // namespace

std::string Sha256Hex(std::string_view bytes) {
    Sha256 hash;
    while (!bytes.empty()) {
        // Add takes a 32-bit size, so the length is capped before the cast. Empty input skips the
        // loop and gives the digest of zero bytes.
        const ULONG part = static_cast<ULONG>(std::min<size_t>(bytes.size(), kReadBlockSize));
        hash.Add(bytes.data(), part);
        bytes.remove_prefix(part);
    }
    return hash.FinishHex();
}

std::string FileSha256Hex(const std::wstring& path, const std::function<void()>& afterBlock) {
    // Sharing reads only keeps others from writing to or deleting the file while it is hashed; the
    // open fails if someone already has it open for writing.
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) Fail("opening the archive", GetLastError());
    Sha256 hash;
    std::vector<char> block(kReadBlockSize);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), block.data(), kReadBlockSize, &read, nullptr))
            Fail("reading the archive", GetLastError());
        // A successful read of zero bytes is the end of the file, so afterBlock does not run for
        // an empty one.
        if (read == 0) break;
        hash.Add(block.data(), read);
        if (afterBlock) afterBlock();
    }
    return hash.FinishHex();
}

void CheckPackageDigest(const std::wstring& path, std::string_view expectedHex,
                        const std::function<void()>& afterBlock) {
    const std::string actual = FileSha256Hex(path, afterBlock);
    // The texts must match exactly: the same digest in upper-case hex counts as a mismatch.
    if (actual != expectedHex) {
        throw EPackageDigestMismatch("The package's SHA-256 digest " + actual +
                                     " does not match the expected " + std::string(expectedHex));
    }
}
