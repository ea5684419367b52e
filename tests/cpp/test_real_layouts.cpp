// Layouts written by gdsfactory and kfactory (tests/data/gf, see
// tests/fixtures/README.md): extraction must report the connections that
// gdsfactory's own netlister reports for the same component.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/gds/gds_layout.hpp"
#include "core/netlist/layout_extraction.hpp"
#include "core/netlist/pin_groups.hpp"
#include "core/netlist/port_table.hpp"
#include "netlist/file_io.hpp"

using namespace zarvo;

namespace {

const std::string kData = std::string(ZARVO_TEST_DATA) + "/gf/";

struct Expected {
    std::string top_cell;
    std::set<std::pair<std::string, std::string>> connections;  // unordered pairs, smaller first
    std::map<std::string, std::string> ports;                   // top port -> "inst,port"
    std::set<std::string> instances;                            // netlist names, arrays by element
    std::map<std::string, std::string> netlist_name;            // our instance name -> netlist name
};

std::pair<std::string, std::string> pair_of(std::string a, std::string b) {
    if (b < a) std::swap(a, b);
    return {std::move(a), std::move(b)};
}

// kfactory names an unnamed reference "<cell>_<x>_<y>", then "_A<angle>" when
// rotated ("_A22p5" for 22.5) and "_M" when mirrored; ours ends "_r<angle>"
// (truncated to an integer) and "_m".
std::string our_generated_name(const std::string& cell, const std::string& kfactory_name) {
    std::string rest = kfactory_name.substr(cell.size());  // "_x_y[_A..][_M]"
    bool mirror = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "_M") == 0;
    if (mirror) rest.resize(rest.size() - 2);
    std::string angle;
    if (size_t a = rest.find("_A"); a != std::string::npos) {
        angle = rest.substr(a + 2);
        rest.resize(a);
        if (size_t p = angle.find('p'); p != std::string::npos) angle.resize(p);
    }
    return cell + rest + (angle.empty() ? "" : "_r" + angle) + (mirror ? "_m" : "");
}

Expected load_expected(const std::string& name) {
    auto text = netlist::read_file(kData + name + ".connections.json");
    EXPECT_TRUE(text.has_value());
    rapidjson::Document d;
    d.Parse(text ? text->c_str() : "{}");
    EXPECT_FALSE(d.HasParseError());
    Expected e;
    e.top_cell = d["top_cell"].GetString();
    for (const auto& c : d["connections"].GetArray()) e.connections.insert(pair_of(c[0].GetString(), c[1].GetString()));
    for (const auto& p : d["ports"].GetObject()) e.ports[p.name.GetString()] = p.value.GetString();
    for (const auto& g : d["gds_instances"].GetObject()) {
        const std::string netlist = g.name.GetString();
        const auto& info = g.value;
        std::string ours = info["gds_name_property"].IsString()
                               ? info["gds_name_property"].GetString()
                               : our_generated_name(info["cell"].GetString(), info["kfactory_name"].GetString());
        if (info.HasMember("na")) {
            for (int i = 0; i < info["na"].GetInt(); ++i)
                for (int j = 0; j < info["nb"].GetInt(); ++j) {
                    const std::string index = "<" + std::to_string(i) + "." + std::to_string(j) + ">";
                    e.netlist_name[ours + index] = netlist + index;
                    e.instances.insert(netlist + index);
                }
        } else {
            e.netlist_name[ours] = netlist;
            e.instances.insert(netlist);
        }
    }
    return e;
}

std::string renamed(const Expected& e, const std::string& instance) {
    auto it = e.netlist_name.find(instance);
    return it == e.netlist_name.end() ? "<unmapped " + instance + ">" : it->second;
}

std::string renamed(const Expected& e, const netlist::InstancePort& p) { return renamed(e, p.instance) + "," + p.port; }

class RealLayout : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RealLayout, ConnectionsMatchGdsfactory) {
    const std::string name = GetParam();
    const Expected e = load_expected(name);

    auto layout = gds::load_gds_layout(kData + name + ".gds");
    ASSERT_TRUE(layout.has_value()) << layout.error().to_string();
    EXPECT_EQ(gds::find_top_cell(*layout), e.top_cell);

    auto x = extract::extract_from_gds(kData + name + ".gds", 1);
    ASSERT_TRUE(x.has_value()) << x.error().to_string();

    std::set<std::string> instances;
    for (const auto& [inst, component] : x->instances) instances.insert(renamed(e, inst));
    EXPECT_EQ(instances, e.instances);
    // The netlist's own instance list must agree with gdsfactory's as well.
    std::set<std::string> listed;
    auto text = netlist::read_file(kData + name + ".connections.json");
    rapidjson::Document d;
    d.Parse(text->c_str());
    for (const auto& i : d["instances"].GetObject()) listed.insert(i.name.GetString());
    std::set<std::string> bases;
    for (const auto& i : e.instances) bases.insert(i.substr(0, i.find('<')));
    EXPECT_EQ(bases, listed);

    std::set<std::pair<std::string, std::string>> connections;
    for (const auto& n : x->nets) connections.insert(pair_of(renamed(e, n.p1), renamed(e, n.p2)));
    EXPECT_EQ(connections, e.connections);
    EXPECT_EQ(connections.size(), x->nets.size()) << "a connection was found twice";

    std::map<std::string, std::string> ports;
    for (const auto& [top, target] : x->ports) ports[top] = renamed(e, target);
    EXPECT_EQ(ports, e.ports);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealLayout,
                         ::testing::Values("straight", "mzi", "ring_single", "hierarchy", "array", "heater_pads",
                                           "unnamed_chain", "many_ports", "lvs_pass", "lvs_fail_moved",
                                           "lvs_fail_missing"));

TEST(RealLayoutHierarchy, FlattenedDownToTheLeaves) {
    // hierarchy -> mzi_pair -> two MZIs, plus a ring: flattened all the way,
    // every joint between the levels becomes a net between leaves.
    auto x = extract::extract_layout(kData + "hierarchy.gds", 1, {"mzi_pair", "mzi", "ring_single"});
    ASSERT_TRUE(x.has_value()) << x.error().to_string();
    EXPECT_EQ(x->netlist.instances.size(), 16u + 16u + 1u + 6u);
    for (const auto& [name, component] : x->netlist.instances) {
        EXPECT_NE(component, "mzi_pair");
        EXPECT_NE(component, "mzi");
        EXPECT_NE(component, "ring_single");
    }
    EXPECT_TRUE(x->open_ports.empty());
    EXPECT_EQ(x->netlist.ports.at("o1"), (netlist::InstancePort{"pair~mzi_a~cp1", "o1"}));
    const std::vector<netlist::Net> joints = {
        {{"pair~mzi_a~cp2", "o1"}, {"pair~mzi_b~cp1", "o1"}},  // between the two MZIs inside mzi_pair
        {{"pair~mzi_b~cp2", "o1"}, {"link", "o1"}},            // mzi_pair's o2 to the top-level link
    };
    for (const auto& joint : joints)
        EXPECT_NE(std::find(x->netlist.nets.begin(), x->netlist.nets.end(), joint), x->netlist.nets.end())
            << joint.p1.to_string() << " - " << joint.p2.to_string();
    // Every placed port has a location, in the top cell's frame.
    size_t ports = 0;
    for (const auto& n : x->netlist.nets) ports += x->port_locations.contains(n.p1) + x->port_locations.contains(n.p2);
    EXPECT_EQ(ports, 2 * x->netlist.nets.size());
}
