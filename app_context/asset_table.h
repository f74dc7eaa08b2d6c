// The embedded web assets: a table sorted by key, built from the front end's build output when
// the executable is built. Values stay Brotli-compressed until a request needs them (the
// Windows build stores them as they are: it has no Brotli decoder).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace zoravin::app_context {

struct AssetEntry {
    std::string_view key;  // path from the site root, "/index.html"
    std::size_t offset;    // into the blob
    std::size_t compressed_size;
    std::size_t size;  // decompressed
};

// The hashes of one page's inline scripts: a range of the flat page-hash list.
struct PageHashRange {
    std::string_view page;
    std::size_t first;
    std::size_t count;
};

struct AssetTable {
    std::span<const AssetEntry> entries;  // sorted by key
    std::span<const std::string_view> global_hashes;
    std::span<const PageHashRange> page_ranges;  // sorted by page
    std::span<const std::string_view> page_hashes;
    const unsigned char* blob;
    std::size_t blob_size;
};

namespace generated {
extern const AssetTable TABLE;
extern const std::string_view SECURITY_POLICY;
}  // namespace generated

// Lookup by binary search over the static table; decompression per call.
class EmbeddedAssets final : public shell::AssetSource {
public:
    explicit EmbeddedAssets(const AssetTable& table) : table_(table) {}
    std::optional<std::string> get(std::string_view key) const override;
    std::vector<std::string_view> keys() const override;
    std::vector<std::string> script_hashes(std::string_view page_key) const override;
    const AssetEntry* find(std::string_view key) const;

private:
    const AssetTable& table_;
};

#if !defined(ZORAVIN_ASSETS_STORED)
// Brotli-decompresses exactly `size` bytes; nothing when the data is damaged or of another size.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> packed, std::size_t size);
#endif

}  // namespace zoravin::app_context
