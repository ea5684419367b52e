// Reading and writing a large flat netlist in JSON and YAML.
//
//   bench_netlist_io                 generate 200,000 instances and nets, time both forms
//   bench_netlist_io FILE.json FILE.yaml   time reading the given texts (see bench_netlist_io.py)
//   bench_netlist_io --schematic FILE.json  time reading a schematic as lvs and simplify do
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/file_io.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/recursive_netlist.hpp"

using namespace zarvo::netlist;

namespace {

// Builds a ring of n straights: net i joins straight_i.o2 to straight_((i+1)%n).o1, so the last
// wraps to the first and there are n nets. The two ports name ends that are already in nets.
ExtractedNetlist generate(size_t n) {
    ExtractedNetlist net;
    net.instances.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        net.instances.insert_or_assign("straight_" + std::to_string(i), "straight_L10_N2_CSxs_sc");
    }
    net.nets.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        net.nets.push_back({{"straight_" + std::to_string(i), "o2"},
                            {"straight_" + std::to_string((i + 1) % n), "o1"}});
    }
    net.ports.insert_or_assign("o1", InstancePort{"straight_0", "o1"});
    net.ports.insert_or_assign("o2", InstancePort{"straight_" + std::to_string(n - 1), "o2"});
    return net;
}

}  // namespace

int main(int argc, char** argv) {
    std::string json, yaml;
    // Reads the schematic once, then times parsing it at Connectivity detail, as lvs does, and in
    // full. count holds the number of netlists.
    if (argc == 3 && std::string(argv[1]) == "--schematic") {
        json = *read_file(argv[2]);
        size_t count = 0;
        double lvs = best_of(3, [&] {
            count = recursive_netlist_from_json(json, SchematicDetail::Connectivity)->size();
        });
        double full = best_of(3, [&] { count = recursive_netlist_from_json(json)->size(); });
        std::printf("read schematic as lvs does    %8.1f ms  (%zu netlists, %zu bytes)\n", lvs * 1e3, count,
                    json.size());
        std::printf("read schematic in full        %8.1f ms\n", full * 1e3);
        return 0;
    }
    // Two arguments are taken in order as JSON text, then YAML text.
    if (argc == 3) {
        json = *read_file(argv[1]);
        yaml = *read_file(argv[2]);
    } else {
        // Otherwise 200,000 instances are generated and both writes are timed; their output is the
        // text read below.
        ExtractedNetlist net = generate(200'000);
        double tj = best_of(5, [&] { json = *net.to_json(); });
        double ty = best_of(5, [&] { yaml = *net.to_yaml(); });
        std::printf("write json  %8.1f ms  (%zu bytes)\n", tj * 1e3, json.size());
        std::printf("write yaml  %8.1f ms  (%zu bytes)\n", ty * 1e3, yaml.size());
    }
    size_t count = 0;
    // count is overwritten by the YAML read, so both printed lines show the YAML net count.
    double rj = best_of(5, [&] { count = extracted_netlist_from_json(json)->nets.size(); });
    double ry = best_of(3, [&] { count = extracted_netlist_from_yaml(yaml)->nets.size(); });
    std::printf("read json   %8.1f ms  (%zu nets)\n", rj * 1e3, count);
    std::printf("read yaml   %8.1f ms  (%zu nets)\n", ry * 1e3, count);
    return 0;
}
