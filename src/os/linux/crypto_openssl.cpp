#include <openssl/evp.h>

#include <cstdlib>

#include "os/crypto.h"

namespace zoravin::crypto {
namespace {

// A failing digest provider means a broken system: there is no sensible way on.
void check(int ok) {
    if (ok != 1) std::abort();
}

// Fetched once: the implicit lookup behind EVP_sha256() costs more than hashing a short message.
const EVP_MD* sha256_md() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    if (md == nullptr) std::abort();
    return md;
}

struct MdContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    MdContext() {
        if (ctx == nullptr) std::abort();
    }
    ~MdContext() { EVP_MD_CTX_free(ctx); }
    MdContext(const MdContext&) = delete;
    MdContext& operator=(const MdContext&) = delete;
};

// One working context per thread, reset for each digest instead of allocated anew.
EVP_MD_CTX* scratch() {
    thread_local MdContext context;
    return context.ctx;
}

void update(EVP_MD_CTX* ctx, std::span<const std::uint8_t> data) {
    check(EVP_DigestUpdate(ctx, data.data(), data.size()));
}

Digest finish(EVP_MD_CTX* ctx) {
    Digest out{};
    unsigned int len = 0;
    check(EVP_DigestFinal_ex(ctx, out.data(), &len));
    return out;
}

}  // namespace

Digest sha256(std::span<const std::uint8_t> data) {
    EVP_MD_CTX* ctx = scratch();
    check(EVP_DigestInit_ex2(ctx, sha256_md(), nullptr));
    update(ctx, data);
    return finish(ctx);
}

// The two contexts hold SHA-256 already fed with the key's inner and outer padded blocks.
struct HmacSha256::State {
    MdContext inner;
    MdContext outer;
};

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
    constexpr std::size_t BLOCK = 64;
    std::array<std::uint8_t, BLOCK> block{};
    if (key.size() > BLOCK) {
        Digest hashed = sha256(key);
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, BLOCK> pad{};
    for (auto [ctx, mask] : {std::pair{state_->inner.ctx, 0x36}, std::pair{state_->outer.ctx, 0x5c}}) {
        for (std::size_t i = 0; i < BLOCK; ++i) pad[i] = static_cast<std::uint8_t>(block[i] ^ mask);
        check(EVP_DigestInit_ex2(ctx, sha256_md(), nullptr));
        update(ctx, pad);
    }
}

HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

Digest HmacSha256::sign(std::initializer_list<std::span<const std::uint8_t>> parts) const {
    EVP_MD_CTX* ctx = scratch();
    check(EVP_MD_CTX_copy_ex(ctx, state_->inner.ctx));
    for (auto part : parts) update(ctx, part);
    const Digest inner = finish(ctx);
    check(EVP_MD_CTX_copy_ex(ctx, state_->outer.ctx));
    update(ctx, inner);
    return finish(ctx);
}

struct Sha256Stream::State {
    MdContext context;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    check(EVP_DigestInit_ex2(state_->context.ctx, sha256_md(), nullptr));
}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> data) { crypto::update(state_->context.ctx, data); }

Digest Sha256Stream::finish() { return crypto::finish(state_->context.ctx); }

}  // namespace zoravin::crypto
