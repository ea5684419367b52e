// What the YAML and JSON fuzz targets check of every netlist text: the three
// readers never fail badly, each record read is written in every form and
// reads back as the same record, and the conversions run on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "netlist/document.hpp"
#include "netlist/expansion_limit.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/flatten.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/schematic_loading.hpp"
#include "netlist/two_port_simplification.hpp"

namespace fuzz {

using namespace zarvo::netlist;

// A property that does not hold: the input that shows it is kept by libFuzzer.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property failed: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Instances a netlist expands to, its arrays and sub-netlists included,
// capped at `cap`. Inputs past the budget of one fuzzing process are left to
// the expansion limit's own tests: a few bytes may ask for millions of
// instances, all of them legitimate.
struct ExpansionBudget {
    ExpansionBudget(const RecursiveNetlist& m, uint64_t c) : map(m), cap(c) {}
    const RecursiveNetlist& map;
    uint64_t cap;
    std::unordered_map<const GfNetlist*, uint64_t> done;
    std::unordered_set<const GfNetlist*> active;

    uint64_t add(uint64_t a, uint64_t b) const { return a + b > cap ? cap : a + b; }

    uint64_t of(const GfNetlist& n, int depth = 0) {
        if (auto it = done.find(&n); it != done.end()) return it->second;
        if (depth > 200 || !active.insert(&n).second) return depth > 200 ? cap : 0;
        uint64_t total = 0;
        for (const auto& [name, instance] : n.instances) {
            auto sub = map.find(instance.component);
            uint64_t here = sub != map.end() ? of(sub->second, depth + 1)
                            : instance.array ? std::max<uint64_t>(array_elements(*instance.array), 1)
                                             : 1;
            total = add(total, here);
        }
        active.erase(&n);
        done.emplace(&n, total);
        return total;
    }
};

inline constexpr uint64_t kBudget = 20'000;

template <class Record, class Write, class Read>
void check_round_trip(const Record& record, Write write, Read read, const char* what) {
    auto text = write(record);
    if (!text) fail(what, text.error().to_string());
    auto back = read(*text);
    if (!back) fail(what, back.error() + "\n" + *text);
    if (!(*back == record)) fail(what, *text);
}

// Whether no instance, net end or exported port names an instance whose
// name holds a comma.
inline bool plain_flattened_names(const ExtractedNetlist& flat) {
    auto plain = [](const std::string& name) { return name.find(',') == std::string::npos; };
    for (const auto& [name, component] : flat.instances)
        if (!plain(name)) return false;
    for (const Net& net : flat.nets)
        if (!plain(net.p1.instance) || !plain(net.p2.instance)) return false;
    for (const auto& [name, port] : flat.ports)
        if (!plain(port.instance)) return false;
    return true;
}

inline void exercise_flat(const ExtractedNetlist& flat) {
    (void)remove_two_ports(flat, std::nullopt);
    (void)remove_two_ports(flat, ComponentFilter(std::unordered_set<std::string>{"straight"}));
    GfNetlist gf = extracted_to_gf(flat);
    (void)gf.to_yaml();
}

// Reads the text (YAML, or JSON when `json`) as each of the three records;
// each record read must come back the same from YAML, pretty JSON and
// compact JSON, whichever form it was read from.
inline void check_netlist_text(std::string_view text, bool json) {
    auto yaml_gf = [](std::string_view t) { return gf_netlist_from_yaml(t); };
    auto json_gf = [](std::string_view t) { return gf_netlist_from_json(t); };
    auto yaml_map = [](std::string_view t) { return recursive_netlist_from_yaml(t); };
    auto json_map = [](std::string_view t) { return recursive_netlist_from_json(t); };
    auto yaml_flat = [](std::string_view t) { return extracted_netlist_from_yaml(t); };
    auto json_flat = [](std::string_view t) { return extracted_netlist_from_json(t); };

    auto check_gf = [&](const GfNetlist& n) {
        check_round_trip(n, [](const GfNetlist& r) { return r.to_yaml(); }, yaml_gf, "netlist YAML round trip");
        check_round_trip(n, [](const GfNetlist& r) { return r.to_json(); }, json_gf, "netlist JSON round trip");
        check_round_trip(n, [](const GfNetlist& r) { return r.to_json_compact(); }, json_gf,
                         "netlist compact JSON round trip");
    };
    auto check_flat = [&](const ExtractedNetlist& n) {
        check_round_trip(n, [](const ExtractedNetlist& r) { return r.to_yaml(); }, yaml_flat,
                         "flat netlist YAML round trip");
        check_round_trip(n, [](const ExtractedNetlist& r) { return r.to_json(); }, json_flat,
                         "flat netlist JSON round trip");
        check_round_trip(n, [](const ExtractedNetlist& r) { return r.to_json_compact(); }, json_flat,
                         "flat netlist compact JSON round trip");
    };

    auto gf = json ? gf_netlist_from_json(text) : gf_netlist_from_yaml(text);
    auto map = json ? recursive_netlist_from_json(text) : recursive_netlist_from_yaml(text);
    auto flat = json ? extracted_netlist_from_json(text) : extracted_netlist_from_yaml(text);

    // The direct JSON reader takes only what the tree reader reads, as the same records.
    if (json) {
        if (auto direct = read_recursive_netlist_direct(text, SchematicDetail::Full)) {
            auto d = doc::parse_json(text);
            if (!d) fail("the direct JSON reader took a text the tree reader refuses", d.error());
            auto tree = read_recursive_netlist(*d, d->root());
            if (!tree || *tree != *direct) fail("the direct JSON reader differs from the tree reader");
        }
        // The placements as the LVS run reads them: the same points either way.
        if (auto points = read_lvs_schematics_direct(text)) {
            auto d = doc::parse_json(text);
            if (!d) fail("the direct JSON reader took a text the tree reader refuses", d.error());
            auto tree = read_recursive_netlist(*d, d->root());
            if (!tree) fail("the direct JSON reader took a text the tree reader refuses");
            const LvsSchematics from_tree = lvs_schematics(std::move(*tree));
            if (from_tree.placements != points->placements)
                fail("the direct JSON reader's placement points differ from the tree reader's");
            // The settings as values, instance by instance: their texts may differ.
            auto value_of = [](const LvsSchematics& s, size_t k, size_t i) -> std::optional<JsonValue> {
                const uint32_t id = s.settings_of[k][i];
                return id == kNoSettings ? std::nullopt : settings_value(s.settings[id]);
            };
            bool same = from_tree.settings_of.size() == points->settings_of.size();
            for (size_t k = 0; same && k < from_tree.settings_of.size(); ++k) {
                same = from_tree.settings_of[k].size() == points->settings_of[k].size();
                for (size_t i = 0; same && i < from_tree.settings_of[k].size(); ++i)
                    same = value_of(from_tree, k, i) == value_of(*points, k, i);
            }
            if (!same) fail("the direct JSON reader's settings differ from the tree reader's");
        }
    }

    // A byte-order mark before YAML text changes nothing.
    if (!json && !text.starts_with("\xEF\xBB\xBF")) {
        const std::string marked = "\xEF\xBB\xBF" + std::string(text);
        auto same = [](const auto& a, const auto& b) { return a.has_value() == b.has_value() && (!a || *a == *b); };
        if (!same(gf_netlist_from_yaml(marked), gf) || !same(recursive_netlist_from_yaml(marked), map) ||
            !same(extracted_netlist_from_yaml(marked), flat) || is_single_netlist(marked) != is_single_netlist(text)) {
            fail("a byte-order mark changed what the text reads as");
        }
    }

    if (flat) {
        check_flat(*flat);
        exercise_flat(*flat);
    }
    if (gf) {
        check_gf(*gf);
        RecursiveNetlist none;
        if (ExpansionBudget(none, kBudget).of(*gf) < kBudget) {
            ExtractedNetlist converted = gf_to_extracted(*gf);
            check_flat(converted);
            exercise_flat(converted);
            (void)simplify_gf_netlist(*gf, std::nullopt);
        }
    }
    if (map) {
        check_round_trip(*map, recursive_netlist_to_yaml, yaml_map, "netlist map YAML round trip");
        check_round_trip(*map, recursive_netlist_to_json, json_map, "netlist map JSON round trip");
        check_round_trip(*map, recursive_netlist_to_json_compact, json_map, "netlist map compact JSON round trip");
        if (!map->empty()) {
            const std::string& top = map->begin()->first;
            ExpansionBudget budget(*map, kBudget);
            uint64_t total = 0;
            for (const auto& [name, n] : *map) total = budget.add(total, budget.of(n));
            if (total < kBudget) {
                if (auto flattened = flatten_netlist(*map, top)) {
                    // "instance,port" splits at the first comma: a flattened
                    // name made from a sub-instance named "a,b" has no text
                    // that reads back as itself.
                    const bool plain = plain_flattened_names(*flattened);
                    if (plain) check_flat(*flattened);
                    exercise_flat(*flattened);
                    GfNetlist back = extracted_to_gf(std::move(*flattened));
                    restore_instance_settings(back, *map, top);
                    if (plain) check_gf(back);
                }
                (void)simplify_recursive(*map, std::nullopt);
            }
        }
    }
}

}  // namespace fuzz
