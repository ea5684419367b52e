#include "core/gds/metadata.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>

#include "core/gds/metadata_patterns.hpp"
#include "netlist/utf8.hpp"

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

// One record: its text, from its header to the NUL that ends its value, and
// where each key of the record's own map begins. A record is a map in
// KLayout's text form ({'k'=>v,...}) whose values may be maps, lists,
// transformations and quoted texts (backslash escapes) of their own: a
// port's 'info' holds cross-section settings with a 'name' per section. A
// field is read only at a key of the record's own level, never inside a value.
struct Record {
    std::string_view text;
    std::vector<size_t> keys;

    // `body` is where the record's map begins, just past its opening brace.
    // Past the map's closing brace (only when one value holds two headers),
    // the next opening brace begins keys at the record's level again.
    void read(std::string_view entry, size_t body) {
        text = entry;
        keys.clear();
        body = std::min(body, entry.size());
        keys.push_back(body);
        size_t depth = 1;
        for (size_t i = body; i < entry.size(); ++i) {
            const char c = entry[i];
            if (depth == 0) {
                if (c == '{') {
                    depth = 1;
                    keys.push_back(i + 1);
                }
            } else if (c == '\'') {
                for (++i; i < entry.size() && entry[i] != '\''; ++i)
                    if (entry[i] == '\\') ++i;
            } else if (c == '{' || c == '[' || c == '(') {
                ++depth;
            } else if (c == '}' || c == ']' || c == ')') {
                --depth;
            } else if (c == ',' && depth == 1) {
                keys.push_back(i + 1);
            }
        }
    }

    // The field whose pattern matches at the first of the record's keys.
    template <int N>
    bool field(const RE2& re, Match<N>& m) const {
        const re2::StringPiece whole(text.data(), text.size());
        for (size_t at : keys)
            if (re.Match(whole, at, text.size(), RE2::ANCHOR_START, m.groups, N + 1)) return true;
        return false;
    }

    std::optional<std::string_view> field(const RE2& re) const {
        Match<1> m;
        if (!field(re, m)) return std::nullopt;
        return m.group(1);
    }
};

// Calls `on_entry(record, number)` for every non-overlapping header match,
// left to right; a record runs from its header to the next NUL or the end of
// text, and `number` is the header's group 1.
template <class F>
void for_each_entry(const RE2& header, std::string_view text, F&& on_entry) {
    Match<1> m;
    Record record;
    size_t from = 0;
    while (from <= text.size() && search(header, text, from, m)) {
        size_t start = m.start(text);
        size_t end = m.end(text);
        size_t nul = text.find('\0', start);
        record.read(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start),
                    end - start);
        on_entry(record, m.group(1));
        from = end > start ? end : start + 1;
    }
}

using WidthTable = netlist::OrderedMap<std::string, int64_t>;

// Adds the cross-section entries of a text to `widths`; a later entry of a
// name replaces its width, an unreadable one is ignored.
void collect_widths(std::string_view text, WidthTable& widths) {
    const MetadataPatterns& p = metadata_patterns();
    for_each_entry(p.cross_section_header, text, [&](const Record& entry, std::string_view) {
        auto name = first_group(p.cross_section_header, entry.text);
        auto width_text = entry.field(p.width);
        if (!name || !width_text) return;
        auto width = parse_metadata_integer<int64_t>(*width_text);
        if (!width) return;
        widths.insert_or_assign(std::string(*name), *width);
    });
}

