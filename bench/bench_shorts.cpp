// Short detection against layout extraction on the gdsfactory-made layouts
// of bench/gen_gf_layouts.py --cladding: each stage timed alone (best of
// five), so that the cost of shorts is not a difference of two long runs.
//
//   bench_shorts DIR [N...]    DIR/gf_grid_clad_N.gds, by default N = 1000, 10000, 50000, 100000
//
// The stages: extract_layout (load and extraction); detect_shorts with
// short layer 1/0 and the connected pair 1/0 - 111/0; derive_equivalent_ports
// with the same layers ("auto").
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/port_table.hpp"
#include "core/shorts/equivalent_ports.hpp"
#include "core/shorts/short_detection.hpp"

using namespace zarvo;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_shorts DIR [N...]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::vector<long> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {1000, 10000, 50000, 100000};

    const std::vector<shorts::LayerSpec> short_layers{{1, 0}};
    const std::vector<shorts::LayerPair> pairs{{{1, 0}, {111, 0}}};
    std::printf("%10s %12s %12s %12s %8s %8s\n", "instances", "extract s", "shorts s", "auto s", "shorts", "owners");
    for (long n : sizes) {
        const auto path = dir / ("gf_grid_clad_" + std::to_string(n) + ".gds");
        auto x = extract::extract_layout(path, 1, {});
        if (!x) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), x.error().to_string().c_str());
            return 1;
        }
        const double extract_s = best_of(5, [&] { (void)extract::extract_layout(path, 1, {}); });
        const auto table = extract::ports_by_base_name(x->layout);
        size_t found = 0;
        const double shorts_s = best_of(5, [&] {
            auto r = shorts::detect_shorts(x->layout, x->netlist, short_layers, pairs, zarvo::extract::port_locations(*x), 0.1, {},
                                           table, {});
            found = r ? r->size() : 0;
        });
        const double auto_s = best_of(5, [&] { (void)shorts::derive_equivalent_ports(x->layout, short_layers, pairs); });
        std::printf("%10ld %12.4f %12.4f %12.4f %8zu %8zu\n", n, extract_s, shorts_s, auto_s, found,
                    x->netlist.instances.size());
    }
    return 0;
}
