// An Os that records every query of the key state (one entry per query, holding the keys it
// asked for), for tests of how often the key threads ask.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/forwarding_os.h"

namespace zoravin::fakes {

class KeyQueryCountingOs : public ForwardingOs {
public:
    using ForwardingOs::ForwardingOs;
    bool key_down(int vk) override {
        queries.push_back({static_cast<std::uint8_t>(vk)});
        return ForwardingOs::key_down(vk);
    }
    std::uint32_t keys_down(std::span<const std::uint8_t> vks) override {
        queries.emplace_back(vks.begin(), vks.end());
        return ForwardingOs::keys_down(vks);
    }
    std::vector<std::vector<std::uint8_t>> queries;
};

}  // namespace zoravin::fakes
