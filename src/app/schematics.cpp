/*
 * Brings schematics into the app layer by splitting "name:path" arguments, loading schematic
 * files, reading maps of netlists from JSON, and flattening netlists into one view. Each
 * netlist-layer error is wrapped as an app failure. JSON reading adds a check for the flat form of
 * a single netlist. When reading fails, a flat-form message replaces the reader's own unless an
 * interrupt was seen. When reading succeeds, the keys that were read are still checked for the
 * flat form.
 */
#include "app/schematics.hpp"

#include "netlist/document.hpp"
#include "netlist/flatten.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/schematic_loading.hpp"

namespace zarvo::app {

namespace {

// Only the map's keys are passed on, so the netlist layer can judge from them alone whether the
// map is really one flat netlist; a message means it is.
std::optional<std::string> flat_form_of(const netlist::RecursiveNetlist& netlists) {
    std::vector<std::string_view> keys;
    for (const auto& [name, netlist] : netlists) keys.push_back(name);
    return netlist::flat_netlist_message(keys, netlist::doc::Syntax::Json);
}

// The flat form named in place of a reading's own message.
std::string flat_form_or(std::string message, std::string_view json) {
    // An interrupt takes precedence over both messages, so a cancelled read is reported as
    // interrupted.
    if (netlist::interrupt_seen()) return netlist::interrupted_error().to_string();
    if (auto flat = netlist::flat_netlist_text_message(json, netlist::doc::Syntax::Json)) return std::move(*flat);
    return message;
}

}  // namespace

netlist::SchematicSpec split_schematic_spec(std::string_view text) {
    size_t colon = text.find(':');
    // Examples: "a.yml", ":a.yml" and "top:" have no usable colon, so the whole text is the path
    // and there is no name.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return {std::nullopt, std::string(text)};
    }
    // A drive letter ("C:/lib/a.pic.yml") is a path; any longer name before
    // the colon names the netlist, also before an absolute path.
    const char next = text[colon + 1];
    // Only a single ASCII letter counts as a drive. "C:/lib/a.pic.yml" stays a path, while
    // "C:a.yml" gives name "C" and path "a.yml".
    const bool drive = colon == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (drive && (next == '\\' || next == '/')) return {std::nullopt, std::string(text)};
    return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

Outcome<netlist::RecursiveNetlist> load_schematics(std::span<const netlist::SchematicSpec> specs) {
    auto loaded = netlist::load_schematic_specs(specs);
    if (!loaded) return failure(loaded.error());
    return std::move(*loaded);
}

Outcome<netlist::LvsSchematics> load_lvs_schematics(std::span<const netlist::SchematicSpec> specs) {
    auto loaded = netlist::load_lvs_schematics(specs);
    if (!loaded) return failure(loaded.error());
    return std::move(*loaded);
}

Outcome<netlist::RecursiveNetlist> read_netlists_json(std::string_view json, netlist::SchematicDetail detail) {
    auto netlists = netlist::recursive_netlist_from_json(json, detail);
    if (!netlists) return failure(flat_form_or(std::move(netlists.error()), json));
    // A read that succeeds can still be the flat form of one netlist, as its keys show, and it is
    // refused as well.
    if (auto flat = flat_form_of(*netlists)) return failure(std::move(*flat));
    return std::move(*netlists);
}

Outcome<netlist::LvsSchematics> read_lvs_schematics_json(std::string_view json) {
    auto netlists = netlist::lvs_schematics_from_json(json);
    if (!netlists) return failure(flat_form_or(std::move(netlists.error()), json));
    if (auto flat = flat_form_of(netlists->netlists)) return failure(std::move(*flat));
    return std::move(*netlists);
}

Outcome<netlist::ExtractedNetlist> convert_netlists(netlist::RecursiveNetlist netlists) {
    auto flat = netlist::flat_view(std::move(netlists));
    if (!flat) return failure(flat.error());
    return std::move(*flat);
}

}  // namespace zarvo::app
