// Reading the encode command's payload: an object or an array, with the reader's own texts.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "skin_code/skin_code.h"

namespace zoravin::skin_code {
namespace {

using Json = nlohmann::json;

constexpr const char* PAYLOAD_TYPE = "struct SkinCodePayload";
constexpr const char* PALETTE_TYPE = "struct SkinCodePalette";
constexpr std::size_t PAYLOAD_FIELDS = 5;
constexpr std::array<std::string_view, PAYLOAD_FIELDS> PAYLOAD_KEYS = {"species", "female", "pattern", "variation",
                                                                       "palette"};

// One value the reader kept: its type, a scalar's value, a sequence's length. `discarded` stands
// for absent.
struct Slot {
    Json::value_t type = Json::value_t::discarded;
    bool flag = false;
    std::int64_t integer = 0;
    std::uint64_t natural = 0;
    double real = 0;
    std::string text;
    std::size_t length = 0;

    bool absent() const { return type == Json::value_t::discarded; }
};

// The value as the messages quote it; only error paths come here.
std::string describe(const Slot& value) {
    switch (value.type) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean `" + Json(value.flag).dump() + "`";
        case Json::value_t::number_integer: return "integer `" + Json(value.integer).dump() + "`";
        case Json::value_t::number_unsigned: return "integer `" + Json(value.natural).dump() + "`";
        case Json::value_t::number_float: return "floating point `" + Json(value.real).dump() + "`";
        case Json::value_t::string: return "string " + Json(value.text).dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Slot& value, std::string_view expected) {
    return make_error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t length, std::string_view type, std::size_t wanted) {
    return make_error("invalid length " + std::to_string(length) + ", expected " + std::string(type) + " with " +
                      std::to_string(wanted) + " elements");
}

Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Result<std::string> read_string(Slot& value) {
    if (value.type != Json::value_t::string) return invalid_type(value, "a string");
    return std::move(value.text);
}

Result<bool> read_bool(const Slot& value) {
    if (value.type != Json::value_t::boolean) return invalid_type(value, "a boolean");
    return value.flag;
}

Result<std::uint8_t> read_u8(const Slot& value) {
    if (value.type == Json::value_t::number_unsigned) {
        if (value.natural <= 255) return static_cast<std::uint8_t>(value.natural);
    } else if (value.type != Json::value_t::number_integer) {
        // Only negative integers arrive as signed.
        return invalid_type(value, "u8");
    }
    return make_error("invalid value: " + describe(value) + ", expected u8");
}

template <std::size_t N>
std::ptrdiff_t index_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? -1 : it - keys.begin();
}

// Reads the argument text in one pass, straight into the slots of the payload's fields and
// colours, without building a tree of the whole text. A key repeated in any object of the text
// is refused (a parsed tree would silently keep only the last one).
class PayloadReader {
public:
    PayloadReader() {
        frames_.reserve(8);
        keys_.reserve(24);
    }

    // The checks in the order a reader of the parsed text would make them.
    Result<SkinCodePayload> result() {
        if (parse_error_) return make_error(*parse_error_);
        if (duplicate_) return make_error("duplicate field `" + *duplicate_ + "`");
        if (top_.type != Json::value_t::object) return invalid_type(top_, "a map of arguments");
        if (payload_.absent()) return missing_field("payload");
        if (payload_.type == Json::value_t::array && payload_.length != PAYLOAD_FIELDS)
            return invalid_length(payload_.length, PAYLOAD_TYPE, PAYLOAD_FIELDS);
        if (payload_.type != Json::value_t::object && payload_.type != Json::value_t::array)
            return invalid_type(payload_, PAYLOAD_TYPE);
        for (std::size_t i = 0; i < PAYLOAD_FIELDS; ++i) {
            if (fields_[i].absent() && PAYLOAD_KEYS[i] != "variation") return missing_field(PAYLOAD_KEYS[i]);
        }
        SkinCodePayload payload;
        auto species = read_string(fields_[0]);
        if (!species) return make_error(species.error());
        payload.species = std::move(*species);
        auto female = read_bool(fields_[1]);
        if (!female) return make_error(female.error());
        payload.female = *female;
        auto pattern = read_u8(fields_[2]);
        if (!pattern) return make_error(pattern.error());
        payload.pattern = *pattern;
        // Absent and null both mean 0.
        if (!fields_[3].absent() && fields_[3].type != Json::value_t::null) {
            auto variation = read_u8(fields_[3]);
            if (!variation) return make_error(variation.error());
            payload.variation = *variation;
        }
        if (auto palette = read_palette(payload.palette); !palette) return make_error(palette.error());
        return payload;
    }

