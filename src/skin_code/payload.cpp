// Reading the encode command's payload: an object or an array, with the reader's own texts.
#include <algorithm>
#include <optional>

#include "skin_code/skin_code.h"

namespace zoravin::skin_code {
namespace {

using Json = nlohmann::json;

constexpr const char* kPayloadType = "struct SkinCodePayload";
constexpr const char* kPaletteType = "struct SkinCodePalette";
constexpr std::array<std::string_view, 5> kPayloadKeys = {"species", "female", "pattern", "variation",
                                                          "palette"};

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Json& value, std::string_view expected) {
    return make_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view type, std::size_t wanted) {
    return make_error("invalid length " + std::to_string(length) + ", expected " + std::string(type) +
                      " with " + std::to_string(wanted) + " elements");
}

Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& value) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n <= 255) return static_cast<std::uint8_t>(n);
    } else if (value.is_number_integer()) {
        // Negative: nlohmann stores non-negative integers as unsigned.
    } else {
        return invalid_type(value, "u8");
    }
    return make_error("invalid value: integer `" + value.dump() + "`, expected u8");
}

// Absent and null both mean 0.
Result<std::uint8_t> read_optional_u8(const Json* value) {
    if (value == nullptr || value->is_null()) return std::uint8_t{0};
    return read_u8(*value);
}

// The five payload fields, each null when absent from an object.
Result<SkinCodePayload> read_fields(const std::array<const Json*, 5>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == nullptr && kPayloadKeys[i] != "variation") return missing_field(kPayloadKeys[i]);
    }
    SkinCodePayload payload;
    auto species = read_string(*fields[0]);
    if (!species) return make_error(species.error());
    payload.species = std::move(*species);
    auto female = read_bool(*fields[1]);
    if (!female) return make_error(female.error());
    payload.female = *female;
    auto pattern = read_u8(*fields[2]);
    if (!pattern) return make_error(pattern.error());
    payload.pattern = *pattern;
    auto variation = read_optional_u8(fields[3]);
    if (!variation) return make_error(variation.error());
    payload.variation = *variation;
    auto palette = read_skin_code_palette(*fields[4]);
    if (!palette) return make_error(palette.error());
    payload.palette = std::move(*palette);
    return payload;
}

// Finds the first key that occurs twice in one object anywhere in the text. Objects here hold a
// handful of keys, so a list scanned in order beats a tree.
struct DuplicateKeyFinder {
    std::vector<std::vector<std::string>> open_objects;
    std::optional<std::string> duplicate;

    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Json::parse_event_t::key: {
                if (duplicate || open_objects.empty()) break;
                const auto& key = parsed.get_ref<const std::string&>();
                auto& seen = open_objects.back();
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = key;
                else seen.push_back(key);
                break;
            }
            default: break;
        }
        return true;
    }
};

}  // namespace

Result<SkinCodePalette> read_skin_code_palette(const Json& value) {
    SkinCodePalette palette;
    if (value.is_object()) {
        for (std::size_t i = 0; i < kColorCount; ++i) {
            auto it = value.find(kPaletteKeys[i]);
            if (it == value.end()) return missing_field(kPaletteKeys[i]);
            auto color = read_string(*it);
            if (!color) return make_error(color.error());
            palette.colors[i] = std::move(*color);
        }
        return palette;
    }
    if (value.is_array()) {
        if (value.size() != kColorCount) return invalid_length(value.size(), kPaletteType, kColorCount);
        for (std::size_t i = 0; i < kColorCount; ++i) {
            auto color = read_string(value[i]);
            if (!color) return make_error(color.error());
            palette.colors[i] = std::move(*color);
        }
        return palette;
    }
    return invalid_type(value, kPaletteType);
}

Result<SkinCodePayload> read_skin_code_payload(const Json& value) {
    std::array<const Json*, 5> fields{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto it = value.find(kPayloadKeys[i]);
            if (it != value.end()) fields[i] = &*it;
        }
        return read_fields(fields);
    }
    if (value.is_array()) {
        if (value.size() != fields.size()) return invalid_length(value.size(), kPayloadType, fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = &value[i];
        return read_fields(fields);
    }
    return invalid_type(value, kPayloadType);
}

Result<SkinCodePayload> read_payload_argument(std::string_view raw_args) {
    DuplicateKeyFinder finder;
    Json args;
    try {
        args = Json::parse(raw_args, std::ref(finder));
    } catch (const Json::exception& e) {
        return make_error(e.what());
    }
    if (finder.duplicate) return make_error("duplicate field `" + *finder.duplicate + "`");
    if (!args.is_object()) return invalid_type(args, "a map of arguments");
    auto it = args.find("payload");
    if (it == args.end()) return missing_field("payload");
    return read_skin_code_payload(*it);
}

}  // namespace zoravin::skin_code
