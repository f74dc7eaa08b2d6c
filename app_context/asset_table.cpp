#include "app_context/asset_table.h"

#include <algorithm>

#if !defined(ZORAVIN_ASSETS_STORED)
#include <brotli/decode.h>
#endif

namespace zoravin::app_context {

#if !defined(ZORAVIN_ASSETS_STORED)
std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed, std::size_t size) {
    // One spare byte tells a longer stream from an exact fit.
    std::string out(size + 1, '\0');
    std::size_t decoded = out.size();
    const auto result =
        BrotliDecoderDecompress(packed.size(), packed.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
    out.resize(size);
    return out;
}
#endif

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
    auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == table_.entries.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (!entry || entry->offset > table_.blob_size || entry->compressed_size > table_.blob_size - entry->offset)
        return std::nullopt;
#if defined(ZORAVIN_ASSETS_STORED)
    if (entry->compressed_size != entry->size) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(table_.blob + entry->offset), entry->size);
#else
    return brotli_decompress({table_.blob + entry->offset, entry->compressed_size}, entry->size);
#endif
}

std::vector<std::string_view> EmbeddedAssets::keys() const {
    std::vector<std::string_view> out;
    out.reserve(table_.entries.size());
    for (const auto& e : table_.entries) out.push_back(e.key);
    return out;
}

std::vector<std::string> EmbeddedAssets::script_hashes(std::string_view page_key) const {
    std::vector<std::string> out(table_.global_hashes.begin(), table_.global_hashes.end());
    auto it = std::lower_bound(table_.page_ranges.begin(), table_.page_ranges.end(), page_key,
                               [](const PageHashRange& r, std::string_view k) { return r.page < k; });
    if (it != table_.page_ranges.end() && it->page == page_key && it->first <= table_.page_hashes.size() &&
        it->count <= table_.page_hashes.size() - it->first) {
        for (std::size_t i = 0; i < it->count; ++i) out.emplace_back(table_.page_hashes[it->first + i]);
    }
    return out;
}

}  // namespace zoravin::app_context