    // --- nlohmann's SAX interface
    bool null() {
        return scalar([](Slot&) {}, Json::value_t::null);
    }
    bool boolean(bool v) {
        return scalar([v](Slot& s) { s.flag = v; }, Json::value_t::boolean);
    }
    bool number_integer(std::int64_t v) {
        return scalar([v](Slot& s) { s.integer = v; }, Json::value_t::number_integer);
    }
    bool number_unsigned(std::uint64_t v) {
        return scalar([v](Slot& s) { s.natural = v; }, Json::value_t::number_unsigned);
    }
    bool number_float(double v, const std::string&) {
        return scalar([v](Slot& s) { s.real = v; }, Json::value_t::number_float);
    }
    bool string(std::string& v) {
        return scalar([&v](Slot& s) { s.text.assign(v); }, Json::value_t::string);
    }
    bool binary(Json::binary_t&) {
        return scalar([](Slot&) {}, Json::value_t::binary);
    }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool key(std::string& key) {
        Frame& frame = frames_.back();
        if (!duplicate_) {
            const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(frame.keys_begin);
            if (std::find(begin, keys_.end(), key) != keys_.end()) duplicate_ = key;
            else keys_.push_back(key);
        }
        frame.next = nullptr;
        frame.next_role = Role::Other;
        switch (frame.role) {
            case Role::Args:
                if (key == "payload") frame.next = &payload_, frame.next_role = Role::Payload;
                break;
            case Role::Payload:
                if (auto i = index_of(PAYLOAD_KEYS, key); i >= 0) field(frame, static_cast<std::size_t>(i));
                break;
            case Role::Palette:
                if (auto i = index_of(PALETTE_KEYS, key); i >= 0) frame.next = &colors_[static_cast<std::size_t>(i)];
                break;
            case Role::Other: break;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        parse_error_ = e.what();
        return false;
    }

private:
    enum class Role : std::uint8_t { Other, Args, Payload, Palette };
    struct Frame {
        Role role;
        bool object;
        std::size_t keys_begin;
        std::size_t count = 0;  // elements so far (sequences)
        Slot* slot;             // where this container's own length goes, if kept
        Slot* next = nullptr;   // the slot of the value that comes next
        Role next_role = Role::Other;
    };

    // Sets the target of field `i` of the payload.
    void field(Frame& frame, std::size_t i) {
        frame.next = &fields_[i];
        frame.next_role = PAYLOAD_KEYS[i] == "palette" ? Role::Palette : Role::Other;
    }

    // The slot of the value now arriving and the role it has if it is a container.
    std::pair<Slot*, Role> target() {
        if (frames_.empty()) return {&top_, Role::Args};
        Frame& frame = frames_.back();
        if (frame.object) return {frame.next, frame.next_role};
        const std::size_t i = frame.count;
        if (frame.role == Role::Payload && i < PAYLOAD_FIELDS) {
            field(frame, i);
            return {frame.next, frame.next_role};
        }
        if (frame.role == Role::Palette && i < COLOR_COUNT) return {&colors_[i], Role::Other};
        return {nullptr, Role::Other};
    }

    void counted() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
    }

    template <class Set>
    bool scalar(Set set, Json::value_t type) {
        if (Slot* slot = target().first) {
            slot->type = type;
            set(*slot);
        }
        counted();
        return true;
    }

    bool open(bool object) {
        auto [slot, role] = target();
        if (slot) slot->type = object ? Json::value_t::object : Json::value_t::array;
        frames_.push_back(Frame{slot ? role : Role::Other, object, keys_.size(), 0, slot});
        return true;
    }

    bool close() {
        const Frame& frame = frames_.back();
        if (frame.slot) frame.slot->length = frame.count;
        keys_.resize(frame.keys_begin);
        frames_.pop_back();
        counted();
        return true;
    }

    Status read_palette(SkinCodePalette& palette) {
        const Slot& value = fields_[4];
        if (value.type == Json::value_t::array && value.length != COLOR_COUNT)
            return invalid_length(value.length, PALETTE_TYPE, COLOR_COUNT);
        if (value.type != Json::value_t::object && value.type != Json::value_t::array)
            return invalid_type(value, PALETTE_TYPE);
        for (std::size_t i = 0; i < COLOR_COUNT; ++i) {
            if (colors_[i].absent()) return missing_field(PALETTE_KEYS[i]);
            auto color = read_string(colors_[i]);
            if (!color) return make_error(color.error());
            palette.colors[i] = std::move(*color);
        }
        return {};
    }

