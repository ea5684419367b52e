#include "core/gds/metadata.hpp"

#include <limits>
#include <string>
#include <type_traits>

#include "core/gds/metadata_patterns.hpp"
#include "core/gds/utf8_lossy.hpp"

namespace zarvo::gds {

template <class T>
std::optional<T> parse_metadata_integer(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '+') {
        ++i;
    } else if (std::is_signed_v<T> && i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == s.size()) return std::nullopt;
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    if constexpr (std::is_signed_v<T>) {
        auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (magnitude > (negative ? max + 1 : max)) return std::nullopt;
        // Two's-complement wrap gives the minimum exactly.
        return negative ? static_cast<T>(static_cast<int64_t>(0 - magnitude)) : static_cast<T>(magnitude);
    } else {
        if (magnitude > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(magnitude);
    }
}

template std::optional<int32_t> parse_metadata_integer<int32_t>(std::string_view);
template std::optional<int64_t> parse_metadata_integer<int64_t>(std::string_view);
template std::optional<uint64_t> parse_metadata_integer<uint64_t>(std::string_view);

namespace {

// A match's capture groups; groups[0] is the whole match.
template <int N>
struct Match {
    re2::StringPiece groups[N + 1];

    std::string_view group(int k) const { return {groups[k].data(), groups[k].size()}; }
    size_t start(std::string_view text) const { return static_cast<size_t>(groups[0].data() - text.data()); }
    size_t end(std::string_view text) const { return start(text) + groups[0].size(); }
};

template <int N>
bool search(const RE2& re, std::string_view text, size_t from, Match<N>& m) {
    return re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, m.groups, N + 1);
}

// Group 1 of the first match inside `entry`, or nothing.
std::optional<std::string_view> first_group(const RE2& re, std::string_view entry) {
    Match<1> m;
    if (!search(re, entry, 0, m)) return std::nullopt;
    return m.group(1);
}

// Calls `on_entry(entry)` for every non-overlapping header match, left to
// right; an entry runs from its header to the next NUL or the end of text.
template <class F>
void for_each_entry(const RE2& header, std::string_view text, F&& on_entry) {
    Match<1> m;
    size_t from = 0;
    while (from <= text.size() && search(header, text, from, m)) {
        size_t start = m.start(text);
        size_t nul = text.find('\0', start);
        on_entry(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        size_t end = m.end(text);
        from = end > start ? end : start + 1;
    }
}

std::vector<CellPort> ports_of(std::string_view text) {
    const MetadataPatterns& p = metadata_patterns();

    // Cross sections first, over the whole text, so a later definition still applies.
    netlist::OrderedMap<std::string, int64_t> widths;
    for_each_entry(p.cross_section_header, text, [&](std::string_view entry) {
        auto name = first_group(p.cross_section_header, entry);
        auto width_text = first_group(p.width, entry);
        if (!name || !width_text) return;
        auto width = parse_metadata_integer<int64_t>(*width_text);
        if (!width) return;
        widths.insert_or_assign(std::string(*name), *width);
    });

    std::vector<CellPort> ports;
    for_each_entry(p.port_header, text, [&](std::string_view entry) {
        auto name = first_group(p.name, entry);
        if (!name) return;
        CellPort port;
        port.name = std::string(*name);
        Match<3> t;
        if (search(p.trans, entry, 0, t)) {
            port.rotation = parse_metadata_integer<int32_t>(t.group(1)).value_or(0);
            port.x = parse_metadata_integer<int64_t>(t.group(2)).value_or(0);
            port.y = parse_metadata_integer<int64_t>(t.group(3)).value_or(0);
        }
        if (auto type = first_group(p.port_type, entry)) port.port_type = std::string(*type);
        if (auto xs = first_group(p.cross_section, entry)) {
            port.cross_section = std::string(*xs);
            if (auto w = widths.find(*port.cross_section); w != widths.end()) port.width = w->second;
        }
        ports.push_back(std::move(port));
    });
    return ports;
}

std::vector<CellPin> pins_of(std::string_view text) {
    const MetadataPatterns& p = metadata_patterns();
    std::vector<CellPin> pins;
    for_each_entry(p.pin_header, text, [&](std::string_view entry) {
        auto name = first_group(p.name, entry);
        if (!name) return;
        CellPin pin;
        pin.name = std::string(*name);
        if (auto type = first_group(p.pin_type, entry)) pin.pin_type = std::string(*type);
        if (auto list = first_group(p.pin_ports, entry)) {
            Match<1> m;
            size_t from = 0;
            while (from <= list->size() && search(p.pin_port_index, *list, from, m)) {
                if (auto index = parse_metadata_integer<uint64_t>(m.group(1))) pin.ports.push_back(*index);
                from = m.end(*list);
            }
        }
        pins.push_back(std::move(pin));
    });
    return pins;
}

// The text decoded lossily; valid text is used in place without a copy.
struct DecodedText {
    std::string storage;
    std::string_view text;

    explicit DecodedText(std::string_view bytes) {
        if (is_valid_utf8(bytes)) {
            text = bytes;
        } else {
            storage = decode_utf8_lossy(bytes);
            text = storage;
        }
    }
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;
};

}  // namespace

std::vector<CellPort> parse_ports(std::string_view text) {
    DecodedText decoded(text);
    return ports_of(decoded.text);
}

std::vector<CellPin> parse_pins(std::string_view text) {
    DecodedText decoded(text);
    return pins_of(decoded.text);
}

void read_context_info(const GdsStructure& context, CellPortMap& cell_ports, CellPinMap& cell_pins) {
    std::string text;
    for (const GdsElement& element : context.elements) {
        const auto* ref = std::get_if<GdsSref>(&element);
        if (!ref) continue;
        text.clear();
        for (const GdsProperty& property : ref->properties) {
            text += property.value;
            text += '\0';
        }
        DecodedText decoded(text);
        if (auto ports = ports_of(decoded.text); !ports.empty()) cell_ports.insert_or_assign(ref->sname, std::move(ports));
        if (auto pins = pins_of(decoded.text); !pins.empty()) cell_pins.insert_or_assign(ref->sname, std::move(pins));
    }
}

}  // namespace zarvo::gds
