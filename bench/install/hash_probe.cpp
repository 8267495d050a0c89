// hash_probe FILE: what the system itself needs to hash a package. A plain loop, none of the installer's
// code: FILE read in 1 MiB pieces, each given to the system's SHA-256 (CNG, as the installer uses).
// Prints "bytes=N seconds=S", S from the file's open to the digest. Exit code 0, or 1 on any failure.
#include <windows.h>

#include <bcrypt.h>

#include <chrono>
#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hash_probe FILE\n", stderr);
        return 2;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return 1;
    std::vector<unsigned char> buffer(1 << 20);
    long long total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return 1;
        if (got == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, buffer.data(), got, 0))) return 1;
        total += got;
    }
    unsigned char digest[32];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0))) return 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    BCryptDestroyHash(hash);
    CloseHandle(file);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    std::printf("bytes=%lld seconds=%.3f\n", total, elapsed.count());
    return 0;
}
