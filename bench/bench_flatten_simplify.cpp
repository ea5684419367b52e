// Flattening a netlist hierarchy and removing two-port instances.
//
//   bench_flatten_simplify
//
// Flattening: a tree of N netlists of 100 instances each (netlist i holds
// netlists 10i+1 .. 10i+10 as instances, the rest are leaves chained by nets).
// Simplification: a flat netlist of pads joined by pairs of straights, four
// nets per pad, with every straight removable.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.hpp"
#include "netlist/flatten.hpp"
#include "netlist/two_port_simplification.hpp"

using namespace zarvo::netlist;

namespace {

// Builds netlists named cell0..cell{netlists-1}, each with `instances` entries i0, i1, and so on.
// For k below 10, entry ik of cell i refers to cell(10i+1+k) when that index exists, so cell0
// holds cell1..cell10. With netlists=250, cell24 holds cell241..cell249 as i0..i8, and its i9
// falls back to a straight.
RecursiveNetlist hierarchy(int netlists, int instances) {
    RecursiveNetlist m;
    m.reserve(static_cast<size_t>(netlists));
    for (int i = 0; i < netlists; ++i) {
        GfNetlist n;
        for (int k = 0; k < instances; ++k) {
            int child = 10 * i + 1 + k;
            Instance inst;
            // Only the first ten entries may be subcells, and only while the child index is below
            // `netlists`; every other entry is a leaf straight.
            inst.component = k < 10 && child < netlists ? "cell" + std::to_string(child) : "straight_L10_N2_CSxs_sc";
            inst.settings.insert_or_assign("length", JsonValue{10.0});
            n.instances.insert_or_assign("i" + std::to_string(k), std::move(inst));
        }
        // Chains the entries in order, ik.o2 to i(k+1).o1, giving instances-1 nets per netlist (99
        // for 100).
        for (int k = 0; k + 1 < instances; ++k) {
            n.nets.push_back({{"i" + std::to_string(k), "o2"}, {"i" + std::to_string(k + 1), "o1"}});
        }
        // The netlist's two ports are the free ends of the chain: o1 of the first entry and o2 of
        // the last.
        n.ports.insert_or_assign("o1", InstancePort{"i0", "o1"});
        n.ports.insert_or_assign("o2", InstancePort{"i" + std::to_string(instances - 1), "o2"});
        m.insert_or_assign("cell" + std::to_string(i), std::move(n));
    }
    return m;
}

// Makes pads+1 pad instances and 2*pads straights with four nets per k. Pad k's o2 runs through
// straights sa and sb to pad k+1's o1, and a fourth net joins pad k's e1 directly to pad k+1's e2.
// With pads=62,500 that is 62,501 pads, 125,000 straights and 250,000 nets.
ExtractedNetlist pads_and_straights(size_t pads) {
    ExtractedNetlist n;
    n.instances.reserve(3 * pads);
    n.nets.reserve(4 * pads);
    auto pad = [](size_t k) { return "pad" + std::to_string(k); };
    for (size_t k = 0; k < pads; ++k) {
        std::string a = "sa" + std::to_string(k), b = "sb" + std::to_string(k);
        n.instances.insert_or_assign(pad(k), "pad");
        n.instances.insert_or_assign(a, "straight");
        n.instances.insert_or_assign(b, "straight");
        n.nets.push_back({{pad(k), "o2"}, {a, "o1"}});
        n.nets.push_back({{a, "o2"}, {b, "o1"}});
        n.nets.push_back({{b, "o2"}, {pad(k + 1), "o1"}});
        n.nets.push_back({{pad(k), "e1"}, {pad(k + 1), "e2"}});
    }
    // The closing pad is needed because the last loop pass already names pad(pads) in its nets.
    n.instances.insert_or_assign(pad(pads), "pad");
    n.ports.insert_or_assign("in", InstancePort{pad(0), "o1"});
    return n;
}

}  // namespace

int main() {
    std::printf("flatten_netlist, trees of netlists with 100 instances each\n");
    for (int count : {250, 500, 1000, 2000}) {
        RecursiveNetlist m = hierarchy(count, 100);
        ExtractedNetlist flat;
        // flat is reassigned on every run, so the printed sizes come from the last run.
        // ns/instance divides by count*100, the instances summed over all netlists, not by the
        // flattened count.
        double t = best_of(5, [&] { flat = *flatten_netlist(m, "cell0"); });
        std::printf("  %5d netlists  %8.1f ms  %7zu instances  %7zu nets  %6.0f ns/instance\n", count, t * 1e3,
                    flat.instances.size(), flat.nets.size(), t * 1e9 / static_cast<double>(count * 100));
    }

    std::printf("remove_two_ports, every straight removable\n");
    // Each pad contributes four nets, so nets/4 pads reproduces the requested net count exactly,
    // for example 1,000,000 nets from 250,000 pads.
    for (size_t nets : {250'000, 500'000, 1'000'000}) {
        ExtractedNetlist n = pads_and_straights(nets / 4);
        ExtractedNetlist out;
        double all = best_of(3, [&] { out = remove_two_ports(n, std::nullopt); });
        std::printf("  %8zu nets  %8.1f ms  -> %7zu nets  %6.0f ns/net\n", n.nets.size(), all * 1e3, out.nets.size(),
                    all * 1e9 / static_cast<double>(n.nets.size()));
    }
    // The filtered runs use the largest case, 250,000 pads and 1,000,000 nets, so they can be read
    // against the last unfiltered line.
    ExtractedNetlist n = pads_and_straights(250'000);
    ExtractedNetlist out;
    double filtered = best_of(3, [&] { out = remove_two_ports(n, std::unordered_set<std::string>{"straight"}); });
    std::printf("  %8zu nets  %8.1f ms  with the filter {straight}\n", n.nets.size(), filtered * 1e3);
    // An empty set differs from std::nullopt above: the printed label treats it as removing
    // duplicates only.
    double none = best_of(3, [&] { out = remove_two_ports(n, std::unordered_set<std::string>{}); });
    std::printf("  %8zu nets  %8.1f ms  with an empty filter (duplicates only)\n", n.nets.size(), none * 1e3);
    return 0;
}
