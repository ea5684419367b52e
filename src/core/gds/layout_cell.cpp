#include "core/gds/layout_cell.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace zarvo::gds {

namespace {

void append_int(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Truncated toward zero and clamped to 32 bits; NaN gives 0.
int32_t angle_to_int32(double angle) {
    if (std::isnan(angle)) return 0;
    if (angle >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (angle <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(angle);
}

struct Placement {
    double rotation = 0.0;
    double magnification = 1.0;
    bool mirror = false;
};

Placement placement_of(const std::optional<GdsStrans>& strans) {
    Placement p;
    if (!strans) return p;
    p.rotation = strans->angle.value_or(0.0);
    p.magnification = strans->magnification.value_or(1.0);
    p.mirror = strans->reflection;
    return p;
}

// The attribute-0 value, as const as the properties.
template <class Properties>
auto name_property(Properties& properties) -> decltype(&properties.front().value) {
    for (auto& p : properties)
        if (p.attribute == 0) return &p.value;
    return nullptr;
}

std::string generated_name(std::string_view cell, int64_t x, int64_t y, const Placement& p) {
    std::string name;
    name.reserve(cell.size() + 24);
    name.append(cell);
    name += '_';
    append_int(name, x);
    name += '_';
    append_int(name, y);
    if (p.rotation != 0.0) {
        name += "_r";
        append_int(name, angle_to_int32(p.rotation));
    }
    if (p.mirror) name += "_m";
    return name;
}

void add_array(LayoutCell& cell, const GdsAref& ref) {
    const Placement p = placement_of(ref.strans);
    const ArrayPlacement at = array_placement(ref);
    if (at.size() == 0) return;
    const std::string* given = name_property(ref.properties);
    const std::string base = given ? *given : generated_name(ref.sname, at.x0, at.y0, p);
    cell.instances.reserve(cell.instances.size() + static_cast<size_t>(at.size()));
    for (int64_t i = 0; i < at.columns; ++i) {
        for (int64_t j = 0; j < at.rows; ++j) {
            CellInstance inst;
            inst.name.reserve(base.size() + 14);
            inst.name = base;
            inst.name += '<';
            append_int(inst.name, i);
            inst.name += '.';
            append_int(inst.name, j);
            inst.name += '>';
            inst.cell = ref.sname;
            inst.x = at.x(i, j);
            inst.y = at.y(i, j);
            inst.rotation = p.rotation;
            inst.magnification = p.magnification;
            inst.mirror = p.mirror;
            cell.instances.push_back(std::move(inst));
        }
    }
}

// `Name` and `Properties` are those of a GdsSref whose names are moved into
// the cell, or of a const one, whose names are copied.
template <class Name, class Properties>
void add_sref(LayoutCell& cell, Name&& sname, const std::optional<GdsStrans>& strans, GdsPoint xy,
              Properties& properties) {
    const Placement p = placement_of(strans);
    CellInstance inst;
    if (auto* given = name_property(properties))
        inst.name = std::move(*given);  // a copy from a const structure
    else
        inst.name = generated_name(sname, xy.x, xy.y, p);
    inst.cell = std::move(sname);
    inst.x = xy.x;
    inst.y = xy.y;
    inst.rotation = p.rotation;
    inst.magnification = p.magnification;
    inst.mirror = p.mirror;
    cell.instances.push_back(std::move(inst));
}

// `Structure` is GdsStructure, whose names are moved into the cell, or
// const GdsStructure, whose names are copied.
template <class Structure>
LayoutCell build_cell(Structure& structure) {
    LayoutCell cell;
    cell.name = structure.name;
    // Room for every placement at once; the layout has bounded their number.
    size_t placements = 0;
    for (const GdsElement& element : structure.elements) {
        if (std::holds_alternative<GdsSref>(element)) {
            ++placements;
        } else if (const auto* array = std::get_if<GdsAref>(&element); array && array->columns > 0 && array->rows > 0) {
            placements += static_cast<size_t>(array->columns) * static_cast<size_t>(array->rows);
        }
    }
    cell.instances.reserve(placements);
    for (auto& element : structure.elements) {
        if (auto* ref = std::get_if<GdsSref>(&element)) {
            add_sref(cell, std::move(ref->sname), ref->strans, ref->xy, ref->properties);
        } else if (const auto* array = std::get_if<GdsAref>(&element)) {
            add_array(cell, *array);
        } else if (const auto* text = std::get_if<GdsText>(&element)) {
            cell.labels.push_back(CellLabel{text->string, text->xy.x, text->xy.y, text->layer, text->texttype});
        }
    }
    return cell;
}

}  // namespace

LayoutCell cell_from_gds_struct(const GdsStructure& structure) { return build_cell(structure); }

LayoutCell cell_from_gds_struct(GdsStructure&& structure) { return build_cell(structure); }

void add_reference(LayoutCell& cell, std::string&& sname, const std::optional<GdsStrans>& strans, GdsPoint xy,
                   std::vector<GdsProperty>& properties) {
    add_sref(cell, std::move(sname), strans, xy, properties);
}

void add_array_reference(LayoutCell& cell, const GdsAref& array) { add_array(cell, array); }

void name_copies(LayoutCell& cell) {
    std::vector<CellInstance>& instances = cell.instances;
    if (instances.size() < 2) return;
    // Names seldom repeat: an equal hash is looked for first, in a flat
    // table of hashes, which costs less than a set of the names of a cell
    // of a million instances.
    std::vector<uint64_t> seen(std::bit_ceil(2 * instances.size()), 0);
    const size_t mask = seen.size() - 1;
    bool repeated = false;
    for (const CellInstance& inst : instances) {
        const uint64_t h = std::hash<std::string>{}(inst.name) | 1;  // 0 marks a free slot
        size_t k = h & mask;
        while (seen[k] != 0 && seen[k] != h) k = (k + 1) & mask;
        if (seen[k] == h) {
            repeated = true;
            break;
        }
        seen[k] = h;
    }
    if (!repeated) return;
    std::vector<uint64_t>().swap(seen);

    // Views of each name's first instance, which keeps it, and of the names given.
    std::unordered_set<std::string_view> taken;
    taken.reserve(instances.size());
    std::vector<size_t> copies;
    for (size_t k = 0; k < instances.size(); ++k)
        if (!taken.insert(instances[k].name).second) copies.push_back(k);
    std::unordered_map<std::string, uint64_t> next;  // the suffix to try next, by name
    for (size_t k : copies) {
        CellInstance& inst = instances[k];
        uint64_t& n = next.try_emplace(inst.name, 2).first->second;
        std::string name;
        do {
            name = inst.name + "#" + std::to_string(n++);
        } while (taken.contains(name));
        inst.name = std::move(name);
        inst.copy = true;
        taken.insert(inst.name);
    }
}

ArrayPlacement array_placement(const GdsAref& array) {
    ArrayPlacement at;
    if (array.columns <= 0 || array.rows <= 0) return at;
    at.columns = array.columns;
    at.rows = array.rows;
    at.x0 = array.xy[0].x;
    at.y0 = array.xy[0].y;
    at.col_dx = (array.xy[1].x - at.x0) / at.columns;
    at.col_dy = (array.xy[1].y - at.y0) / at.columns;
    at.row_dx = (array.xy[2].x - at.x0) / at.rows;
    at.row_dy = (array.xy[2].y - at.y0) / at.rows;
    return at;
}

uint64_t placed_name_bytes(const std::string& sname, const std::vector<GdsProperty>& properties, bool array) {
    // A generated name adds at most "_<x>_<y>" of 32-bit numbers to the cell's
    // (rotation and mirror flags aside); an array element adds "<column.row>".
    const std::string* given = name_property(properties);
    return (given ? given->size() : sname.size() + 24) + (array ? 13 : 0) + sname.size();
}

}  // namespace zarvo::gds
