// SHA-256 and HMAC-SHA-256 from the platform's library (OpenSSL on Linux, BCrypt on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zoravin::crypto {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);
Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A digest fed piece by piece (the update download hashes while it writes).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::span<const std::uint8_t> data);
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// HMAC-SHA-256 under one fixed key. The key's padded blocks are hashed once, so each message
// costs only its own compression rounds; `sign` may run on several threads at once.
class HmacSha256 {
public:
    explicit HmacSha256(std::span<const std::uint8_t> key);
    ~HmacSha256();
    HmacSha256(HmacSha256&&) noexcept;
    HmacSha256& operator=(HmacSha256&&) noexcept;
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    // The MAC of the concatenation of `parts`.
    Digest sign(std::initializer_list<std::span<const std::uint8_t>> parts) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal text of bytes (a digest, a colour).
std::string to_hex(std::span<const std::uint8_t> bytes);

// Equality in time independent of where the inputs differ.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace zoravin::crypto
