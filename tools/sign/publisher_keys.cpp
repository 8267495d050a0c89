/*
 * Makes, reads and uses P-256 key pairs through libcrypto. Both ways of loading a key pass through
 * ReadKey, which settles type and curve first, so PointOf and WithLowS can take P-256 sizes and
 * the P-256 order for granted. A signature runs from the digest through OpenSSL's DER output to
 * WithLowS before a caller sees it. Failures leave as EPackageSignatureError, and the owning
 * pointers free the OpenSSL objects on that path too.
 */
#include "tools/sign/publisher_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstdio>

namespace {

// The curve's name as OpenSSL reports it for P-256.
constexpr const char* kCurveName = "prime256v1";

// OpenSSL's own reason for the last failure, when it has one.
std::string OpenSslReason() {
    // Takes the oldest queued error and drops the rest, so that a later failure does not report a
    // leftover of this one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(" (") + text + ")";
}

[[noreturn]] void Fail(const std::string& what) {
    throw EPackageSignatureError(what + OpenSslReason());
}

// One deleter for several OpenSSL types: the pointer's type picks the overload.
struct Freer {
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(BIGNUM* number) const { BN_free(number); }
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
template <class T> using Owned = std::unique_ptr<T, Freer>;
using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

// The data belongs to the BIO and has no terminating zero, so it is copied by its size while the
// BIO still lives.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Reads the PEM file with `read`; refuses a key that is not on P-256.
Key ReadKey(const std::filesystem::path& pem, EVP_PKEY* (*read)(BIO*, EVP_PKEY**, pem_password_cb*, void*),
            const char* kind) {
    const Owned<BIO> file(BIO_new_file(pem.c_str(), "r"));
    if (!file) Fail("Cannot read the key \"" + pem.string() + "\"");
    Key key(read(file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) Fail("\"" + pem.string() + "\" holds no " + kind + " key in PEM");
    char curve[64] = {};
    // The type is tested first, so only an EC key is asked for its group name.
    if (!EVP_PKEY_is_a(key.get(), "EC") ||
        !EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve,
                                        nullptr) ||
        std::string(curve) != kCurveName)
        throw EPackageSignatureError("\"" + pem.string() + "\" is not a P-256 key");
    return key;
}

// X then Y, big-endian, each padded with leading zeros to half the array: a coordinate of 31
// significant bytes in a 32-byte half gets one zero byte in front, so Y starts at the same place
// for every key.
PublisherKey PointOf(const EVP_PKEY* key) {
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    const bool got = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) &&
                     EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y);
    // Owned before `got` is looked at, so that X is freed even when reading Y failed.
    const Owned<BIGNUM> ownedX(x), ownedY(y);
    PublisherKey point;
    const int half = static_cast<int>(point.size() / 2);
    if (!got || BN_bn2binpad(x, point.data(), half) != half ||
        BN_bn2binpad(y, point.data() + half, half) != half)
        Fail("Cannot read the key's point");
    return point;
}

// The signature in its low-s form: (r, n - s) in place of (r, s) when s is above n / 2, which verifies just
// the same (the installer takes the low form only; see signature::IsLowS).
std::vector<std::uint8_t> WithLowS(const std::vector<std::uint8_t>& der) {
    // d2i_ECDSA_SIG moves the pointer it is given past what it read, hence a separate variable.
    const unsigned char* at = der.data();
    const Owned<ECDSA_SIG> signature(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size())));
    const Owned<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!signature || !group) Fail("Cannot read the signature");
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(signature.get());
    const Owned<BIGNUM> half(BN_new());
    if (!half || !BN_rshift1(half.get(), order)) Fail("Cannot halve the curve's order");
    // The order n is odd and the shift rounds down. With n = 13 the half is 6: s = 6 stays and the
    // input is returned as it came, while s = 7 becomes 13 - 7 = 6.
    if (BN_cmp(s, half.get()) <= 0) return der;
    // ECDSA_SIG_set0 frees the signature's old r and s, so r goes in as a copy, and `s` must not
    // be used after that call.
    Owned<BIGNUM> r(BN_dup(ECDSA_SIG_get0_r(signature.get())));
    Owned<BIGNUM> low(BN_new());
    if (!r || !low || !BN_sub(low.get(), order, s) || !ECDSA_SIG_set0(signature.get(), r.get(), low.get()))
        Fail("Cannot turn the signature to its low-s form");
    // Released only after success, since a failed ECDSA_SIG_set0 takes nothing over.
    r.release(); // the signature owns both numbers now
    low.release();
    // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself; it is copied and then freed
    // with OPENSSL_free.
    unsigned char* encoded = nullptr;
    const int size = i2d_ECDSA_SIG(signature.get(), &encoded);
    if (size <= 0) Fail("Cannot write the signature");
    std::vector<std::uint8_t> lowDer(encoded, encoded + size);
    OPENSSL_free(encoded);
    return lowDer;
}

} // namespace

// No cipher is passed, so the private PEM comes back unencrypted.
KeyPairPem GenerateKeyPair() {
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key) Fail("Cannot make a P-256 key pair");
    const Owned<BIO> privatePem(BIO_new(BIO_s_mem()));
    const Owned<BIO> publicPem(BIO_new(BIO_s_mem()));
    if (!privatePem || !publicPem ||
        !PEM_write_bio_PrivateKey(privatePem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_PUBKEY(publicPem.get(), key.get()))
        Fail("Cannot write the key pair as PEM");
    return {BioText(privatePem.get()), BioText(publicPem.get())};
}

SigningKey::SigningKey(const std::filesystem::path& pem)
    : key_(ReadKey(pem, PEM_read_bio_PrivateKey, "private")) {}

SigningKey::~SigningKey() = default;

// The digest is signed as it is: naming SHA-256 tells OpenSSL what the bytes are and does not hash
// them again. The first EVP_PKEY_sign call, without a buffer, only gives the largest size.
std::vector<std::uint8_t> SigningKey::Sign(const Sha256Digest& digest) const {
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    std::size_t size = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &size, digest.data(), digest.size()) != 1)
        Fail("Cannot sign");
    std::vector<std::uint8_t> der(size);
    if (EVP_PKEY_sign(context.get(), der.data(), &size, digest.data(), digest.size()) != 1)
        Fail("Cannot sign");
    // DER integers vary in length, so the signature may be shorter than that upper bound.
    der.resize(size);
    return WithLowS(der);
}

PublisherKey SigningKey::Public() const {
    return PointOf(key_.get());
}

// The temporary key lives until the whole expression ends, and the point is returned by value, so
// nothing refers to the freed key.
PublisherKey ReadPublicKey(const std::filesystem::path& pem) {
    return PointOf(ReadKey(pem, PEM_read_bio_PUBKEY, "public").get());
}
