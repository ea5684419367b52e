#include "app/lvs_run.hpp"

#include <algorithm>
#include <span>

#include "config/zarvo_config.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/pin_groups.hpp"
#include "core/gds/base_cell_name.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/lvs/compare.hpp"
#include "core/lvs/equivalent_ports_pass.hpp"
#include "core/lvs/instance_matching.hpp"
#include "core/lvs/lvs_report.hpp"
#include "core/lvs/net_error_merge.hpp"
#include "core/lvs/post_shorts_pass.hpp"
#include "core/lvs/report_to_rdb.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "core/shorts/equivalent_ports.hpp"
#include "core/shorts/short_detection.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/utf8.hpp"
#include "rdb/lyrdb_writer.hpp"

namespace zarvo::app {

namespace {

// Micrometres around a port within which an overlap is the joint itself.
constexpr double kPortMargin = 0.1;

// Names the cell and the netlists there are, the first few when many.
std::string unknown_top_cell(const std::string& name, const netlist::RecursiveNetlist& netlists) {
    std::string out = "top cell '" + name + "' is not among the schematic netlists";
    if (netlists.empty()) return out + " (none were given)";
    constexpr size_t kShown = 20;
    out += " (";
    size_t n = 0;
    for (const auto& [key, netlist] : netlists) {
        if (n == kShown) break;
        if (n++) out += ", ";
        out += key;
    }
    if (netlists.size() > kShown) out += ", ... " + std::to_string(netlists.size()) + " in all";
    return out + ")";
}

std::string layer_text(const shorts::LayerSpec& layer) {
    return "(" + std::to_string(layer.layer) + ", " + std::to_string(layer.datatype) + ")";
}

// The layers checked for shorts that the layout draws nothing on: a short
// cannot be found there, whatever the layout holds. Shapes are BOUNDARY
// elements, the ones short detection reads.
std::vector<std::string> unchecked_layers(const gds::GdsLayout& layout, const std::filesystem::path& file,
                                          std::span<const shorts::LayerSpec> short_layers,
                                          std::span<const shorts::LayerPair> connected_layers) {
    // The layers asked for that no shape has been seen on yet: a chip draws
    // on them all within its first cells, and the walk stops there.
    std::unordered_set<uint64_t> unseen;
    for (const shorts::LayerSpec& l : short_layers) unseen.insert(shorts::layer_key(l));
    for (const shorts::LayerPair& pair : connected_layers) {
        unseen.insert(shorts::layer_key(pair.first));
        unseen.insert(shorts::layer_key(pair.second));
    }
    for (const gds::GdsStructure& s : layout.library.structures) {
        if (unseen.empty()) break;
        if (s.name == gds::kContextInfoCell) continue;
        for (const gds::GdsElement& e : s.elements) {
            if (const auto* b = std::get_if<gds::GdsBoundary>(&e)) unseen.erase(shorts::layer_key({b->layer, b->datatype}));
        }
    }
    auto is_drawn = [&](const shorts::LayerSpec& l) { return !unseen.contains(shorts::layer_key(l)); };
    std::vector<std::string> out;
    std::unordered_set<uint64_t> said;
    for (const shorts::LayerSpec& l : short_layers) {
        if (is_drawn(l) || !said.insert(shorts::layer_key(l)).second) continue;
        out.push_back(file.native() + " draws no shapes on short layer " + layer_text(l) +
                      ": no short can be found there");
    }
    for (const shorts::LayerPair& pair : connected_layers) {
        for (const shorts::LayerSpec& l : {pair.first, pair.second}) {
            if (is_drawn(l)) continue;
            out.push_back(file.native() + " draws no shapes on layer " + layer_text(l) + " of the connected layers " +
                          layer_text(pair.first) + " and " + layer_text(pair.second) +
                          ": no short can be found across them");
            break;
        }
    }
    return out;
}

// Whether any cell of the layout has a kfactory port: without one no
// connection can be extracted.
bool has_ports(const gds::GdsLayout& layout) {
    for (const auto& [cell, ports] : layout.cell_ports)
        if (!ports.empty()) return true;
    return false;
}

netlist::CoreError several_top_cells(const std::filesystem::path& layout, const std::vector<std::string>& candidates,
                                     const std::optional<std::string>& wanted) {
    std::string out = layout.native() + " has " + std::to_string(candidates.size()) +
                      " top cells (cells no other cell places), " + gds::top_cell_list(candidates);
    if (wanted) out += ", and the top cell '" + *wanted + "' names none of them or more than one";
    return netlist::gds_error(out + ": name the one to compare by its cell name or its component as the top cell "
                                    "(--top-cell, top_cell= or top-cell in the configuration), "
                                    "and its schematic netlist by the same name");
}

// The layout names short detection meets, as the comparison knows them.
lvs::RenameMap shorts_renames(const lvs::InstanceRenames& renames, const lvs::RenameMap& copies) {
    lvs::RenameMap out = renames.by_name();
    out.insert(copies.begin(), copies.end());
    return out;
}

// gdsfactory's netlist joins two ports of one instance that lie at one
// point (a zero-length straight's o1 and o2, a pad's two names of one
// contact), a joint the layout's pairing never makes: the instance itself
// joins them. Such a net is dropped where the layout's instance has the two
// ports at one point. Where they also face one way they are one port under
// two names: the name left open beside the other's joint is not open.
void drop_joints_within_instances(lvs::SchematicNets& nets,
                                  const netlist::OrderedMap<std::string, std::string>& instances,
                                  const gds::GdsLayout& layout, const lvs::CellOf& cell_of,
                                  std::vector<netlist::InstancePort>& open_ports) {
    enum class Joint { None, OnePoint, OnePort };
    auto joint = [&](const lvs::SchematicNets::End& a, const lvs::SchematicNets::End& b) {
        if (a.instance != b.instance || a.port == b.port) return Joint::None;
        const auto cell = cell_of(nets.instance(instances, a.instance));
        if (!cell) return Joint::None;
        auto ports = layout.cell_ports.find(std::string(*cell));
        if (ports == layout.cell_ports.end()) return Joint::None;
        auto find = [&](std::string_view name) {
            return std::ranges::find(ports->second, name, &gds::CellPort::name);
        };
        auto pa = find(nets.port(a.port)), pb = find(nets.port(b.port));
        if (pa == ports->second.end() || pb == ports->second.end() || pa->x != pb->x || pa->y != pb->y)
            return Joint::None;
        return pa->rotation == pb->rotation ? Joint::OnePort : Joint::OnePoint;
    };
    std::vector<std::pair<netlist::InstancePort, netlist::InstancePort>> names;  // of one port each
    std::erase_if(nets.nets, [&](const auto& net) {
        // Two names of one port, joined (a sub-circuit's top port and the
        // one it is bound to): a net of the port with itself joins nothing.
        if (net.first.instance == net.second.instance && net.first.port == net.second.port) return true;
        const Joint j = joint(net.first, net.second);
        if (j == Joint::OnePort && !open_ports.empty()) {
            const std::string instance(nets.instance(instances, net.first.instance));
            names.push_back({{instance, std::string(nets.port(net.first.port))},
                             {instance, std::string(nets.port(net.second.port))}});
        }
        return j != Joint::None;
    });
    if (names.empty()) return;
    const std::unordered_set<netlist::InstancePort> open(open_ports.begin(), open_ports.end());
    std::unordered_set<netlist::InstancePort> joined;
    for (const auto& [a, b] : names) {
        if (open.contains(a) != open.contains(b)) joined.insert(open.contains(a) ? a : b);
    }
    std::erase_if(open_ports, [&](const netlist::InstancePort& p) { return joined.contains(p); });
}

std::unordered_set<std::string> chain_names(const std::vector<lvs::GeometricShort>& shorts) {
    std::unordered_set<std::string> names;
    for (const lvs::GeometricShort& s : shorts) {
        names.insert(s.chain1);
        names.insert(s.chain2);
    }
    return names;
}

}  // namespace

bool keep_instance_mismatch(const lvs::InstanceMismatch& mismatch, const std::unordered_set<std::string>& before,
                            const std::unordered_set<std::string>& after,
                            const extract::ComponentPortTable& port_table) {
    const auto* missing = std::get_if<lvs::InstanceMismatch::MissingInSchematic>(&mismatch.value);
    if (!missing) return true;
    if (!before.contains(missing->name) || after.contains(missing->name)) return true;
    auto ports = port_table.find(missing->component);
    return ports != port_table.end() && !ports->second.empty();
}

netlist::Result<lvs::LvsRun> run_lvs(netlist::RecursiveNetlist schematics, const std::filesystem::path& layout_path,
                                     const config::LvsOptions& options) {
    return run_lvs_schematics(netlist::lvs_schematics(std::move(schematics)), layout_path, options);
}

netlist::Result<lvs::LvsRun> run_lvs_schematics(netlist::LvsSchematics schematics,
                                                const std::filesystem::path& layout_path,
                                                const config::LvsOptions& options, bool port_places) {
    // A top cell named for the comparison must be there: another netlist
    // compared in its place could pass without the asked one being checked.
    if (options.top_cell && !schematics.netlists.contains(*options.top_cell)) {
        return std::unexpected(netlist::cell_not_found(unknown_top_cell(*options.top_cell, schematics.netlists)));
    }
    // The layout is read once: naming the compared component and extracting
    // it use the same loaded file. Only short detection reads its shapes.
    const bool shorts_wanted = !options.short_layers.empty() || !options.connected_layers.empty();
    auto loaded = gds::load_gds_layout(layout_path, shorts_wanted ? gds::Shapes::Kept : gds::Shapes::Dropped);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // Each stage below may stop early when the user asks; what it then
    // leaves is not used.
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    std::vector<std::string> warnings =
        shorts_wanted ? unchecked_layers(*loaded, layout_path, options.short_layers, options.connected_layers)
                      : std::vector<std::string>{};
    const bool layout_has_ports = has_ports(*loaded);

    // Two chips in one file: the top cell named for the comparison says
    // which one, as it says which netlist; without it neither is compared.
    const std::vector<std::string> candidates = gds::top_cell_candidates(*loaded);
    if (candidates.size() > 1) {
        std::optional<std::string> chosen;
        if (options.top_cell) chosen = gds::top_cell_named(candidates, *options.top_cell);
        if (!chosen) return std::unexpected(several_top_cells(layout_path, candidates, options.top_cell));
        loaded->chosen_top_cell = std::move(*chosen);
    } else if (candidates.size() == 1) {
        loaded->chosen_top_cell = candidates.front();
    }
    std::optional<std::string> top_name = options.top_cell;
    std::optional<std::string> layout_top = gds::find_top_cell(*loaded);
    if (layout_top && !top_name) top_name = gds::base_cell_name(*layout_top);

    // Only the lyrdb report reads the schematic's positions by name, and it
    // asks for the port places too.
    auto selection = lvs::select_lvs_schematic(
        std::move(schematics), top_name ? std::optional<std::string_view>(*top_name) : std::nullopt, port_places);
    if (!selection) return std::unexpected(netlist::unless_interrupted(std::move(selection.error())));
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    schematics = {};
    // The schematic's nets by number until a pass reads them as texts: at a
    // million instances that is most of what the schematic holds while the
    // layout is extracted.
    lvs::SchematicNets schematic_nets = lvs::number_nets(selection->view.instances, std::move(selection->view.nets));
    lvs::drop_paths_through_instances(schematic_nets);

    loaded->component_names = lvs::schematic_component_names(*loaded, *selection);
    auto extraction = extract::extract_loaded_layout(std::move(*loaded), options.tolerance_nm, selection->hierarchy,
                                                     {.port_places = port_places || shorts_wanted});
    if (!extraction) return std::unexpected(netlist::unless_interrupted(std::move(extraction.error())));
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));

    lvs::InstanceRenames renames = lvs::match_instances(*selection, *extraction, &schematic_nets);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    // A layout cell whose instance pairs with a schematic instance that has a
    // netlist of its own is that netlist, whatever its name says (a changed
    // copy of a sub-circuit): it is flattened too, and the layout extracted
    // and matched again, until no such cell is left.
    while (lvs::compare_as_netlists(extraction->layout, *extraction, renames)) {
        gds::GdsLayout again = std::move(extraction->layout);
        extraction = extract::extract_loaded_layout(std::move(again), options.tolerance_nm, selection->hierarchy,
                                                    {.port_places = port_places || shorts_wanted});
        if (!extraction) return std::unexpected(netlist::unless_interrupted(std::move(extraction.error())));
        renames = lvs::match_instances(*selection, *extraction, &schematic_nets);
        if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    }
    // A second copy of an instance is named after it, as renamed: "mmi1x2#2".
    lvs::RenameMap copies_renamed;
    if (!renames.empty()) {
        if (!extraction->copies.empty())
            copies_renamed = lvs::copy_renames(*extraction, renames.by_name(), selection->view.instances);
        lvs::rename_instances(*extraction, renames);
        lvs::rename_instances(*extraction, copies_renamed);
    }

    extract::ComponentPortTable port_table = extract::ports_by_base_name(extraction->layout);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));

    // Automatic groups need layer geometry; without layers there are none.
    std::vector<extract::PortGroup> groups;
    if (const auto* explicit_groups = std::get_if<std::vector<extract::PortGroup>>(&options.equivalent_ports)) {
        groups = *explicit_groups;
    } else if (shorts_wanted) {
        auto derived = shorts::derive_equivalent_ports(extraction->layout, options.short_layers,
                                                       options.connected_layers);
        if (!derived) return std::unexpected(netlist::unless_interrupted(std::move(derived.error())));
        groups = std::move(*derived);
        if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    }
    if (options.use_pins) {
        std::unordered_set<std::string> grouped;
        for (const auto& g : groups) grouped.insert(g.component);
        for (auto& pin_group : extract::equivalent_ports_from_pins(extraction->layout)) {
            if (!grouped.contains(pin_group.component)) groups.push_back(std::move(pin_group));
        }
    }

    // Short detection is the last to read the loaded file; the reports read
    // the extraction's own tables. It runs ahead of the comparison, which
    // does not depend on it, and the file is let go of before the comparison
    // builds its context, so that the run's peak does not hold both.
    std::vector<lvs::GeometricShort> shorts_found;
    if (shorts_wanted) {
        auto found = shorts::detect_shorts(extraction->layout, extraction->netlist, options.short_layers,
                                           options.connected_layers, extraction->port_places, kPortMargin,
                                           selection->hierarchy, port_table, shorts_renames(renames, copies_renamed));
        if (!found) return std::unexpected(netlist::unless_interrupted(std::move(found.error())));
        if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
        shorts_found = std::move(*found);
        if (!port_places) extraction->port_places = {};
    }
    // Pins belong to their cell: a group applies where its cell is placed.
    const extract::LayoutExtraction& placed = *extraction;
    const lvs::CellOf cell_of = [&placed](std::string_view name) -> std::optional<std::string_view> {
        const auto& instances = placed.netlist.instances;
        auto it = instances.find(std::string(name));
        if (it == instances.end()) return std::nullopt;
        const auto at = static_cast<size_t>(it - instances.begin());
        if (at >= placed.leaf_placements.size()) return std::nullopt;
        return placed.leaf_cells[placed.leaf_placements[at].cell];
    };
    drop_joints_within_instances(schematic_nets, selection->view.instances, extraction->layout, cell_of,
                                 extraction->open_ports);
    extraction->layout = {};

    // Renaming keeps the net ends' positions with their instances.
    lvs::LvsResult result = lvs::compare_netlists(selection->view, schematic_nets, extraction->netlist,
                                                  extraction->open_ports, port_table, &extraction->net_instances,
                                                  &extraction->copies);
    std::vector<uint32_t>().swap(extraction->net_instances);  // read by the comparison only
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    if (!groups.empty() || shorts_wanted)
        selection->view.nets = lvs::net_list(schematic_nets, selection->view.instances);
    if (!groups.empty()) lvs::equivalent_ports_pass(result, groups, selection->view, extraction->netlist, &cell_of);
    if (shorts_wanted) {
        result.shorts = std::move(shorts_found);
        result.ok = result.ok && result.shorts.empty();
        const std::unordered_set<std::string> before = chain_names(result.shorts);
        lvs::post_shorts_pass(result, selection->view, schematic_nets, groups, &cell_of);
        const std::unordered_set<std::string> after = chain_names(result.shorts);
        std::erase_if(result.instance_errors, [&](const lvs::InstanceMismatch& m) {
            return !keep_instance_mismatch(m, before, after, port_table);
        });
        result.update_ok();
    }
    if (!groups.empty()) {
        lvs::collapse_equivalent_connections(result, selection->view, extraction->netlist, groups, &cell_of);
    }
    lvs::merge_net_errors(result);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    if (!result.ok && !layout_has_ports) {
        warnings.push_back(layout_path.native() +
                           " holds no kfactory port metadata (the $$$CONTEXT_INFO$$$ structure gdsfactory writes is "
                           "missing or lists no ports): no connection could be extracted from it; write the layout "
                           "with gdsfactory, which keeps its ports");
    }

    return lvs::LvsRun{std::move(result),          std::move(*extraction),
                       std::move(selection->view), std::move(schematic_nets),
                       std::move(selection->positions), layout_top.value_or(std::string()), std::move(warnings)};
}

