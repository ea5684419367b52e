// Schematic netlists as the LVS run keeps them: the records, and beside them
// each netlist's placements as the few numbers the run reads. A placement
// kept as a map of generic values costs a few hundred bytes and three
// allocations; a schematic of a million instances holds a million of them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/document.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/json_value.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// What the run reads of a placement: "x", "y" and "rotation" as floats
// (absent or non-numeric ones are 0) and whether "mirror" is true.
struct PlacementPoint {
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
    bool mirror = false;

    bool operator==(const PlacementPoint&) const = default;
};

PlacementPoint placement_point(const Placement& placement);

using PlacementPoints = OrderedMap<std::string, PlacementPoint>;  // instance name -> point

// Of the placements, in their order.
PlacementPoints placement_points(const OrderedMap<std::string, Placement>& placements);

inline constexpr uint32_t kNoSettings = UINT32_MAX;

// Distinct settings texts, one after another in one buffer: a schematic may
// hold hundreds of thousands of them (each route piece with a length of its
// own), which one string and one table entry apiece would multiply.
class SettingsTexts {
public:
    SettingsTexts() = default;
    SettingsTexts(std::initializer_list<std::string_view> texts) {
        for (std::string_view t : texts) intern(t);
    }

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](size_t k) const {
        const size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(text_).substr(begin, ends_[k] - begin);
    }
    // The index of `text`, which is added when it is new. Texts are found by
    // their hash; one whose hash another text holds is kept again.
    uint32_t intern(std::string_view text);

    bool operator==(const SettingsTexts& o) const { return text_ == o.text_ && ends_ == o.ends_; }

private:
    std::string text_;
    std::vector<size_t> ends_;
    OrderedMap<uint64_t, uint32_t> by_hash_;
};

struct LvsSchematics {
    RecursiveNetlist netlists;                 // their placements and instance settings are empty
    std::vector<PlacementPoints> placements;   // each netlist's, in the map's order
    // The instances' settings as compact JSON objects, each distinct text
    // kept once and read only where instance matching needs it (to tell
    // instances of one component at one point apart): `settings_of[netlist]
    // [instance]`, by position in the map and in the netlist's instances,
    // indexes `settings` in the order of first use, or is kNoSettings for
    // none (or an empty map). Texts of one value may differ in how they
    // write it (1e1, 10).
    std::vector<std::vector<uint32_t>> settings_of;
    SettingsTexts settings;

    bool operator==(const LvsSchematics&) const = default;
};

// The netlists with their placements turned into points and their
// instances' settings into the table.
LvsSchematics lvs_schematics(RecursiveNetlist netlists);

// Adds the netlists of `from` to `into` as files are merged: a name met again
// keeps its first position and takes the new netlist, with its placements
// and settings.
void merge_lvs_schematics(LvsSchematics& into, LvsSchematics from);

// A JSON text read as recursive_netlist_from_json does with
// SchematicDetail::Full, placements as points and settings in the table:
// the same as lvs_schematics of that, or the same error.
doc::ReadResult<LvsSchematics> lvs_schematics_from_json(std::string_view text);

// A settings text of the table as its value: an object, or nothing for a
// text that does not read as one.
std::optional<JsonValue> settings_value(std::string_view text);

}  // namespace zarvo::netlist
