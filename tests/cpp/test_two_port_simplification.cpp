/*
 * Tests remove_two_ports, which drops instances that have exactly two distinct connected ports
 * (optionally only those whose component is in a filter set) and joins the nets that met them into
 * one net. It also tests the helper steps in the order they are used: connected_ports_by_instance
 * numbers instances and their ports, select_two_port_instances marks the ones to remove,
 * attach_removed_ends records what each removed end touches, and trace_through_removed follows a
 * chain to its far end. Further tests check that a long chain with heavy fan-in is handled, that
 * simplify_gf_netlist keeps the records of surviving instances, and that simplify_recursive
 * simplifies each netlist on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlist/two_port_simplification.hpp"

using namespace zarvo::netlist;

namespace {

using Texts = std::vector<std::string>;

// "a:s b:r" instances (name:component), "a,o-b,i ..." nets, "p=a,o ..." ports.
ExtractedNetlist make(std::string_view instances, std::string_view nets, std::string_view ports = "") {
    // Splits on single spaces and skips the empty words that repeated spaces leave; start steps
    // past each space and ends up just beyond the text.
    auto words = [](std::string_view text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string_view::npos) end = text.size();
            if (end > start) out.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    ExtractedNetlist n;
    for (const std::string& w : words(instances)) {
        size_t colon = w.find(':');
        n.instances.insert_or_assign(w.substr(0, colon), w.substr(colon + 1));
    }
    for (const std::string& w : words(nets)) {
        size_t dash = w.find('-');
        // A net word is split at its first '-', so instance names here cannot contain '-'; both
        // halves must parse, because the optional is dereferenced.
        n.nets.push_back({*InstancePort::parse(w.substr(0, dash)), *InstancePort::parse(w.substr(dash + 1))});
    }
    for (const std::string& w : words(ports)) {
        size_t eq = w.find('=');
        n.ports.insert_or_assign(w.substr(0, eq), *InstancePort::parse(w.substr(eq + 1)));
    }
    return n;
}

// Lists instance names in map order, then the nets, then the top-level ports, with sections
// separated by "|", so an empty netlist reads "| |".
std::string show(const ExtractedNetlist& n) {
    std::string out;
    for (const auto& [name, component] : n.instances) out += name + " ";
    out += "|";
    for (const Net& net : n.nets) out += " " + net.p1.to_string() + "-" + net.p2.to_string();
    out += " |";
    for (const auto& [name, port] : n.ports) out += " " + name + "=" + port.to_string();
    return out;
}

// The filter's states differ: std::nullopt lets every two-port instance go, a set removes only the
// named components, and an empty set removes nothing.
ComponentFilter only(std::initializer_list<const char*> components) {
    std::unordered_set<std::string> set;
    for (const char* c : components) set.insert(c);
    return set;
}

}  // namespace

TEST(RemoveTwoPorts, Cases) {
    struct Case {
        const char* name;
        ExtractedNetlist input;
        ComponentFilter filter;
        const char* expected;
    };
    // In the first two cases, a and b each have three connected ports (o or i, x, y), so only r1
    // and r2 go. The surviving net takes the slot of the first net, and the traced end b,i
    // replaces the removed end in its own position: p2 in the first case, p1 in the second.
    const Case cases[] = {
        {"a chain collapses into its first net",
         make("a:pad3 r1:wg r2:wg b:pad3", "a,o-r1,a r1,b-r2,a r2,b-b,i a,x-a,y b,x-b,y"), std::nullopt,
         "a b | a,o-b,i a,x-a,y b,x-b,y |"},
        {"a traced end keeps the place of the end it replaced",
         make("a:pad3 r1:wg r2:wg b:pad3", "r1,a-a,o r1,b-r2,a r2,b-b,i a,x-a,y b,x-b,y"), std::nullopt,
         "a b | b,i-a,o a,x-a,y b,x-b,y |"},
        {"a filter that does not name the component keeps it",
         make("a:pad r1:wg b:pad", "a,o-r1,a r1,b-b,i"), only({"bend"}), "a r1 b | a,o-r1,a r1,b-b,i |"},
        {"an empty filter removes nothing but still drops duplicates",
         make("a:pad b:pad", "a,o-b,i b,i-a,o a,o-b,i"), only({}), "a b | a,o-b,i |"},
        {"one or three connected ports are never removed",
         make("t:y1 one:x", "t,a-t,b t,b-t,c one,a-one,a"), std::nullopt, "t one | t,a-t,b t,b-t,c one,a-one,a |"},
        {"a later net replaces the attachment of a shared port",
         make("a:p c:p r:wg b:p", "a,o-r,a c,o-r,a r,b-b,i"), only({"wg"}), "a c b | a,o-b,i c,o-b,i |"},
        {"a port leading nowhere drops its net, a top-level port is traced",
         make("a:p r:wg", "a,o-r,a"), only({"wg"}), "a | | out=a,o"},
        {"loops drop both nets and the port",
         make("r1:wg r2:wg", "r1,b-r2,a r2,b-r1,a", "p=r1,a"), std::nullopt, "| |"},
        {"a filter keeps a self-connection once",
         make("a:p r:wg", "a,o1-r,a r,b-a,o2"), only({"wg"}), "a | a,o1-a,o2 |"},
        {"without a filter both two-port instances go",
         make("a:p r:wg", "a,o1-r,a r,b-a,o2"), std::nullopt, "| |"},
        {"names only in nets are never removed",
         make("", "ghost,a-x,o ghost,b-y,o"), std::nullopt, "| ghost,a-x,o ghost,b-y,o |"},
        {"a dangling port of a kept instance stays", make("a:p", "", "o=a,o9"), std::nullopt, "a | | o=a,o9"},
    };
    for (const auto& c : cases) {
        ExtractedNetlist input = c.input;
        // That case needs the extra top-level port out=r,b, which is added to its copy of the
        // input here. Because r,b has nothing attached, the net a,o-r,a is dropped, and out traces
        // back across r to a,o.
        if (std::string(c.name).starts_with("a port leading")) input.ports.insert_or_assign("out", InstancePort{"r", "b"});
        EXPECT_EQ(show(remove_two_ports(input, c.filter)), c.expected) << c.name;
    }
}

TEST(RemoveTwoPorts, Helpers) {
    // Here a has the connected ports o and p (the repeated net counts once), r has a and b, and
    // ghost appears only in a net. Port x also names r,b.
    ExtractedNetlist n = make("a:p r:wg", "a,o-r,a a,o-r,a r,b-a,p ghost,x-a,o", "x=r,b");
    ConnectedPortTable connected = connected_ports_by_instance(n);
    auto ports = [&](std::string_view name) {
        std::span<const std::string_view> p = connected.ports_of(name);
        return std::vector<std::string_view>(p.begin(), p.end());
    };
    EXPECT_EQ(ports("a"), (std::vector<std::string_view>{"o", "p"}));
    EXPECT_EQ(ports("r"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(ports("ghost"), (std::vector<std::string_view>{"x"}));
    EXPECT_TRUE(ports("nobody").empty());
    // The map's instances are numbered first, by position.
    EXPECT_EQ(connected.ids.at("a"), 0u);
    EXPECT_EQ(connected.ids.at("ghost"), 2u);

    EXPECT_EQ(select_two_port_instances(n.instances, connected, only({"wg"})), (RemovalSet{false, true, false}));
    // Without a filter, a is removed too, since o and p make it a two-port instance; ghost is
    // never selected because the map does not list it.
    EXPECT_EQ(select_two_port_instances(n.instances, connected, std::nullopt), (RemovalSet{true, true, false}));
    EXPECT_EQ(select_two_port_instances(n.instances, connected, only({})), (RemovalSet{false, false, false}));

    RemovalSet removed{false, true, false};
    // Tracing from r,a crosses r, leaves by r,b and returns what r,b is attached to, a,p; tracing
    // from r,b likewise ends at a,o.
    AttachmentTable attachments = attach_removed_ends(connected, removed);
    EndpointId r_a{1, 0}, r_b{1, 1};
    EXPECT_EQ(connected.to_instance_port(r_b), (InstancePort{"r", "b"}));
    auto traced = trace_through_removed(connected, removed, attachments, r_a);
    ASSERT_TRUE(traced.has_value());
    EXPECT_EQ(connected.to_instance_port(*traced), (InstancePort{"a", "p"}));
    EXPECT_EQ(connected.to_instance_port(*trace_through_removed(connected, removed, attachments, r_b)),
              (InstancePort{"a", "o"}));
    // Attachment slots are 2 * instance id + port index, so slot 2 is r's first end, r,a; once it
    // is cleared, the trace from r,b has nowhere to arrive.
    attachments[2 * 1 + 0] = EndpointId{};  // nothing attached to r,a any more
    EXPECT_EQ(trace_through_removed(connected, removed, attachments, r_b), std::nullopt);

    // Many distinct ports on one instance are all counted, each once.
    ExtractedNetlist wide;
    // Each hub port is named twice but is stored once, in first-seen order. hub gets id 0, and
    // net_ends holds two ends per net, so entry 2 * 99 is p1 of net 99, which is hub's fiftieth
    // port p49 (index 49).
    for (int i = 0; i < 50; ++i) {
        wide.nets.push_back({{"hub", "p" + std::to_string(i)}, {"leaf", "o"}});
        wide.nets.push_back({{"hub", "p" + std::to_string(i)}, {"leaf", "o"}});
    }
    ConnectedPortTable hub = connected_ports_by_instance(wide);
    EXPECT_EQ(hub.ports_of("hub").size(), 50u);
    EXPECT_EQ(hub.net_ends[2 * 99], (EndpointId{0, 49}));
}

TEST(RemoveTwoPorts, LongChainsAndFanInStayLinear) {
    // 200 nets all enter one end of a chain of 20,000 removable instances:
    // every trace crosses the whole chain unless traces are shared.
    constexpr int kChain = 20'000;
    ExtractedNetlist n;
    for (int i = 0; i < kChain; ++i) n.instances.insert_or_assign("r" + std::to_string(i), "wg");
    n.instances.insert_or_assign("end", "pad");
    for (int k = 0; k < 200; ++k) {
        n.instances.insert_or_assign("src" + std::to_string(k), "pad");
        n.nets.push_back({{"src" + std::to_string(k), "o"}, {"r0", "a"}});
    }
    for (int i = 0; i + 1 < kChain; ++i) n.nets.push_back({{"r" + std::to_string(i), "b"}, {"r" + std::to_string(i + 1), "a"}});
    n.nets.push_back({{"r" + std::to_string(kChain - 1), "b"}, {"end", "i"}});
    // Only wg is removable, so the 200 pads and "end" remain.
    ExtractedNetlist out = remove_two_ports(n, only({"wg"}));
    // The attachment of r0,a is the last source's net, so the chain's far end
    // traces back to src199; every source reaches "end".
    ASSERT_EQ(out.nets.size(), 200u);
    EXPECT_EQ(out.nets[0], (Net{{"src0", "o"}, {"end", "i"}}));
    EXPECT_EQ(out.nets[199], (Net{{"src199", "o"}, {"end", "i"}}));
    // The 201 instances are the 200 sources plus "end".
    EXPECT_EQ(out.instances.size(), 201u);
}

TEST(SimplifyGfNetlist, KeepsRecordsPlacementsAndExtraOfSurvivors) {
    auto n = gf_netlist_from_yaml(R"(instances:
  a: {component: pad, settings: {size: 3}}
  r: {component: wg, settings: {length: 10}}
  m: {component: wg, array: [2, 1]}
  b: pad
connections: {'a,o': 'r,a'}
nets: [{p1: 'r,b', p2: 'b,i'}, {p1: 'm<0.0>,a', p2: 'a,x'}, {p1: 'm<0.0>,b', p2: 'b,x'},
       {p1: 'm<1.0>,a', p2: 'a,w'}, {p1: 'm<1.0>,b', p2: 'b,w'}]
routes:
  route1: {links: {'a,y': 'b,y'}}
ports: {in: 'r,a'}
placements: {a: {x: 1}, r: {x: 2}, m: {x: 3}, ghost: {x: 4}}
title: kept
)");
    ASSERT_TRUE(n.has_value()) << n.error();
    // The port is traced across r to the far end of r's other side; the
    // first net through an array element keeps its traced orientation.
    GfNetlist out = simplify_gf_netlist(*n, only({"wg"}));
    // r and both array elements of m are removed. The connection becomes the first net, a,o-b,i,
    // and the traced ends b,x and b,w take the p1 slots of the m nets. The route link is added
    // last, b gets an empty settings mapping, the placements of removed and unknown instances are
    // dropped, the port in moves to b,i, and the extra key title is kept.
    EXPECT_EQ(*out.to_json_compact(),
              R"({"instances":{"a":{"component":"pad","settings":{"size":3}},"b":{"component":"pad","settings":{}}},)"
              R"("nets":[{"p1":"a,o","p2":"b,i"},{"p1":"b,x","p2":"a,x"},{"p1":"b,w","p2":"a,w"},{"p1":"a,y","p2":"b,y"}],)"
              R"("ports":{"in":"b,i"},"placements":{"a":{"x":1}},"title":"kept"})");

    // One surviving element keeps the whole array instance.
    n->nets.push_back({{"m<1.0>", "c"}, {"a", "z"}});
    GfNetlist partial = simplify_gf_netlist(*n, only({"wg"}));
    ASSERT_TRUE(partial.instances.contains("m"));
    EXPECT_EQ(partial.instances.at("m"), n->instances.at("m"));
    EXPECT_TRUE(partial.placements.contains("m"));
    EXPECT_TRUE(partial.connections.empty() && partial.routes.empty());
}

TEST(SimplifyRecursive, EachNetlistAloneInOrder) {
    RecursiveNetlist m;
    GfNetlist chain;
    for (const char* name : {"a", "r", "b"}) {
        Instance instance;
        instance.component = name[0] == 'r' ? "wg" : "pad";
        chain.instances.insert_or_assign(name, instance);
    }
    chain.nets = {{{"a", "o"}, {"r", "a"}}, {{"r", "b"}, {"b", "i"}}};
    m.insert_or_assign("z", chain);
    m.insert_or_assign("a", GfNetlist{});
    // The output keeps insertion order, so "z" stays first even though "a" sorts earlier; the
    // empty netlist comes back unchanged.
    RecursiveNetlist out = simplify_recursive(m, only({"wg"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.begin()->first, "z");
    EXPECT_EQ(out.at("z").instances.size(), 2u);
    EXPECT_EQ(out.at("z").nets, (std::vector<Net>{{{"a", "o"}, {"b", "i"}}}));
    EXPECT_EQ(out.at("a"), GfNetlist{});
}
