/*
 * Turns GDSII data into a GdsLayout of named cells with the kfactory metadata. Before any instance
 * is built, it checks how many instances the references would expand to, against a fixed bound and
 * the memory budget. It also finds the cell to extract from. load_gds_layout takes one of two
 * paths. With shapes dropped, the reader builds cells as it goes and reports any overrun itself;
 * otherwise the whole library is read and gds_layout_from_library counts it with expansion_overrun
 * first. Context-info structures feed only the metadata, through layout_of, and never become
 * cells. The top-cell functions honour chosen_top_cell first, then the cells no other cell places,
 * and when there are none they look for a reference cycle to explain why.
 */
#include "core/gds/gds_layout.hpp"

#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/gds/base_cell_name.hpp"
#include "core/gds/gds_reader.hpp"
#include "core/gds/metadata.hpp"
#include "netlist/memory_budget.hpp"

namespace zarvo::gds {

namespace {

// The element that takes the layout past a limit.
netlist::CoreError expansion_error(const ExpansionOverrun& over) {
    // Every message names the structure. An array reference also names its target and size, for
    // example 3 x 4 = 12 elements, with the count taken from the overrun rather than recomputed.
    std::string message = "structure \"" + over.structure + "\"";
    if (const auto& a = over.array)
        message += ": array reference to \"" + a->sname + "\" of " + std::to_string(a->columns) + " x " +
                   std::to_string(a->rows) + " = " + std::to_string(over.count) + " elements";
    // past_memory picks the wording. The memory text gives the running instance total and the
    // estimated bytes against the budget; otherwise the fixed instance bound is quoted.
    if (over.past_memory()) {
        message += " takes the layout past the memory there is: its " + std::to_string(over.instances) +
                   " instances would take about " + netlist::byte_size_text(over.bytes) + " of memory, more than the " +
                   netlist::byte_size_text(over.budget) + " there is";
    } else {
        message += " takes the layout past " + std::to_string(kMaxLayoutInstances) + " instances";
    }
    return netlist::gds_error(std::move(message));
}

// The layout's cells and metadata from the library, which keeps its header
// and the structures `contexts` points into.
GdsLayout layout_of(const GdsLibrary& library, const std::vector<const GdsStructure*>& contexts) {
    GdsLayout layout;
    // Metres times one million gives micrometres per database unit: 1e-9 m per unit gives 0.001.
    layout.dbu = library.meters_per_db_unit * 1000000.0;
    // Without a usable UNITS value the metadata's micrometres are taken at 1 nm per unit.
    read_context_info(contexts, layout.cell_ports, layout.cell_pins, layout.dbu, &layout.cell_functions,
                      &layout.cell_settings);
    return layout;
}

}  // namespace

// Walks structures and elements in file order, as the builders do, and skips the context-info
// structures. Only SREF and AREF elements are counted, each SREF as one instance.
std::optional<ExpansionOverrun> expansion_overrun(const GdsLibrary& library, ExpansionLimits limits) {
    ExpansionCount count(limits);
    for (const GdsStructure& s : library.structures) {
        if (s.name == kContextInfoCell) continue;
        for (const GdsElement& element : s.elements) {
            // Checked before each element, so the walk ends as soon as the count reports it is
            // past its bound; the overrun recorded so far is returned.
            if (count.past_bound()) return count.overrun();
            if (const auto* r = std::get_if<GdsSref>(&element)) count.add_reference(s.name, r->sname, r->properties);
            if (const auto* a = std::get_if<GdsAref>(&element)) count.add_array(s.name, *a);
        }
    }
    // Empty when every element stayed within both limits.
    return count.overrun();
}

netlist::Result<GdsLayout> gds_layout_from_library(GdsLibrary library, Shapes shapes) {
    // Counted before any instance is built, against the memory there is with
    // the library read.
    if (auto over = expansion_overrun(library, {kMaxLayoutInstances, netlist::memory_budget()}))
        return std::unexpected(expansion_error(*over));
    // Pointers into library.structures; they stay valid because the vector is not resized before
    // layout_of reads through them.
    std::vector<const GdsStructure*> contexts;
    for (const GdsStructure& s : library.structures)
        if (s.name == kContextInfoCell) contexts.push_back(&s);
    GdsLayout layout = layout_of(library, contexts);
    // One slot per structure is an upper bound, since context structures are not made cells.
    layout.cells.reserve(library.structures.size());
    for (GdsStructure& s : library.structures) {
        if (s.name != kContextInfoCell) {
            // With shapes dropped the structure is moved into its cell so its elements can be
            // freed; with shapes kept it is copied and the library stays whole for the shape
            // readers.
            LayoutCell cell = shapes == Shapes::Dropped ? cell_from_gds_struct(std::move(s)) : cell_from_gds_struct(s);
            name_copies(cell);
            layout.cells.insert_or_assign(s.name, std::move(cell));
        }
        // Swapping with an empty vector releases the storage, which clear() would keep. This also
        // runs for context structures, after layout_of has already read them.
        if (shapes == Shapes::Dropped) std::vector<GdsElement>().swap(s.elements);
    }
    // Frees the structure list itself, so the library moved into the layout carries only its
    // header fields.
    if (shapes == Shapes::Dropped) std::vector<GdsStructure>().swap(library.structures);
    layout.library = std::move(library);
    return layout;
}

netlist::Result<GdsLayout> load_gds_layout(const std::filesystem::path& path, Shapes shapes) {
    // The reader builds the cells here and returns the context-info structures, the overrun and
    // the header separately.
    if (shapes == Shapes::Dropped) {
        // The cells are built as the file is read: only structures with
        // arrays are held as elements until the whole file is counted.
        auto read = read_gds_cells_file(path, {kMaxLayoutInstances, netlist::memory_budget()});
        if (!read) return std::unexpected(std::move(read.error()));
        // A read that succeeded can still carry an overrun; it becomes the same GdsError the other
        // path gives.
        if (const auto& over = read->overrun) return std::unexpected(expansion_error(*over));
        std::vector<const GdsStructure*> contexts;
        // On this path the reader puts only context-info structures in library.structures, so
        // every one of them is a context.
        for (const GdsStructure& s : read->library.structures) contexts.push_back(&s);
        GdsLayout layout = layout_of(read->library, contexts);
        layout.cells.reserve(read->cells.size());
        for (LayoutCell& cell : read->cells) {
            name_copies(cell);
            // The name is copied out first because the cell is moved in the same call, and C++
            // leaves the order of argument evaluation unspecified.
            std::string name = cell.name;
            layout.cells.insert_or_assign(std::move(name), std::move(cell));
        }
        // The context structures are freed once layout_of has read the metadata from them.
        std::vector<GdsStructure>().swap(read->library.structures);
        layout.library = std::move(read->library);
        layout.file = path;
        return layout;
    }
    auto library = read_gds_file(path);
    if (!library) return std::unexpected(std::move(library.error()));
    auto layout = gds_layout_from_library(std::move(*library), shapes);
    // file is set only on success.
    if (layout) layout->file = path;
    return layout;
}

std::string component_name(const GdsLayout& layout, std::string_view cell) {
    // Skips building a std::string key while no component names are recorded.
    if (!layout.component_names.empty()) {
        if (auto it = layout.component_names.find(std::string(cell)); it != layout.component_names.end())
            return it->second;
    }
    return base_cell_name(cell);
}

std::vector<std::string> top_cell_candidates(const GdsLayout& layout) {
    std::unordered_set<std::string_view> referenced;
    for (const auto& [name, cell] : layout.cells) {
        // Consecutive placements of one cell are inserted once, so 1000 placements of "b" in a row
        // cost one set insertion.
        std::string_view last;  // placements of one cell tend to come together
        for (const CellInstance& inst : cell.instances) {
            // The empty check keeps the first instance from being skipped when its cell name is
            // empty, which would equal the initial `last`.
            if (inst.cell == last && !last.empty()) continue;
            referenced.insert(inst.cell);
            last = inst.cell;
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, cell] : layout.cells)
        if (name != kContextInfoCell && !referenced.contains(name)) out.push_back(name);
    return out;
}

std::optional<std::string> find_top_cell(const GdsLayout& layout) {
    if (!layout.chosen_top_cell.empty()) return layout.chosen_top_cell;
    std::vector<std::string> candidates = top_cell_candidates(layout);
    if (candidates.empty()) return std::nullopt;
    return std::move(candidates.front());
}

netlist::Result<std::string> the_top_cell(const GdsLayout& layout) {
    if (!layout.chosen_top_cell.empty()) return layout.chosen_top_cell;
    std::vector<std::string> candidates = top_cell_candidates(layout);
    // Exactly one candidate is the unambiguous top.
    if (candidates.size() == 1) return std::move(candidates.front());
    if (candidates.size() > 1) {
        return std::unexpected(netlist::gds_error("the layout has " + std::to_string(candidates.size()) +
                                                  " top cells (cells no other cell places), " +
                                                  top_cell_list(candidates) + ": there must be one"));
    }
    // Every cell placed by another: the hierarchy loops back on itself.
    if (auto cycle = find_reference_cycle(layout)) {
        std::string path;
        // Joins the names with arrows: a, b, a gives "a -> b -> a".
        for (const std::string& name : *cycle) path += (path.empty() ? "" : " -> ") + name;
        return std::unexpected(netlist::gds_error("the cell hierarchy contains a cycle: " + path));
    }
    // The file is named only when known; a layout built from a library in memory has no path.
    const std::string file = layout.file.empty() ? "" : " file " + layout.file.native();
    return std::unexpected(netlist::cell_not_found("No cells found in GDS" + file));
}

std::optional<std::string> top_cell_named(const std::vector<std::string>& candidates, std::string_view wanted) {
    // Returns the single candidate the predicate accepts. Both zero matches and a second match
    // give nothing, so an ambiguous name never picks one.
    auto only = [&](auto&& names_it) -> std::optional<std::string> {
        std::optional<std::string> found;
        for (const std::string& c : candidates) {
            if (!names_it(c)) continue;
            if (found) return std::nullopt;
            found = c;
        }
        return found;
    };
    // An exact match wins over base-name matches; only when there is no single exact match is the
    // base name tried.
    if (auto exact = only([&](const std::string& c) { return c == wanted; })) return exact;
    return only([&](const std::string& c) { return base_cell_name(c) == wanted; });
}

std::string top_cell_list(const std::vector<std::string>& candidates) {
    constexpr size_t kShown = 10;
    std::string out;
    // With 12 candidates, the first 10 are quoted and then ", ... 12 in all" follows.
    for (size_t k = 0; k < candidates.size() && k < kShown; ++k) out += (k ? ", \"" : "\"") + candidates[k] + "\"";
    if (candidates.size() > kShown) out += ", ... " + std::to_string(candidates.size()) + " in all";
    return out;
}

std::optional<std::vector<std::string>> find_reference_cycle(const GdsLayout& layout) {
    enum class Mark : uint8_t { Unseen, OnPath, Done };
    // Marks are indexed by a cell's position in layout.cells, found through iterator arithmetic on
    // the ordered map.
    std::vector<Mark> marks(layout.cells.size(), Mark::Unseen);
    struct Frame {
        size_t cell;
        size_t next = 0;  // next instance to follow
    };
    // An explicit stack instead of recursion, so a deep hierarchy cannot exhaust the call stack.
    std::vector<Frame> path;
    for (size_t root = 0; root < layout.cells.size(); ++root) {
        if (marks[root] != Mark::Unseen) continue;
        marks[root] = Mark::OnPath;
        path.push_back({root});
        while (!path.empty()) {
            Frame& f = path.back();
            const LayoutCell& cell = (layout.cells.begin() + static_cast<ptrdiff_t>(f.cell))->second;
            // Every instance has been followed: the cell is Done and is never entered again.
            if (f.next == cell.instances.size()) {
                marks[f.cell] = Mark::Done;
                path.pop_back();
                continue;
            }
            auto child = layout.cells.find(cell.instances[f.next++].cell);
            // References to cells that are not in the layout are ignored.
            if (child == layout.cells.end()) continue;
            const size_t c = static_cast<size_t>(child - layout.cells.begin());
            // A child still on the path closes a cycle.
            if (marks[c] == Mark::OnPath) {
                std::vector<std::string> cycle;
                size_t start = 0;
                while (path[start].cell != c) ++start;
                for (size_t i = start; i < path.size(); ++i)
                    cycle.push_back((layout.cells.begin() + static_cast<ptrdiff_t>(path[i].cell))->first);
                // Repeats the first cell to close the cycle, as in "a", "b", "a".
                cycle.push_back(child->first);
                return cycle;
            }
            // Done children are skipped: their whole subtree was explored without finding a cycle.
            if (marks[c] == Mark::Unseen) {
                marks[c] = Mark::OnPath;
                path.push_back({c});  // `f` is not used after this
            }
        }
    }
    return std::nullopt;
}

}  // namespace zarvo::gds