    Slot top_;
    Slot payload_;
    std::array<Slot, PAYLOAD_FIELDS> fields_;
    std::array<Slot, COLOR_COUNT> colors_;
    std::vector<Frame> frames_;
    std::vector<std::string> keys_;  // keys of the open objects, innermost last
    std::optional<std::string> parse_error_;
    std::optional<std::string> duplicate_;
};

// The argument text in the one shape the page writes: {"payload":{...}} with the payload's and
// the palette's keys each once, strings of printable ASCII without escapes, whole numbers up to
// 255, and JSON white space between tokens. Read by hand in one pass; anything else gives
// nothing, and the general reader answers (with its error texts) instead.
class PlainPayloadScanner {
public:
    explicit PlainPayloadScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    std::optional<SkinCodePayload> scan() {
        SkinCodePayload payload;
        std::string_view key;
        if (!token('{') || !string(key) || key != "payload" || !token(':') || !token('{')) return std::nullopt;
        unsigned seen = 0;
        do {
            if (!string(key) || !token(':')) return std::nullopt;
            const auto field = index_of(PAYLOAD_KEYS, key);
            if (field < 0 || (seen >> field & 1)) return std::nullopt;
            seen |= 1u << field;
            std::string_view text;
            bool ok = false;
            switch (field) {
                case 0:
                    ok = string(text);
                    payload.species.assign(text);
                    break;
                case 1: ok = boolean(payload.female); break;
                case 2: ok = small_number(payload.pattern); break;
                case 3: ok = literal("null") || small_number(payload.variation); break;
                default: ok = palette(payload.palette); break;
            }
            if (!ok) return std::nullopt;
        } while (token(','));
        // Every field but the variation is required.
        if ((seen | 1u << 3) != (1u << PAYLOAD_FIELDS) - 1 || !token('}') || !token('}')) return std::nullopt;
        space();
        if (at_ != end_) return std::nullopt;
        return payload;
    }

private:
    void space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    // The character `c` after optional white space.
    bool token(char c) {
        space();
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    bool literal(std::string_view word) {
        space();
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    bool boolean(bool& out) {
        if (literal("true")) return out = true, true;
        if (literal("false")) return out = false, true;
        return false;
    }

    // A string of printable ASCII without escapes; the view points into the text.
    bool string(std::string_view& out) {
        if (!token('"')) return false;
        const char* begin = at_;
        while (at_ != end_ && *at_ != '"') {
            const auto c = static_cast<unsigned char>(*at_);
            if (c < 0x20 || c >= 0x7F || c == '\\') return false;
            ++at_;
        }
        if (at_ == end_) return false;
        out = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
        ++at_;
        return true;
    }

    // 0 to 255 without leading zeros; a fraction or exponent is left for the general reader.
    bool small_number(std::uint8_t& out) {
        space();
        unsigned value = 0;
        const char* begin = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9' && at_ - begin < 4)
            value = value * 10 + unsigned(*at_++ - '0');
        const auto digits = at_ - begin;
        if (digits == 0 || digits > 3 || (digits > 1 && *begin == '0') || value > 255) return false;
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    bool palette(SkinCodePalette& palette) {
        if (!token('{')) return false;
        unsigned seen = 0;
        do {
            std::string_view key, color;
            if (!string(key) || !token(':') || !string(color)) return false;
            const auto i = index_of(PALETTE_KEYS, key);
            if (i < 0 || (seen >> i & 1)) return false;
            seen |= 1u << i;
            palette.colors[static_cast<std::size_t>(i)].assign(color);
        } while (token(','));
        return seen == (1u << COLOR_COUNT) - 1 && token('}');
    }

    const char* at_;
    const char* end_;
};

}  // namespace

std::optional<SkinCodePayload> read_plain_payload(std::string_view raw_args) {
    return PlainPayloadScanner(raw_args).scan();
}

Result<SkinCodePayload> read_payload_any_shape(std::string_view raw_args) {
    PayloadReader reader;
    Json::sax_parse(raw_args, &reader);
    return reader.result();
}

Result<SkinCodePayload> read_payload_argument(std::string_view raw_args) {
    if (auto payload = read_plain_payload(raw_args)) return std::move(*payload);
    return read_payload_any_shape(raw_args);
}

}  // namespace zoravin::skin_code
