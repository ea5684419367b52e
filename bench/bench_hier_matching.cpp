// The schematic selection (flat view and positions), instance matching and
// renaming of a hierarchical lvs run, timed apart from the rest of the run,
// on layouts of bench/gen_gf_hier_layouts.py.
//
//   bench_hier_matching DIR [SIZE...]   DIR/gf_hier_SIZE.gds + .netlist.json (default 1000 10000 100000 1000000)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/schematics.hpp"
#include "bench_timing.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/gds/base_cell_name.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/lvs/instance_matching.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "config/lvs_options.hpp"

using namespace zarvo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hier_matching DIR [SIZE...]\n");
        return 2;
    }
    // Sizes stay as text because they are only pasted into file names.
    std::vector<std::string> sizes;
    for (int i = 2; i < argc; ++i) sizes.emplace_back(argv[i]);
    if (sizes.empty()) sizes = {"1000", "10000", "100000", "1000000"};
    std::printf("%10s %10s %10s %10s %10s %10s %10s %10s\n", "instances", "renamed", "select", "us/inst", "match",
                "us/inst", "rename", "us/inst");
    for (const std::string& size : sizes) {
        const std::string stem = std::string(argv[1]) + "/gf_hier_" + size;
        std::ifstream in(stem + ".netlist.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto schematics = app::read_netlists_json(text.str(), netlist::SchematicDetail::Connectivity);
        auto loaded = gds::load_gds_layout(stem + ".gds");
        if (!schematics || !loaded) {
            std::fprintf(stderr, "cannot read %s\n", stem.c_str());
            return 1;
        }
        // The selection gets the base name of the layout's top cell, or nothing when no top cell
        // is found.
        auto top = gds::find_top_cell(*loaded);
        std::optional<std::string> top_name;
        if (top) top_name = gds::base_cell_name(*top);
        // As the run selects: without the positions by name that only the
        // lyrdb report reads.
        double ts = 1e300;
        netlist::Result<lvs::SchematicSelection> selection;
        // select_lvs_schematic takes its input by move, so each run first builds a fresh
        // LvsSchematics copy outside the timed call. The previous selection is also cleared
        // outside it, so only the selection itself is measured.
        for (int run = 0; run < 3; ++run) {
            netlist::LvsSchematics copy = netlist::lvs_schematics(*schematics);
            selection = {};
            ts = std::min(ts, best_of(1, [&] { selection = lvs::select_lvs_schematic(std::move(copy), top_name, false); }));
        }
        if (!selection) return 1;
        // Component names are set on the loaded layout before extraction, because the next line
        // moves the layout away.
        loaded->component_names = lvs::schematic_component_names(*loaded, *selection);
        auto extraction = extract::extract_loaded_layout(std::move(*loaded), config::kDefaultToleranceNm, selection->hierarchy);
        if (!extraction) return 1;
        lvs::InstanceRenames renames;
        // The renames from the last of three runs are kept, both for the printed count and as the
        // reference result.
        double tm = best_of(3, [&] { renames = lvs::match_instances(*selection, *extraction); });
        double tr = 1e300;
        // rename_instances changes the extraction it is given, so each run renames its own copy.
        // It uses renames matched on that copy, and only the renaming is timed.
        for (int run = 0; run < 3; ++run) {
            extract::LayoutExtraction copy = *extraction;
            lvs::InstanceRenames fresh = lvs::match_instances(*selection, copy);
            tr = std::min(tr, best_of(1, [&] { lvs::rename_instances(copy, fresh); }));
        }
        // The per-instance columns divide by the extracted instance count. For example, 12.0 ms on
        // 10,000 instances prints 1.20 us/inst.
        const double n = static_cast<double>(extraction->netlist.instances.size());
        std::printf("%10.0f %10zu %8.1fms %10.2f %8.1fms %10.2f %8.1fms %10.2f\n", n, renames.size(), ts * 1e3,
                    ts / n * 1e6, tm * 1e3, tm / n * 1e6, tr * 1e3, tr / n * 1e6);
    }
}
