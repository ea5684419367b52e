// The comparison and its passes on a large layout netlist against its
// schematic, with a few hundred differences, at three sizes to show growth.
//
//   bench_lvs_compare            100,000 layout instances / 200,000 nets, and 1/4, 1/2 of that
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.hpp"
#include "core/lvs/compare.hpp"
#include "core/lvs/equivalent_ports_pass.hpp"
#include "core/lvs/net_error_merge.hpp"
#include "core/lvs/post_shorts_pass.hpp"

using namespace zarvo::lvs;
using zarvo::netlist::ExtractedNetlist;

namespace {

// Instance names: mmi_i for the six-port parts, straight_i for the layout-only straights between
// them.
std::string m(size_t i) { return "mmi_" + std::to_string(i); }
std::string w(size_t i) { return "straight_" + std::to_string(i); }

// Inputs shared by compare_netlists and the later passes: both netlists, the layout's open ports,
// each component's port list, groups of equivalent ports, and the shorts given to the shorts pass.
struct Case {
    ExtractedNetlist schematic;
    ExtractedNetlist layout;
    std::vector<InstancePort> open_ports;
    ComponentPortTable table;
    std::vector<PortGroup> groups;
    std::vector<GeometricShort> shorts;
};

// n mmi instances with six ports; per mmi the layout has one straight and
// four nets (one schematic connection through the straight, two direct),
// the schematic three connections. Then about 1/250 of n differences.
Case generate(size_t n) {
    Case c;
    // Ports per component. mmi_b, the mismatched component, has no entry.
    c.table.insert_or_assign("mmi", std::vector<std::string>{"o1", "o2", "o3", "o4", "o5", "o6"});
    c.table.insert_or_assign("straight", std::vector<std::string>{"o1", "o2"});
    // o5 and o6 of every mmi form one group of equivalent ports, which the o6 variant below relies
    // on.
    c.groups = {{"mmi", {"o5", "o6"}}};
    auto& s = c.schematic;
    auto& l = c.layout;
    s.instances.reserve(n);
    l.instances.reserve(2 * n);
    s.nets.reserve(3 * n);
    l.nets.reserve(4 * n);
    // Each difference kind has its own residue modulo 250: 7 component mismatch, 3 wrong
    // connection, 11 equivalent port used, 5 open port, 13 short. With n=12,500 each kind occurs
    // 50 times.
    const size_t step = 250;
    for (size_t i = 0; i < n; ++i) {
        bool odd = i % step == 7;
        s.instances.insert_or_assign(m(i), "mmi");
        l.instances.insert_or_assign(m(i), odd ? "mmi_b" : "mmi");  // component mismatches
    }
    // Straights are added after all mmis, so the layout holds 2n instances, 100,000 for n=50,000.
    for (size_t i = 0; i < n; ++i) l.instances.insert_or_assign(w(i), "straight");
    for (size_t i = 0; i < n; ++i) {
        // next and far wrap modulo n, so the last mmis connect back to the first ones and every
        // mmi has the same number of nets.
        size_t next = (i + 1) % n;
        size_t far = (i + 7) % n;
        s.nets.push_back({{m(i), "o3"}, {m(next), "o1"}});
        s.nets.push_back({{m(i), "o4"}, {m(next), "o2"}});
        s.nets.push_back({{m(i), "o5"}, {m(far), "o6"}});
        // In the layout, o3 reaches the next mmi's o1 through straight i. The schematic joins them
        // directly, so this difference holds only if the straight is removed or passed through.
        l.nets.push_back({{m(i), "o3"}, {w(i), "o1"}});
        l.nets.push_back({{w(i), "o2"}, {m(next), "o1"}});
        if (i % step == 3) {
            // Goes to far instead of next, so the schematic's net from o4 has no layout match.
            l.nets.push_back({{m(i), "o4"}, {m(far), "o2"}});  // a wrong connection
        } else {
            l.nets.push_back({{m(i), "o4"}, {m(next), "o2"}});
        }
        // Every 250th: made through the equivalent port o6 instead of o5.
        l.nets.push_back({{m(i), i % step == 11 ? "o6" : "o5"}, {m(far), "o6"}});
        if (i % step == 5) c.open_ports.push_back({m(i), "o2"});
        // A short between straight i and straight i+1, touching mmi i's o3 and mmi i+1's o1.
        if (i % step == 13) {
            GeometricShort sh{w(i), w(next), {{{0, 0}, {1, 0}, {1, 1}}}, {{m(i), "o3"}}, {{m(next), "o1"}}, {}};
            c.shorts.push_back(std::move(sh));
        }
    }
    // Adds n/250 schematic-only instances and as many ports. Layout port pi names mmi i*250 + i%2,
    // so odd i point one mmi off: for i=1 the schematic names mmi_250, the layout mmi_251.
    for (size_t i = 0; i < n / step; ++i) {
        s.instances.insert_or_assign("missing_" + std::to_string(i), "mmi");  // not in the layout
        s.ports.insert_or_assign("p" + std::to_string(i), InstancePort{m(i * step), "o1"});
        l.ports.insert_or_assign("p" + std::to_string(i), InstancePort{m(i * step + (i % 2)), "o1"});
    }
    return c;
}

}  // namespace

int main() {
    std::printf("%10s %8s %8s %10s %10s %10s %10s %10s %8s\n", "layout", "nets", "errors", "compare",
                "eqports", "shorts", "collapse", "merge", "total");
    // n mmis give 2n layout instances and 4n layout nets. The largest size, 50,000, matches the
    // 100,000 instances and 200,000 nets of the heading.
    for (size_t n : {12'500u, 25'000u, 50'000u}) {
        Case c = generate(n);
        LvsResult base, result;
        double tc = best_of(5, [&] { base = compare_netlists(c.schematic, c.layout, c.open_ports, c.table); });
        double te = 1e300, ts = 1e300, tl = 1e300, tm = 1e300;
        // The passes change result in place, so each of five runs restarts from a copy of the
        // compare result. The passes run in the order shown, and each one's fastest single run is
        // kept.
        for (int run = 0; run < 5; ++run) {
            result = base;
            te = std::min(te, best_of(1, [&] { equivalent_ports_pass(result, c.groups, c.schematic, c.layout); }));
            // Shorts are not an input of compare_netlists, so they are put into the result just
            // before the pass that reads them.
            result.shorts = c.shorts;
            ts = std::min(ts, best_of(1, [&] { post_shorts_pass(result, c.schematic, c.groups); }));
            tl = std::min(tl, best_of(1, [&] {
                               collapse_equivalent_connections(result, c.schematic, c.layout, c.groups);
                           }));
            tm = std::min(tm, best_of(1, [&] { merge_net_errors(result); }));
        }
        // Errors are counted on the result after all passes of the last run.
        size_t errors = result.instance_errors.size() + result.net_errors.size() + result.port_errors.size() +
                        result.open_errors.size() + result.shorts.size();
        std::printf("%10zu %8zu %8zu %8.1fms %8.1fms %8.1fms %8.2fms %8.2fms %6.1fms\n", c.layout.instances.size(),
                    c.layout.nets.size(), errors, tc * 1e3, te * 1e3, ts * 1e3, tl * 1e3, tm * 1e3,
                    (tc + te + ts + tl + tm) * 1e3);
        // For the largest size only, this also prints compare's own error counts before any pass.
        if (n == 50'000u) {
            std::printf("compare: %zu instance, %zu net, %zu port, %zu open errors\n", base.instance_errors.size(),
                        base.net_errors.size(), base.port_errors.size(), base.open_errors.size());
        }
    }
}