std::string report_name(const std::filesystem::path& layout_path) {
    std::string stem = layout_path.stem().native();
    if (stem.empty() || stem == "." || stem == ".." || !netlist::is_valid_utf8(stem)) return "top";
    return stem;
}

netlist::Result<std::string> lvs_report_text(const lvs::LvsRun& run, const std::filesystem::path& layout_path,
                                             ReportFormat format) {
    if (format == ReportFormat::Lyrdb) {
        const lvs::Positions* positions = run.schematic_positions.empty() ? nullptr : &run.schematic_positions;
        const extract::PortLocationMap locations = extract::port_locations(run.layout);
        // KLayout's marker browser finds the markers' cell by its name in the
        // layout; gdsfactory's cell names seldom match the file's.
        const std::string& top = run.layout_top_cell;
        const std::string cell = !top.empty() && netlist::is_valid_utf8(top) ? top : report_name(layout_path);
        rdb::ReportDatabase db = lvs::report_to_rdb(run.result, cell, &locations, positions);
        return rdb::write_report_database(db);
    }
    lvs::LvsReport report = lvs::build_lvs_report(run.result);
    return format == ReportFormat::Json ? lvs::write_report_json(report) : lvs::write_report_yaml(report);
}

Outcome<LvsSettings> lvs_settings(LvsRequest request) {
    auto found = config::find_config();
    if (!found) return failure(std::move(found.error().message));
    const bool top_cell_configured = !request.top_cell && found->settings.top_cell;
    LvsSettings settings{
        config::resolve_lvs_options(found->settings, request.tolerance_nm, std::move(request.short_layers),
                                    std::move(request.connected_layers), std::move(request.equivalent_ports),
                                    request.use_pins, std::move(request.top_cell)),
        std::move(found->warnings), found->file, top_cell_configured ? found->file : std::nullopt};
    return settings;
}

