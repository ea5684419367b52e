#include "config/zarvo_config.hpp"

#include <limits>
#include <system_error>

#include "config/toml.hpp"
#include "netlist/file_io.hpp"

namespace zarvo::config {

namespace {

using shorts::LayerPair;
using shorts::LayerSpec;

std::optional<LayerSpec> read_layer(const toml::node& node) {
    const toml::array* a = node.as_array();
    if (!a || a->size() < 2) return std::nullopt;
    const auto* layer = (*a)[0].as_integer();
    const auto* datatype = (*a)[1].as_integer();
    if (!layer || !datatype) return std::nullopt;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    int64_t l = layer->get(), d = datatype->get();
    if (l < lo || l > hi || d < lo || d > hi) return std::nullopt;
    return LayerSpec{static_cast<int32_t>(l), static_cast<int32_t>(d)};
}

std::optional<std::vector<LayerSpec>> read_layers(const toml::node& node) {
    const toml::array* a = node.as_array();
    if (!a) return std::nullopt;
    std::vector<LayerSpec> out;
    for (const toml::node& item : *a) {
        auto layer = read_layer(item);
        if (!layer) return std::nullopt;
        out.push_back(*layer);
    }
    return out;
}

std::optional<std::vector<LayerPair>> read_pairs(const toml::node& node) {
    const toml::array* a = node.as_array();
    if (!a) return std::nullopt;
    std::vector<LayerPair> out;
    for (const toml::node& item : *a) {
        const toml::array* pair = item.as_array();
        if (!pair || pair->size() < 2) return std::nullopt;
        auto first = read_layer((*pair)[0]);
        auto second = read_layer((*pair)[1]);
        if (!first || !second) return std::nullopt;
        out.push_back({*first, *second});
    }
    return out;
}

std::optional<EquivalentPortsConfig> read_equivalent_ports(const toml::node& node) {
    if (const auto* s = node.as_string()) {
        if (s->get() == "auto") return AutoLiteral{};
        return std::nullopt;
    }
    const toml::table* t = node.as_table();
    if (!t) return std::nullopt;
    PortGroupTable groups;
    for (const auto& [key, value] : *t) {
        const toml::array* a = value.as_array();
        if (!a) return std::nullopt;
        std::vector<std::string> ports;
        for (const toml::node& p : *a) {
            const auto* name = p.as_string();
            if (!name) return std::nullopt;
            ports.push_back(name->get());
        }
        groups.insert_or_assign(std::string(key.str()), std::move(ports));
    }
    return groups;
}

// Matches a table to the six settings; any other key is ignored.
std::optional<ZarvoConfig> read_settings(const toml::table& t) {
    ZarvoConfig c;
    if (const toml::node* n = t.get("tolerance")) {
        const auto* v = n->as_integer();
        if (!v) return std::nullopt;
        c.tolerance = v->get();
    }
    if (const toml::node* n = t.get("top-cell")) {
        const auto* v = n->as_string();
        if (!v) return std::nullopt;
        c.top_cell = v->get();
    }
    if (const toml::node* n = t.get("short-layers")) {
        if (!(c.short_layers = read_layers(*n))) return std::nullopt;
    }
    if (const toml::node* n = t.get("connected-layers")) {
        if (!(c.connected_layers = read_pairs(*n))) return std::nullopt;
    }
    if (const toml::node* n = t.get("equivalent-ports")) {
        if (!(c.equivalent_ports = read_equivalent_ports(*n))) return std::nullopt;
    }
    if (const toml::node* n = t.get("use-pins")) {
        const auto* v = n->as_boolean();
        if (!v) return std::nullopt;
        c.use_pins = v->get();
    }
    return c;
}

// The tables keep their own order; equivalent-port groups come out in the
// file's order, which toml++ does not keep, so it is recovered by source position.
void order_groups_by_source(const toml::table& t, ZarvoConfig& c) {
    auto* groups = c.equivalent_ports ? std::get_if<PortGroupTable>(&*c.equivalent_ports) : nullptr;
    if (!groups || groups->size() < 2) return;
    const toml::table* src = t.get("equivalent-ports")->as_table();
    std::vector<std::pair<toml::source_position, std::string>> keyed;
    for (const auto& [key, value] : *src) keyed.emplace_back(key.source().begin, std::string(key.str()));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.column < b.first.column;
    });
    PortGroupTable ordered;
    for (auto& [pos, name] : keyed) ordered.insert_or_assign(name, std::move(groups->at(name)));
    *groups = std::move(ordered);
}

std::optional<toml::table> parse(std::string_view text) {
    toml::parse_result r = toml::parse(text);
    if (!r) return std::nullopt;
    return std::move(r).table();
}

std::optional<ZarvoConfig> read_file_settings(const std::filesystem::path& path, bool pyproject) {
    auto text = netlist::read_file(path);
    if (!text) return std::nullopt;
    if (pyproject) {
        auto r = read_pyproject_toml(*text);
        if (!r || !*r) return std::nullopt;
        return **r;
    }
    return read_zarvo_toml(*text);
}

}  // namespace

std::optional<ZarvoConfig> read_zarvo_toml(std::string_view text) {
    auto t = parse(text);
    if (!t) return std::nullopt;
    auto c = read_settings(*t);
    if (c) order_groups_by_source(*t, *c);
    return c;
}

std::optional<std::optional<ZarvoConfig>> read_pyproject_toml(std::string_view text) {
    auto t = parse(text);
    if (!t) return std::nullopt;
    const toml::node* tool = t->get("tool");
    if (!tool) return std::optional<ZarvoConfig>{};
    const toml::table* tool_table = tool->as_table();
    if (!tool_table) return std::nullopt;
    const toml::node* zarvo = tool_table->get("zarvo");
    if (!zarvo) return std::optional<ZarvoConfig>{};
    const toml::table* zarvo_table = zarvo->as_table();
    if (!zarvo_table) return std::nullopt;
    auto c = read_settings(*zarvo_table);
    if (!c) return std::nullopt;
    order_groups_by_source(*zarvo_table, *c);
    return std::optional<ZarvoConfig>{std::move(*c)};
}

ZarvoConfig find_config_from(const std::filesystem::path& start) {
    std::filesystem::path dir = start;
    for (;;) {
        if (auto c = read_file_settings(dir / "zarvo.toml", false)) return *c;
        if (auto c = read_file_settings(dir / "pyproject.toml", true)) return *c;
        std::filesystem::path parent = dir.parent_path();
        if (dir.empty() || parent == dir) return {};
        dir = std::move(parent);
    }
}

ZarvoConfig find_config() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) cwd.clear();
    return find_config_from(cwd);
}

}  // namespace zarvo::config
