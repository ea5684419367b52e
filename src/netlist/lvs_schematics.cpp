#include "netlist/lvs_schematics.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "netlist/json_netlist_reader.hpp"

namespace zarvo::netlist {

namespace {

double number(const Placement& p, const char* key) {
    auto it = p.find(key);
    if (it == p.end()) return 0.0;
    return it->second.as_number().value_or(0.0);
}

}  // namespace

PlacementPoint placement_point(const Placement& p) {
    PlacementPoint point{number(p, "x"), number(p, "y"), number(p, "rotation"), false};
    if (auto it = p.find("mirror"); it != p.end()) {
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

void intern_settings(LvsSchematics& s, const std::function<const JsonValue*(size_t, size_t)>& value_of) {
    s.settings_of.assign(s.netlists.size(), {});
    s.settings.clear();
    std::unordered_map<std::string, uint32_t> ids;  // compact JSON text -> entry
    size_t k = 0;
    for (const auto& [name, netlist] : s.netlists) {
        std::vector<uint32_t>& of = s.settings_of[k];
        of.assign(netlist.instances.size(), kNoSettings);
        for (size_t i = 0; i < of.size(); ++i) {
            const JsonValue* value = value_of(k, i);
            const JsonObject* members = value ? value->as_object() : nullptr;
            if (!members || members->empty()) continue;
            TextWriter w(OutputStyle::JsonCompact);
            write_json_value(w, *value);
            auto text = std::move(w).finish();
            if (!text) continue;
            auto [it, fresh] = ids.try_emplace(std::move(*text), static_cast<uint32_t>(s.settings.size()));
            if (fresh) s.settings.push_back(*value);
            of[i] = it->second;
        }
        ++k;
    }
}

LvsSchematics lvs_schematics(RecursiveNetlist netlists) {
    LvsSchematics out;
    out.placements.reserve(netlists.size());
    std::vector<std::vector<JsonValue>> settings;
    settings.reserve(netlists.size());
    for (auto it = netlists.begin(); it != netlists.end(); ++it) {
        out.placements.push_back(placement_points(it->second.placements));
        it.value().placements = {};
        std::vector<JsonValue>& values = settings.emplace_back();
        values.reserve(it->second.instances.size());
        for (auto inst = it.value().instances.begin(); inst != it.value().instances.end(); ++inst) {
            std::vector<JsonMember> members;
            members.reserve(inst->second.settings.size());
            for (auto m = inst.value().settings.begin(); m != inst.value().settings.end(); ++m)
                members.push_back({m->first, std::move(m.value())});
            values.push_back(JsonValue{make_json_object(std::move(members))});
            inst.value().settings = {};
        }
    }
    out.netlists = std::move(netlists);
    intern_settings(out, [&](size_t k, size_t i) { return &settings[k][i]; });
    return out;
}

doc::ReadResult<LvsSchematics> lvs_schematics_from_json(std::string_view text) {
    if (auto direct = read_lvs_schematics_direct(text)) return std::move(*direct);
    // The direct reader leaves the same texts in either form: the tree reader
    // gives the record or the error.
    auto d = doc::parse_json(text);
    if (!d) return std::unexpected(std::move(d.error()));
    auto netlists = read_recursive_netlist(*d, d->root());
    if (!netlists) return std::unexpected(std::move(netlists.error()));
    return lvs_schematics(std::move(*netlists));
}

}  // namespace zarvo::netlist
