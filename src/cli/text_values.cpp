#include "cli/text_values.hpp"

#include <charconv>
#include <vector>

#include "app/simplify.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::cli {

namespace {

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::optional<int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The magnitude in 64 bits; leading zeros make the digit count no bound.
    uint64_t magnitude = 0;
    for (char c : text) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > 2147483648ULL) return std::nullopt;
    }
    if (negative) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    if (magnitude > 2147483647ULL) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

std::optional<std::pair<int32_t, int32_t>> parse_layer_pair(std::string_view text) {
    auto pieces = split(text, ',');
    if (pieces.size() != 2) return std::nullopt;
    auto first = parse_i32(netlist::trim_unicode_whitespace(pieces[0]));
    auto second = parse_i32(netlist::trim_unicode_whitespace(pieces[1]));
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

std::optional<shorts::LayerSpec> parse_short_layer(std::string_view text, std::string& warnings) {
    if (split(text, ',').size() != 2) {
        warnings += "Warning: Invalid layer format '";
        warnings += text;
        warnings += "', expected 'layer,datatype'\n";
        return std::nullopt;
    }
    // Two pieces that are not both integers are skipped without a word.
    auto pair = parse_layer_pair(text);
    if (!pair) return std::nullopt;
    return shorts::LayerSpec{pair->first, pair->second};
}

std::optional<shorts::LayerPair> parse_connected_layers(std::string_view text,
                                                        std::string& warnings) {
    auto pieces = split(text, ':');
    if (pieces.size() != 2) {
        warnings += "Warning: Invalid connected-layers format '";
        warnings += text;
        warnings += "', expected 'l1,d1:l2,d2'\n";
        return std::nullopt;
    }
    auto first = parse_layer_pair(pieces[0]);
    if (!first) return std::nullopt;
    auto second = parse_layer_pair(pieces[1]);
    if (!second) return std::nullopt;
    return shorts::LayerPair{{first->first, first->second}, {second->first, second->second}};
}

std::optional<extract::PortGroup> parse_port_group(std::string_view text, std::string& warnings) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    extract::PortGroup group;
    group.component = std::string(netlist::trim_unicode_whitespace(text.substr(0, colon)));
    for (std::string_view piece : split(text.substr(colon + 1), ',')) {
        group.ports.emplace_back(netlist::trim_unicode_whitespace(piece));
    }
    if (group.ports.size() < 2) {
        warnings += "Warning: Equivalent port group '";
        warnings += text;
        warnings += "' needs at least 2 ports\n";
        return std::nullopt;
    }
    return group;
}

std::optional<std::unordered_set<std::string>> parse_twoport_filter(std::string_view text) {
    if (app::means_all_two_ports(text)) return std::nullopt;
    std::unordered_set<std::string> names;
    for (std::string_view piece : split(text, ',')) names.emplace(netlist::trim_unicode_whitespace(piece));
    return names;
}

}  // namespace zarvo::cli