// A decimal number as KLayout prints it, ASCII only; anything else fails.
std::optional<double> parse_metadata_decimal(std::string_view s) {
    double v = 0.0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc{} || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Micrometres to the nearest database unit, halves away from zero, saturating.
int64_t to_database_units(double micrometres, double dbu) {
    const double v = std::round(micrometres / dbu);
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// A direction in degrees as the nearest whole degree in [0, 360).
int32_t whole_degrees(double degrees) {
    double r = std::round(std::fmod(degrees, 360.0));
    if (std::isnan(r)) return 0;
    if (r < 0.0) r += 360.0;
    if (r >= 360.0) r -= 360.0;
    return static_cast<int32_t>(r);
}

double usable_dbu(double dbu) { return std::isfinite(dbu) && dbu > 0.0 ? dbu : kDefaultDbu; }

// A port at a non-right angle: kfactory writes its placement as a complex
// transformation in micrometres. "mA" mirrors about the axis at A degrees,
// which turns the port's direction (the x axis) to 2A; the mirror itself
// changes neither the position nor the direction. A number that does not
// convert gives 0 for that field alone, as in 'trans'.
void read_dcplx_placement(const Match<4>& t, double dbu, CellPort& port) {
    if (auto angle = parse_metadata_decimal(t.group(2))) {
        const bool mirrored = t.group(1) == "m";
        port.rotation = whole_degrees(mirrored ? 2.0 * std::fmod(*angle, 180.0) : *angle);
    }
    if (auto x = parse_metadata_decimal(t.group(3))) port.x = to_database_units(*x, dbu);
    if (auto y = parse_metadata_decimal(t.group(4))) port.y = to_database_units(*y, dbu);
}

// A port at a right angle, in database units. "mA" mirrors about the axis at
// A degrees (KLayout writes m0, m45, m90 and m135), which turns the port's
// direction to 2A. A number that does not convert gives 0 for that field alone.
void read_placement(const Match<4>& t, CellPort& port) {
    if (auto angle = parse_metadata_integer<int32_t>(t.group(2)))
        port.rotation = t.group(1) == "m" ? 2 * (*angle % 180) : *angle;
    port.x = parse_metadata_integer<int64_t>(t.group(3)).value_or(0);
    port.y = parse_metadata_integer<int64_t>(t.group(4)).value_or(0);
}

std::vector<CellPort> ports_of(std::string_view text, double dbu) {
    const MetadataPatterns& p = metadata_patterns();

    // Cross sections first, over the whole text, so a later definition still applies.
    WidthTable widths;
    collect_widths(text, widths);

    std::vector<CellPort> ports;
    for_each_entry(p.port_header, text, [&](const Record& entry, std::string_view number) {
        auto name = entry.field(p.name);
        if (!name) return;
        CellPort port;
        port.name = std::string(*name);
        port.index = parse_metadata_integer<uint64_t>(number);
        Match<4> t;
        Match<4> d;
        if (entry.field(p.trans, t)) {
            read_placement(t, port);
        } else if (entry.field(p.dcplx_trans, d)) {
            read_dcplx_placement(d, dbu, port);
        }
        if (auto type = entry.field(p.port_type)) port.port_type = std::string(*type);
        if (auto xs = entry.field(p.cross_section)) {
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
    for_each_entry(p.pin_header, text, [&](const Record& entry, std::string_view) {
        auto name = entry.field(p.name);
        if (!name) return;
        CellPin pin;
        pin.name = std::string(*name);
        if (auto type = entry.field(p.pin_type)) pin.pin_type = std::string(*type);
        if (auto list = entry.field(p.pin_ports)) {
            // "#lN" (older kfactory) or "'N'" (kfactory 2.6), mixed freely.
            Match<2> m;
            size_t from = 0;
            while (from <= list->size() && search(p.pin_port_index, *list, from, m)) {
                const std::string_view digits = m.groups[1].data() ? m.group(1) : m.group(2);
                if (auto index = parse_metadata_integer<uint64_t>(digits)) pin.ports.push_back(*index);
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
        if (netlist::is_valid_utf8(bytes)) {
            text = bytes;
        } else {
            storage = netlist::decode_utf8_lossy(bytes);
            text = storage;
        }
    }
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;
};

// Numbered ports first, by number; the others after them in file order.
bool before_in_kfactory_order(const CellPort& a, const CellPort& b) {
    if (a.index && b.index) return *a.index < *b.index;
    return a.index.has_value() && !b.index.has_value();
}

// The work after every context structure is read: widths from the library
// table, port order, and pin numbers resolved to positions.
void finish_cells(CellPortMap& cell_ports, CellPinMap& cell_pins, const WidthTable& library_widths) {
    for (auto it = cell_ports.begin(); it != cell_ports.end(); ++it) {
        std::vector<CellPort>& ports = it.value();
        for (CellPort& port : ports) {
            if (port.width || !port.cross_section) continue;
            if (auto w = library_widths.find(*port.cross_section); w != library_widths.end()) port.width = w->second;
        }
        std::stable_sort(ports.begin(), ports.end(), before_in_kfactory_order);
    }
    for (auto it = cell_pins.begin(); it != cell_pins.end(); ++it) {
        auto ports = cell_ports.find(it->first);
        if (ports == cell_ports.end()) continue;
        const std::vector<CellPort>& list = ports->second;
        const auto numbered_end =
            std::partition_point(list.begin(), list.end(), [](const CellPort& p) { return p.index.has_value(); });
        for (CellPin& pin : it.value()) {
            for (uint64_t& n : pin.ports) {
                auto at = std::partition_point(list.begin(), numbered_end,
                                               [n](const CellPort& p) { return *p.index < n; });
                if (at != numbered_end && *at->index == n) n = static_cast<uint64_t>(at - list.begin());
            }
        }
    }
}

const std::vector<GdsProperty>& properties_of(const GdsElement& element) {
    return std::visit([](const auto& e) -> const std::vector<GdsProperty>& { return e.properties; }, element);
}

}  // namespace

std::vector<CellPort> parse_ports(std::string_view text, double dbu) {
    DecodedText decoded(text);
    return ports_of(decoded.text, usable_dbu(dbu));
}

std::vector<CellPin> parse_pins(std::string_view text) {
    DecodedText decoded(text);
    return pins_of(decoded.text);
}

// The value of the entry "kfactory:settings" of a reference's text: up to
// the NUL that ends its property.
std::optional<std::string_view> settings_text(std::string_view text) {
    static constexpr std::string_view kKey = "META('kfactory:settings')=";
    size_t at = text.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + kKey.size());
    return text.substr(0, text.find('\0'));
}

void read_context_info(const std::vector<const GdsStructure*>& contexts, CellPortMap& cell_ports,
                       CellPinMap& cell_pins, double dbu, CellFunctionMap* cell_functions,
                       CellSettingsMap* cell_settings) {
    dbu = usable_dbu(dbu);
    WidthTable library_widths;
    std::string text;
    for (const GdsStructure* context : contexts) {
        for (const GdsElement& element : context->elements) {
            const std::vector<GdsProperty>& properties = properties_of(element);
            if (properties.empty()) continue;
            text.clear();
            for (const GdsProperty& property : properties) {
                text += property.value;
                text += '\0';
            }
            DecodedText decoded(text);
            collect_widths(decoded.text, library_widths);
            const auto* ref = std::get_if<GdsSref>(&element);
            if (!ref) continue;
            if (auto ports = ports_of(decoded.text, dbu); !ports.empty())
                cell_ports.insert_or_assign(ref->sname, std::move(ports));
            if (auto pins = pins_of(decoded.text); !pins.empty()) cell_pins.insert_or_assign(ref->sname, std::move(pins));
            if (cell_functions) {
                if (auto function = first_group(metadata_patterns().function_name, decoded.text))
                    (*cell_functions)[ref->sname] = std::string(*function);
            }
            if (cell_settings) {
                if (auto settings = settings_text(decoded.text)) (*cell_settings)[ref->sname] = std::string(*settings);
            }
        }
    }
    finish_cells(cell_ports, cell_pins, library_widths);
}

}  // namespace zarvo::gds
