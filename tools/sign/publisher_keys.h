// The publisher's keys as the publisher's tool handles them, with OpenSSL's libcrypto: standard PEM files
// (private: PKCS#8 or SEC 1, encrypted ones ask for their pass phrase; public: SubjectPublicKeyInfo), so
// that keys made or kept elsewhere serve as well.
#pragma once

#include "install/trust/package_signature.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

// A new P-256 key pair: the private key as PKCS#8 PEM and the public key as SubjectPublicKeyInfo PEM.
struct KeyPairPem {
    std::string privatePem;
    std::string publicPem;
};
KeyPairPem GenerateKeyPair();

// A private P-256 key read from a PEM file. Raises EPackageSignatureError when the file cannot be read or
// holds no private P-256 key.
class SigningKey {
public:
    explicit SigningKey(const std::filesystem::path& pem);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The DER ECDSA signature of a SHA-256 digest, with s in its low form.
    std::vector<std::uint8_t> Sign(const Sha256Digest& digest) const;
    PublisherKey Public() const;

private:
    std::unique_ptr<evp_pkey_st, void (*)(evp_pkey_st*)> key_;
};

// A public P-256 key read from a PEM file. Raises EPackageSignatureError as above.
PublisherKey ReadPublicKey(const std::filesystem::path& pem);
