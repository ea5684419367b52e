/*
 * Parses the structured texts of lvs options into layer specs, layer pairs, port groups and name
 * sets, or into a message saying what form was expected. The form-checking parsers build on split,
 * parse_i32 and parse_layer_pair, and gds_layer adds the GDS range check. parse_port_group also
 * backs equivalent_ports_value_problem, which keeps only the message.
 */
#include "cli/text_values.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/simplify.hpp"
#include "config/zarvo_config.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::cli {

namespace {

// Always yields at least one piece: "" gives one empty piece, and "a,,b," gives a, "", b and "".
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
    // A lone sign or empty text is no number; white space or any other character fails too.
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The magnitude in 64 bits; leading zeros make the digit count no bound.
    uint64_t magnitude = 0;
    for (char c : text) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // Stopping once past 2^31 keeps the 64-bit product from overflowing however many digits
        // follow. 2147483648 itself is kept for the negative side.
        if (magnitude > 2147483648ULL) return std::nullopt;
    }
    // "-2147483648" gives INT32_MIN, and "-0" gives 0.
    if (negative) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    if (magnitude > 2147483647ULL) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

std::optional<std::pair<int32_t, int32_t>> parse_layer_pair(std::string_view text) {
    auto pieces = split(text, ',');
    // Exactly one comma is allowed: "1,0,0" splits into three pieces and fails.
    if (pieces.size() != 2) return std::nullopt;
    auto first = parse_i32(netlist::trim_unicode_whitespace(pieces[0]));
    auto second = parse_i32(netlist::trim_unicode_whitespace(pieces[1]));
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
}

namespace {

constexpr std::string_view kLayerForm = "expected 'layer,datatype', two whole numbers from 0 to 65535, e.g. '1,0'";
constexpr std::string_view kPairForm =
    "expected 'layer1,datatype1:layer2,datatype2', whole numbers from 0 to 65535, e.g. '47,0:49,0'";

std::optional<shorts::LayerSpec> gds_layer(std::string_view text) {
    auto pair = parse_layer_pair(text);
    // Both numbers must also pass config's GDS range check, so "1,70000" fails here although it
    // parses.
    if (!pair || !config::is_gds_layer_number(pair->first) || !config::is_gds_layer_number(pair->second)) {
        return std::nullopt;
    }
    return shorts::LayerSpec{pair->first, pair->second};
}

}  // namespace

std::expected<shorts::LayerSpec, ValueError> parse_short_layer(std::string_view text) {
    auto layer = gds_layer(text);
    if (!layer) return std::unexpected(ValueError(kLayerForm));
    return *layer;
}

std::expected<shorts::LayerPair, ValueError> parse_connected_layers(std::string_view text) {
    auto pieces = split(text, ':');
    std::optional<shorts::LayerSpec> first, second;
    // Anything but exactly one colon leaves both sides empty, so "47,0" and "1,0:2,0:3,0" fail
    // with the pair form.
    if (pieces.size() == 2) {
        first = gds_layer(pieces[0]);
        second = gds_layer(pieces[1]);
    }
    if (!first || !second) return std::unexpected(ValueError(kPairForm));
    return shorts::LayerPair{*first, *second};
}

bool is_auto_value(std::string_view text) { return netlist::trim_unicode_whitespace(text) == "auto"; }

std::expected<extract::PortGroup, ValueError> parse_port_group(std::string_view text) {
    size_t colon = text.find(':');
    extract::PortGroup group;
    // Without a colon the group stays empty and fails the checks below. After the first colon,
    // every comma piece is a port, trimmed.
    if (colon != std::string_view::npos) {
        group.component = std::string(netlist::trim_unicode_whitespace(text.substr(0, colon)));
        for (std::string_view piece : split(text.substr(colon + 1), ',')) {
            group.ports.emplace_back(netlist::trim_unicode_whitespace(piece));
        }
    }
    // An empty name stands for no component or port there is: the group
    // would join nothing it was meant to.
    const bool names_missing = group.component.empty() || std::ranges::any_of(group.ports, &std::string::empty);
    // "pad:e1" has one port and fails. "pad: e1 , e2 " gives component pad with ports e1 and e2.
    if (group.ports.size() < 2 || names_missing) {
        return std::unexpected(
            ValueError("expected 'auto' or 'COMPONENT:PORT1,PORT2,...' naming a component and at least two ports, "
                       "e.g. 'pad:e1,e2'"));
    }
    return group;
}

std::optional<ValueError> equivalent_ports_value_problem(std::string_view text) {
    if (is_auto_value(text)) return std::nullopt;
    auto group = parse_port_group(text);
    // Only the message is kept; the parsed group is dropped.
    if (!group) return std::move(group.error());
    return std::nullopt;
}

std::optional<std::unordered_set<std::string>> parse_twoport_filter(std::string_view text) {
    if (app::means_all_two_ports(text)) return std::nullopt;
    std::unordered_set<std::string> names;
    // Duplicate names collapse into one set entry.
    for (std::string_view piece : split(text, ',')) names.emplace(netlist::trim_unicode_whitespace(piece));
    return names;
}

}  // namespace zarvo::cli
