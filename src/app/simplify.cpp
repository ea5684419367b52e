/*
 * Removes two-port instances from netlists, either read from a YAML file or already read, and
 * picks the flat path or the GDSFactory path from the resolved schema. The flat path builds the
 * flat view and calls remove_two_ports. The GDSFactory path simplifies a single netlist alone, and
 * a map either netlist by netlist or after flattening it from its first key. The result is a
 * variant of the three netlist kinds, and simplified_text writes whichever one it holds.
 */
#include "app/simplify.hpp"

#include "app/netlist_text.hpp"
#include "netlist/file_io.hpp"
#include "netlist/flatten.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/schematic_loading.hpp"
#include "netlist/utf8.hpp"

namespace zarvo::app {

namespace {

using netlist::ComponentFilter;
using netlist::RecursiveNetlist;

// Building the flat view consumes the map, and a failure there ends the run before anything is
// removed.
Outcome<SimplifiedNetlist> simplify_flat_view(RecursiveNetlist netlists, const ComponentFilter& filter) {
    auto flat = netlist::flat_view(std::move(netlists));
    if (!flat) return failure(flat.error());
    return netlist::remove_two_ports(*flat, filter);
}

// A hierarchy in GDSFactory form: flattened from its first netlist, the
// flattened instances taking the settings of their schematic leaves, then
// simplified as one; or else every netlist simplified by itself.
Outcome<SimplifiedNetlist> simplify_hierarchy(const RecursiveNetlist& netlists, const ComponentFilter& filter,
                                              bool flatten) {
    if (!flatten) return netlist::simplify_recursive(netlists, filter);
    // An empty map gives an empty top name instead of dereferencing begin().
    const std::string top = netlists.empty() ? std::string() : netlists.begin()->first;
    auto flat = netlist::flatten_netlist(netlists, top);
    if (!flat) return failure(flat.error());
    // The GDSFactory netlist comes from the flattened extracted one. Instance settings are then
    // taken back from the original map under the same top, and this must happen before
    // simplifying.
    netlist::GfNetlist gf = netlist::extracted_to_gf(std::move(*flat));
    netlist::restore_instance_settings(gf, netlists, top);
    return netlist::simplify_gf_netlist(gf, filter);
}

}  // namespace

bool means_all_two_ports(std::string_view word) {
    // Only ASCII A-Z are lowered, and other bytes compare as given. "ALL" and "aLl" match; "all "
    // and "al" do not.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return word.size() == 3 && lower(word[0]) == 'a' && lower(word[1]) == 'l' && lower(word[2]) == 'l';
}

netlist::ComponentFilter two_port_filter(std::span<const std::string> names) {
    // std::nullopt is the filter meaning every two-port instance. A list such as {"all", "x"}
    // becomes a set holding both words as given.
    if (names.size() == 1 && means_all_two_ports(names[0])) return std::nullopt;
    return std::unordered_set<std::string>(names.begin(), names.end());
}

NetlistSchema resolve_schema(NetlistSchema schema, std::string_view text, Syntax syntax) {
    if (schema != NetlistSchema::Keep) return schema;
    // The reading error is of no interest: what does not read flat is taken
    // for GDSFactory netlists, which then fail with their own message.
    bool flat = syntax == Syntax::Json ? netlist::extracted_netlist_from_json(text).has_value()
                                       : netlist::extracted_netlist_from_yaml(text).has_value();
    // Keep is resolved by a trial read: a text that reads as a flat netlist is Zarvo, and anything
    // else is Gdsfactory.
    return flat ? NetlistSchema::Zarvo : NetlistSchema::Gdsfactory;
}

Outcome<SimplifiedNetlist> simplify_file(const std::filesystem::path& input, const SimplifyOptions& options) {
    auto text = netlist::read_file(input);
    if (!text) {
        const netlist::IoError* io = text.error().cause();
        // An I/O cause supplies its own message; without one, the whole error text is used.
        return failure("cannot read " + input.native() + ": " + (io ? io->message : text.error().to_string()));
    }
    if (!netlist::is_valid_utf8(*text)) return failure("cannot read " + input.native() + ": not UTF-8 text");
    // The file is always resolved as YAML text.
    if (resolve_schema(options.schema, *text, Syntax::Yaml) == NetlistSchema::Zarvo) {
        auto netlists = netlist::read_schematic_text(*text, netlist::SchematicSpec{std::nullopt, input});
        if (!netlists) return failure(netlists.error());
        return simplify_flat_view(std::move(*netlists), options.filter);
    }
    // A single GDSFactory netlist is simplified alone, and any other text is read as a map of
    // named netlists.
    if (netlist::is_single_netlist(*text)) {
        auto gf = netlist::gf_netlist_from_yaml(*text);
        if (!gf) return failure(std::move(gf.error()));
        return netlist::simplify_gf_netlist(*gf, options.filter);
    }
    auto netlists = netlist::recursive_netlist_from_yaml(*text);
    if (!netlists) return failure(std::move(netlists.error()));
    return simplify_hierarchy(*netlists, options.filter, options.flatten);
}

Outcome<SimplifiedNetlist> simplify_netlists(RecursiveNetlist netlists, NetlistSchema schema,
                                             const ComponentFilter& filter, bool flatten) {
    if (schema == NetlistSchema::Zarvo) return simplify_flat_view(std::move(netlists), filter);
    // Two or more netlists take the hierarchy path. None gives an empty GfNetlist to simplify, and
    // one gives its only entry.
    if (netlists.size() >= 2) return simplify_hierarchy(netlists, filter, flatten);
    return netlist::simplify_gf_netlist(netlists.empty() ? netlist::GfNetlist{} : netlists.begin()->second, filter);
}

Outcome<std::string> simplified_text(const SimplifiedNetlist& netlist, TextFormat format) {
    // Each alternative has its own netlist_text overload, so the generic lambda fits all three.
    return std::visit([format](const auto& n) { return netlist_text(n, format); }, netlist);
}

}  // namespace zarvo::app