std::optional<std::string> layer_problem(const shorts::LayerSpec& layer) {
    if (config::is_gds_layer_number(layer.layer) && config::is_gds_layer_number(layer.datatype)) return std::nullopt;
    return "layer (" + std::to_string(layer.layer) + ", " + std::to_string(layer.datatype) +
           ") is not a GDS layer: layer numbers and datatypes run from 0 to 65535";
}

Outcome<lvs::LvsRun> check_layout(netlist::RecursiveNetlist schematics, const std::filesystem::path& layout,
                                  const config::LvsOptions& options) {
    return check_layout_schematics(netlist::lvs_schematics(std::move(schematics)), layout, options);
}

Outcome<lvs::LvsRun> check_layout_schematics(netlist::LvsSchematics schematics, const std::filesystem::path& layout,
                                             const config::LvsOptions& options, bool port_places,
                                             const std::optional<std::filesystem::path>& top_cell_file) {
    const bool unknown_configured_top = top_cell_file && options.top_cell &&
                                        !schematics.netlists.contains(*options.top_cell);
    auto run = run_lvs_schematics(std::move(schematics), layout, options, port_places);
    if (!run && unknown_configured_top && std::holds_alternative<netlist::CellNotFound>(run.error().value)) {
        return failure(run.error().to_string() + "; top-cell is set to it in " + top_cell_file->native());
    }
    if (!run) return failure(run.error());
    return std::move(*run);
}

Outcome<std::string> lvs_report(const lvs::LvsRun& run, const std::filesystem::path& layout, ReportFormat format) {
    auto text = lvs_report_text(run, layout, format);
    if (auto stop = netlist::interruption()) return failure(*stop);
    if (!text) return writer_failure(text.error());
    return std::move(*text);
}

}  // namespace zarvo::app
