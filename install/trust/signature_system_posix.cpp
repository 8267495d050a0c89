/*
 * Hashes data, checks a P-256 signature and reads a file in blocks, using OpenSSL's EVP interface
 * and POSIX calls. One EVP_MD_CTX carries a hash from the constructor through any number of Update
 * calls to Finish, which ends it. VerifyP256 shares no state with that: it builds a key object on
 * each call and checks a digest computed beforehand. Failures of OpenSSL or of the file leave as
 * exceptions, while a signature that does not match is a plain false.
 */
#include "install/trust/signature_system.h"

#include "base/system_error.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace signature {

namespace {

// The point as OpenSSL takes it: SEC 1 section 2.3.3, 0x04 then X and Y.
constexpr std::uint8_t kUncompressedPoint = 0x04;

[[noreturn]] void Fail(const char* what) {
    throw EPackageSignatureError(std::string("Signature check: ") + what + " failed");
}

// One overload per OpenSSL type lets Owned pick the matching free function, so a throw from Fail
// releases whatever was already made.
struct Freer {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
    void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
    void operator()(OSSL_PARAM* parameters) const { OSSL_PARAM_free(parameters); }
};
template <class T> using Owned = std::unique_ptr<T, Freer>;

Owned<EVP_PKEY> ImportKey(const PublisherKey& key) {
    std::array<std::uint8_t, 1 + std::tuple_size_v<PublisherKey>> point;
    point[0] = kUncompressedPoint;
    std::copy(key.begin(), key.end(), point.begin() + 1);
    const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    // The builder keeps only a reference to the pushed bytes, so `point` must stay alive and
    // unchanged until OSSL_PARAM_BLD_to_param has copied them.
    if (!builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        Fail("describing the publisher's key");
    const Owned<OSSL_PARAM> parameters(OSSL_PARAM_BLD_to_param(builder.get()));
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* imported = nullptr;
    // Refuses a point that is not on the curve.
    if (!parameters || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &imported, EVP_PKEY_PUBLIC_KEY, parameters.get()) != 1)
        Fail("importing the publisher's key");
    return Owned<EVP_PKEY>(imported);
}

} // namespace

struct Sha256::State {
    Owned<EVP_MD_CTX> context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context.reset(EVP_MD_CTX_new());
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
        Fail("starting SHA-256");
}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1) Fail("SHA-256");
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest;
    // The length is not asked for because a SHA-256 digest always has 32 bytes.
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), nullptr) != 1) Fail("finishing SHA-256");
    return digest;
}

bool VerifyP256(const PublisherKey& key, const Sha256Digest& digest, const RawSignature& raw) {
    const Owned<EVP_PKEY> publicKey = ImportKey(key);
    const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
    // Naming SHA-256 here only says which hash made `digest`; EVP_PKEY_verify takes the digest as
    // it is and does not hash it again.
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1)
        Fail("starting the verification");
    const std::vector<std::uint8_t> der = DerFromRaw(raw);
    const int result = EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.data(), digest.size());
    // 1 is a match and 0 a mismatch; a negative result means the check itself could not be done.
    if (result < 0) Fail("EVP_PKEY_verify");
    return result == 1;
}

void ReadFileInBlocks(const std::filesystem::path& path,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& block) {
    const auto fail = [&] {
        throw EPackageSignatureError("Cannot read the package \"" + path.string() +
                                     "\": " + SystemErrorText(errno));
    };
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) fail();
    // Closes the descriptor on every way out, including an exception thrown by `block`.
    struct Closer {
        int file;
        ~Closer() { close(file); }
    } closer{file};
    std::vector<std::uint8_t> buffer(kReadBlockSize);
    for (;;) {
        const ssize_t got = read(file, buffer.data(), buffer.size());
        // A signal arrived before any byte was read, so repeating the call loses nothing.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail();
        if (got == 0) return;
        // A read may return less than the buffer holds, so only `got` bytes count; the next turn
        // overwrites them, so `block` must use them before it returns.
        block(buffer.data(), static_cast<std::size_t>(got));
    }
}

} // namespace signature
