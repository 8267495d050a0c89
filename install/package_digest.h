#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

// The package's digest could not be computed (file unreadable, hashing unavailable).
class EPackageDigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The package's SHA-256 digest differs from the pinned one.
class EPackageDigestMismatch : public EPackageDigestError {
public:
    using EPackageDigestError::EPackageDigestError;
};

// SHA-256 as 64 lowercase hex digits, computed by the system's CNG provider.
std::string Sha256Hex(std::string_view bytes);
// afterBlock, when set, runs after each block read (the program serves its window there: hashing a large
// package takes a while).
std::string FileSha256Hex(const std::wstring& path, const std::function<void()>& afterBlock = {});

// Raises EPackageDigestMismatch unless the file's SHA-256 equals expectedHex (lowercase hex), or
// EPackageDigestError when the file cannot be read. The file is left in place either way.
void CheckPackageDigest(const std::wstring& path, std::string_view expectedHex,
                        const std::function<void()>& afterBlock = {});
