/*
 * Maps each pin's port positions to names in its cell's port list and turns every pin resolving to
 * two or more names into a group, unless an earlier pin of that cell gave the same set of names.
 */
#include "core/extract/pin_groups.hpp"

#include <algorithm>
#include <set>

namespace zarvo::extract {

std::vector<PortGroup> equivalent_ports_from_pins(const gds::GdsLayout& layout) {
    std::vector<PortGroup> groups;
    // A cell that lists one pin twice would have its open ports reported twice.
    std::set<std::vector<std::string>> seen;
    for (const auto& [cell, pins] : layout.cell_pins) {
        auto ports = layout.cell_ports.find(cell);
        if (ports == layout.cell_ports.end()) continue;
        const std::vector<gds::CellPort>& list = ports->second;
        const std::string component = gds::component_name(layout, cell);
        // Cleared per cell, so identical groups in different cells are both kept.
        seen.clear();
        for (const gds::CellPin& pin : pins) {
            std::vector<std::string> names;
            for (uint64_t n : pin.ports)
                if (n < list.size()) names.push_back(list[n].name);
            if (names.size() < 2) continue;
            // The key is sorted and deduplicated, so pins {b,a} and {a,b,a} both key {a,b} and the
            // second is dropped; the group itself keeps the names' given order and repeats.
            std::vector<std::string> key = names;
            std::ranges::sort(key);
            const auto [dup, dup_end] = std::ranges::unique(key);
            key.erase(dup, dup_end);
            if (seen.insert(std::move(key)).second) groups.push_back(PortGroup{component, std::move(names), cell});
        }
    }
    return groups;
}

}  // namespace zarvo::extract
