/*
 * Turns recursive netlists into the compact form the LVS run keeps. lvs_schematics reduces each
 * netlist's placements to PlacementPoints, writes each instance's settings as compact JSON
 * interned in one SettingsTexts table, and then empties the originals. The placements and
 * settings_of vectors are indexed by a netlist's position in the map, so anything that changes the
 * map must keep them aligned, as merge_lvs_schematics does. lvs_schematics_from_json tries a
 * direct reader first and falls back to a full document parse.
 */
#include "netlist/lvs_schematics.hpp"

#include <functional>
#include <string>
#include <utility>

#include "netlist/interrupt.hpp"
#include "netlist/json_netlist_reader.hpp"

namespace zarvo::netlist {

namespace {

double number(const Placement& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end()) return 0.0;
    // A present but non-numeric value reads as 0, the same as a missing key.
    return it->second.as_number().value_or(0.0);
}

}  // namespace

PlacementPoint placement_point(const Placement& p) {
    PlacementPoint point{number(p, "x"), number(p, "y"), number(p, "rotation"), false};
    if (auto it = p.find("mirror"); it != p.end()) {
        // A mirror value that is not a boolean leaves the default false.
        if (const bool* b = it->second.as_bool()) point.mirror = *b;
    }
    return point;
}

PlacementPoints placement_points(const OrderedMap<std::string, Placement>& placements) {
    PlacementPoints out;
    out.reserve(placements.size());
    for (const auto& [name, placement] : placements) out.insert_or_assign(name, placement_point(placement));
    return out;
}

LvsSchematics lvs_schematics(RecursiveNetlist netlists) {
    LvsSchematics out;
    out.placements.reserve(netlists.size());
    out.settings_of.reserve(netlists.size());
    for (auto it = netlists.begin(); it != netlists.end(); ++it) {
        out.placements.push_back(placement_points(it->second.placements));
        // The placements are cleared once converted, so the stored netlists hold none.
        it.value().placements = {};
        std::vector<uint32_t>& of = out.settings_of.emplace_back();
        of.reserve(it->second.instances.size());
        for (auto inst = it.value().instances.begin(); inst != it.value().instances.end(); ++inst) {
            OrderedMap<std::string, JsonValue>& settings = inst.value().settings;
            uint32_t id = kNoSettings;
            if (!settings.empty()) {
                TextWriter w(OutputStyle::JsonCompact);
                write_json_map(w, settings);
                // An instance whose settings fail to serialise keeps kNoSettings, the same as one
                // with no settings.
                if (auto text = std::move(w).finish()) id = out.settings.intern(*text);
            }
            of.push_back(id);
            settings = {};
        }
    }
    out.netlists = std::move(netlists);
    return out;
}

void merge_lvs_schematics(LvsSchematics& into, LvsSchematics from) {
    // An empty target takes everything, table included, so no ids need remapping.
    if (into.netlists.empty()) {
        into = std::move(from);
        return;
    }
    for (size_t k = 0; k < from.netlists.size(); ++k) {
        auto entry = from.netlists.begin() + static_cast<std::ptrdiff_t>(k);
        std::vector<uint32_t> settings_of = std::move(from.settings_of[k]);
        for (uint32_t& id : settings_of) {
            // Ids of `from` index its own table; re-interning maps them into the target's, so
            // from's id 0 may become id 5 there.
            if (id != kNoSettings) id = into.settings.intern(from.settings[id]);
        }
        // Assigning to an existing name keeps its map position, and that position indexes the
        // parallel placements and settings_of vectors.
        auto [at, fresh] = into.netlists.insert_or_assign(entry->first, std::move(entry.value()));
        if (fresh) {
            into.placements.push_back(std::move(from.placements[k]));
            into.settings_of.push_back(std::move(settings_of));
        } else {
            const auto position = static_cast<size_t>(at - into.netlists.begin());
            into.placements[position] = std::move(from.placements[k]);
            into.settings_of[position] = std::move(settings_of);
        }
    }
}

uint32_t SettingsTexts::intern(std::string_view text) {
    const uint64_t h = std::hash<std::string_view>{}(text);
    // The entry is tentatively given the next index, which is exactly the index returned below
    // when the text is appended.
    auto [at, fresh] = by_hash_.try_emplace(h, static_cast<uint32_t>(ends_.size()));
    // An equal hash with a different text falls through and is stored again under a new index,
    // while the hash entry keeps pointing at the first text.
    if (!fresh && (*this)[at->second] == text) return at->second;
    text_ += text;
    ends_.push_back(text_.size());
    return static_cast<uint32_t>(ends_.size() - 1);
}

std::optional<JsonValue> settings_value(std::string_view text) {
    auto d = doc::parse_json(text);
    if (!d) return std::nullopt;
    auto value = read_json_value(*d, d->root());
    // Text that parses but is not an object, such as an array, also gives nothing.
    if (!value || !value->as_object()) return std::nullopt;
    return std::move(*value);
}

doc::ReadResult<LvsSchematics> lvs_schematics_from_json(std::string_view text) {
    if (auto direct = read_lvs_schematics_direct(text)) return std::move(*direct);
    // After an interrupt the slower tree parse is not attempted; the interruption is reported
    // instead.
    if (interrupt_seen()) return std::unexpected(interrupted_error().to_string());
    // The direct reader leaves the same texts in either form: the tree reader
    // gives the record or the error.
    auto d = doc::parse_json(text);
    if (!d) return std::unexpected(std::move(d.error()));
    auto netlists = read_recursive_netlist(*d, d->root());
    if (!netlists) return std::unexpected(std::move(netlists.error()));
    // The fallback passes through the same conversion, so both paths give the same record.
    return lvs_schematics(std::move(*netlists));
}

}  // namespace zarvo::netlist
