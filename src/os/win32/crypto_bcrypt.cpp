#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off: needs windows.h first
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "os/crypto.h"

namespace zoravin::crypto {

namespace {

// A failing digest provider means a broken system: there is no sensible way on.
void check(NTSTATUS status) {
    if (status < 0) std::abort();
}

// Providers are opened once and shared; BCrypt allows concurrent hashes on one provider.
BCRYPT_ALG_HANDLE provider(bool hmac) {
    static const BCRYPT_ALG_HANDLE plain = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        check(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
        return handle;
    }();
    static const BCRYPT_ALG_HANDLE keyed = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        check(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG));
        return handle;
    }();
    return hmac ? keyed : plain;
}

DWORD object_length(BCRYPT_ALG_HANDLE alg) {
    DWORD size = 0;
    ULONG got = 0;
    check(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof(size), &got, 0));
    return size;
}

class Hash {
public:
    Hash(bool hmac, std::span<const std::uint8_t> key) {
        BCRYPT_ALG_HANDLE alg = provider(hmac);
        object_.resize(object_length(alg));
        // An empty key still needs a valid pointer.
        static UCHAR no_key = 0;
        if (key.size() > ULONG_MAX) std::abort();
        PUCHAR secret = key.empty() ? &no_key : const_cast<PUCHAR>(key.data());
        check(BCryptCreateHash(alg, &handle_, object_.data(), static_cast<ULONG>(object_.size()),
                               hmac ? secret : nullptr, hmac ? static_cast<ULONG>(key.size()) : 0, 0));
    }
    // A copy of `other`'s state, including what it has hashed so far.
    struct Duplicate {};
    Hash(Duplicate, const Hash& other) : object_(other.object_.size()) {
        check(BCryptDuplicateHash(other.handle_, &handle_, object_.data(), static_cast<ULONG>(object_.size()), 0));
    }
    ~Hash() {
        if (handle_) BCryptDestroyHash(handle_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    void update(std::span<const std::uint8_t> data) {
        while (!data.empty()) {
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
            check(BCryptHashData(handle_, const_cast<PUCHAR>(data.data()), chunk, 0));
            data = data.subspan(chunk);
        }
    }
    Digest finish() {
        Digest out{};
        check(BCryptFinishHash(handle_, out.data(), static_cast<ULONG>(out.size()), 0));
        return out;
    }

private:
    std::vector<UCHAR> object_;
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

Digest sha256(std::span<const std::uint8_t> data) {
    Hash hash(false, {});
    hash.update(data);
    return hash.finish();
}

// The keyed hash holds the key's padded blocks; each message hashes on a duplicate of it.
struct HmacSha256::State {
    explicit State(std::span<const std::uint8_t> key) : keyed(true, key) {}
    Hash keyed;
};

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) : state_(std::make_unique<State>(key)) {}
HmacSha256::~HmacSha256() = default;
HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;

Digest HmacSha256::sign(std::initializer_list<std::span<const std::uint8_t>> parts) const {
    Hash hash(Hash::Duplicate{}, state_->keyed);
    for (auto part : parts) hash.update(part);
    return hash.finish();
}

struct Sha256Stream::State {
    Hash hash{false, {}};
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> data) { state_->hash.update(data); }

Digest Sha256Stream::finish() { return state_->hash.finish(); }

}  // namespace zoravin::crypto
