#include "app/schematics.hpp"

#include <algorithm>

#include "netlist/document.hpp"
#include "netlist/file_io.hpp"
#include "netlist/flatten.hpp"
#include "netlist/schematic_loading.hpp"

namespace zarvo::app {

namespace {

constexpr std::string_view kNetlistKeys[] = {"instances", "connections", "routes", "nets", "ports", "placements"};

// A map of named netlists whose names are those of one netlist's own keys is
// the flat form of one netlist (what gdsfactory's get_netlist() returns),
// read as netlists named "instances", "ports" and so on: a schematic with
// nothing of the circuit in it. No component is named so in practice.
template <class Keys>
std::optional<std::string> flat_form(const Keys& keys) {
    size_t netlist_keys = 0;
    bool instances = false;
    std::string listed;
    for (std::string_view key : keys) {
        if (std::ranges::find(kNetlistKeys, key) == std::end(kNetlistKeys)) continue;
        ++netlist_keys;
        instances = instances || key == "instances";
        if (!listed.empty()) listed += ", ";
        listed += key;
    }
    if (!instances && netlist_keys < 2) return std::nullopt;
    return "this is the flat form of one netlist (keys " + listed +
           "), as gdsfactory's get_netlist() returns it; a map of named netlists is expected, "
           "as get_netlist(recursive=True) returns it";
}

std::optional<std::string> flat_form_of(const netlist::RecursiveNetlist& netlists) {
    std::vector<std::string_view> keys;
    for (const auto& [name, netlist] : netlists) keys.push_back(name);
    return flat_form(keys);
}

// The same judged from the text when it did not read as a map of netlists.
std::optional<std::string> flat_form_of_text(std::string_view text, netlist::doc::Syntax syntax) {
    auto d = syntax == netlist::doc::Syntax::Json ? netlist::doc::parse_json(text) : netlist::doc::parse_yaml(text);
    if (!d || d->kind(d->root()) != netlist::doc::Kind::Mapping) return std::nullopt;
    std::vector<std::string_view> keys;
    for (auto [key, value] : d->entries(d->root())) keys.push_back(d->text(key));
    return flat_form(keys);
}

// The flat form named in place of a reading's own message.
std::string flat_form_or(std::string message, std::string_view text, netlist::doc::Syntax syntax) {
    if (auto flat = flat_form_of_text(text, syntax)) return std::move(*flat);
    return message;
}

}  // namespace

netlist::SchematicSpec split_schematic_spec(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return {std::nullopt, std::string(text)};
    // A drive letter ("C:/lib/a.pic.yml") is a path; any longer name before
    // the colon names the netlist, also before an absolute path.
    const char next = text[colon + 1];
    const bool drive = colon == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (drive && (next == '\\' || next == '/')) return {std::nullopt, std::string(text)};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

Outcome<netlist::RecursiveNetlist> load_schematics(std::span<const netlist::SchematicSpec> specs) {
    // File by file, so that a flat netlist is named with its file.
    netlist::RecursiveNetlist out;
    for (const netlist::SchematicSpec& spec : specs) {
        auto loaded = netlist::load_schematic_specs(std::span(&spec, 1));
        std::optional<std::string> flat;
        if (loaded) {
            flat = flat_form_of(*loaded);
        } else if (std::holds_alternative<netlist::ParseError>(loaded.error().value)) {
            if (auto text = netlist::read_file(spec.path)) flat = flat_form_of_text(*text, netlist::doc::Syntax::Yaml);
        }
        if (flat) return failure(netlist::parse_error(spec.path.native() + ": " + *flat));
        if (!loaded) return failure(loaded.error());
        for (auto it = loaded->begin(); it != loaded->end(); ++it) out.insert_or_assign(it->first, std::move(it.value()));
    }
    return out;
}

Outcome<netlist::RecursiveNetlist> read_netlists_json(std::string_view json, netlist::SchematicDetail detail) {
    auto netlists = netlist::recursive_netlist_from_json(json, detail);
    if (!netlists) return failure(flat_form_or(std::move(netlists.error()), json, netlist::doc::Syntax::Json));
    if (auto flat = flat_form_of(*netlists)) return failure(std::move(*flat));
    return std::move(*netlists);
}

Outcome<netlist::LvsSchematics> read_lvs_schematics_json(std::string_view json) {
    auto netlists = netlist::lvs_schematics_from_json(json);
    if (!netlists) return failure(flat_form_or(std::move(netlists.error()), json, netlist::doc::Syntax::Json));
    if (auto flat = flat_form_of(netlists->netlists)) return failure(std::move(*flat));
    return std::move(*netlists);
}

Outcome<netlist::ExtractedNetlist> convert_netlists(netlist::RecursiveNetlist netlists) {
    auto flat = netlist::flat_view(std::move(netlists));
    if (!flat) return failure(flat.error());
    return std::move(*flat);
}

}  // namespace zarvo::app
