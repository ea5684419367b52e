// Layouts written by gdsfactory and kfactory (tests/data/gf, see
// tests/fixtures/README.md): extraction must report the connections that
// gdsfactory's own netlister reports for the same component.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/extract/layout_extraction.hpp"
#include "core/extract/pin_groups.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/gds_layout.hpp"
#include "netlist/file_io.hpp"
#include "netlist/json_value.hpp"

using namespace zarvo;

namespace zarvo::extract {
void PrintTo(const PortGroup& g, std::ostream* os) {
    *os << g.component << (g.cell.empty() ? "" : " (" + g.cell + ")") << ":";
    for (const auto& p : g.ports) *os << " " << p;
}
}  // namespace zarvo::extract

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

// A fixture's JSON file as a generic value; null when it cannot be read.
netlist::JsonValue read_json_file(const std::string& path) {
    auto text = netlist::read_file(path);
    EXPECT_TRUE(text.has_value());
    auto d = netlist::doc::parse_json(text ? *text : "{}");
    EXPECT_TRUE(d.has_value());
    if (!d) return {};
    auto v = netlist::read_json_value(*d, d->root());
    EXPECT_TRUE(v.has_value());
    return v ? std::move(*v) : netlist::JsonValue{};
}

netlist::JsonValue read_connections(const std::string& name) { return read_json_file(kData + name + ".connections.json"); }

const netlist::JsonValue& member(const netlist::JsonValue& v, std::string_view key) {
    static const netlist::JsonValue null;
    const netlist::JsonObject* o = v.as_object();
    const netlist::JsonValue* m = o ? netlist::find_member(*o, key) : nullptr;
    return m ? *m : null;
}

std::string text_of(const netlist::JsonValue& v) { return v.as_string() ? *v.as_string() : std::string(); }

const netlist::JsonObject& object_of(const netlist::JsonValue& v) {
    static const netlist::JsonObject empty;
    return v.as_object() ? *v.as_object() : empty;
}

Expected load_expected(const std::string& name) {
    const netlist::JsonValue d = read_connections(name);
    Expected e;
    e.top_cell = text_of(member(d, "top_cell"));
    if (const netlist::JsonArray* connections = member(d, "connections").as_array()) {
        for (const auto& c : *connections) {
            const netlist::JsonArray* ends = c.as_array();
            if (ends && ends->size() == 2) e.connections.insert(pair_of(text_of((*ends)[0]), text_of((*ends)[1])));
        }
    }
    for (const auto& p : object_of(member(d, "ports"))) e.ports[p.key] = text_of(p.value);
    for (const auto& g : object_of(member(d, "gds_instances"))) {
        const std::string netlist = g.key;
        const auto& info = g.value;
        std::string ours = member(info, "gds_name_property").as_string()
                               ? text_of(member(info, "gds_name_property"))
                               : our_generated_name(text_of(member(info, "cell")), text_of(member(info, "kfactory_name")));
        if (auto na = member(info, "na").as_number()) {
            const int nb = static_cast<int>(member(info, "nb").as_number().value_or(0));
            for (int i = 0; i < static_cast<int>(*na); ++i)
                for (int j = 0; j < nb; ++j) {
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
    const netlist::JsonValue listing = read_connections(name);
    for (const auto& i : object_of(member(listing, "instances"))) listed.insert(i.key);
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
                                           "lvs_fail_missing", "top_port_types", "electrical_stack", "port_info_name",
                                           "port_mirrored"));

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
    // The flattened instances themselves, in walk order, placed in the top's frame.
    std::vector<std::string> branches;
    for (const auto& [name, b] : x->hierarchical_instances) branches.push_back(name + " " + b.component);
    EXPECT_EQ(branches, (std::vector<std::string>{"pair mzi_pair", "pair~mzi_a mzi", "pair~mzi_b mzi",
                                                  "ring ring_single"}));
    // Where gdsfactory's netlist places them (placements of hierarchy and mzi_pair).
    EXPECT_NEAR(x->hierarchical_instances.at("ring").position.first, 194.2, 1e-9);
    EXPECT_NEAR(x->hierarchical_instances.at("pair~mzi_b").position.first, 91.1, 1e-9);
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
    const auto locations = zarvo::extract::port_locations(*x);
    for (const auto& n : x->netlist.nets) ports += locations.contains(n.p1) + locations.contains(n.p2);
    EXPECT_EQ(ports, 2 * x->netlist.nets.size());
}

// kfactory names a cross section "<layer enclosure hash>_<width in dbu>"; its
// width sits in the library-wide metadata, not on the cell's reference.
TEST_P(RealLayout, EveryPortHasItsWidthAndKfactoryNumber) {
    auto layout = gds::load_gds_layout(kData + std::string(GetParam()) + ".gds");
    ASSERT_TRUE(layout.has_value()) << layout.error().to_string();
    ASSERT_FALSE(layout->cell_ports.empty());
    for (const auto& [cell, ports] : layout->cell_ports) {
        for (size_t k = 0; k < ports.size(); ++k) {
            const gds::CellPort& p = ports[k];
            // Ports come in kfactory's own order, numbered 0, 1, 2, ...
            EXPECT_EQ(p.index, k) << cell << " " << p.name;
            ASSERT_TRUE(p.cross_section.has_value()) << cell << " " << p.name;
            const std::string& xs = *p.cross_section;
            EXPECT_EQ(p.width, std::stoll(xs.substr(xs.rfind('_') + 1))) << cell << " " << p.name << " " << xs;
        }
    }
}

// Extraction alone drops the shapes and the cells as it goes; what it keeps
// and what it finds must not change.
TEST_P(RealLayout, DroppingShapesAndCellsChangesNothingElse) {
    const std::string path = kData + std::string(GetParam()) + ".gds";
    auto kept = gds::load_gds_layout(path);
    auto dropped = gds::load_gds_layout(path, gds::Shapes::Dropped);
    ASSERT_TRUE(kept.has_value() && dropped.has_value());
    EXPECT_FALSE(kept->library.structures.empty());
    EXPECT_TRUE(dropped->library.structures.empty());
    EXPECT_EQ(dropped->cells, kept->cells);
    EXPECT_EQ(dropped->cell_ports, kept->cell_ports);
    EXPECT_EQ(dropped->cell_pins, kept->cell_pins);
    EXPECT_EQ(dropped->cell_functions, kept->cell_functions);
    EXPECT_EQ(dropped->dbu, kept->dbu);

    auto whole = extract::extract_layout(path, 1, {});
    auto alone = extract::extract_from_gds(path, 1);
    ASSERT_TRUE(whole.has_value() && alone.has_value());
    EXPECT_EQ(*alone, whole->netlist);
    auto numbered = extract::extract_numbered_netlist(path, 1);
    ASSERT_TRUE(numbered.has_value());
    EXPECT_EQ(*numbered->to_yaml(), *whole->netlist.to_yaml());
    EXPECT_EQ(*numbered->to_json(), *whole->netlist.to_json());
}

TEST(RealLayoutMetadata, PinGroupsFromKfactoryPins) {
    // Each group names the cell whose pin it is.
    const std::string kPad = "pad_gdsfactorypcomponentsppadsppad_S11_30_LMTOP_BLNone__12be3465";
    const std::string kHeater = "straight_heater_metal_undercut_gdsfactorypcomponentspwa_dd0fab64";
    auto heater = gds::load_gds_layout(kData + "heater_pads.gds");
    ASSERT_TRUE(heater.has_value()) << heater.error().to_string();
    EXPECT_EQ(extract::equivalent_ports_from_pins(*heater),
              (std::vector<extract::PortGroup>{
                  {"pad", {"e1", "e2", "e3", "e4", "pad"}, kPad},
                  // Pins keep their file order: kfactory writes pin 1 ("r") before pin 0 ("l").
                  {"straight_heater_metal_undercut", {"r_e1", "r_e2", "r_e3", "r_e4"}, kHeater},
                  {"straight_heater_metal_undercut", {"l_e1", "l_e2", "l_e3", "l_e4"}, kHeater},
              }));

    // Pin "bus" names kfactory ports 0, 10 and 11, which the file holds at
    // positions 12, 10 and 9.
    auto many = gds::load_gds_layout(kData + "many_ports.gds");
    ASSERT_TRUE(many.has_value()) << many.error().to_string();
    EXPECT_EQ(extract::equivalent_ports_from_pins(*many),
              (std::vector<extract::PortGroup>{{"many_ports", {"e1", "e11", "e12"}, "many_ports"}}));
}

TEST(RealLayoutMetadata, PortOrderAndAngledPort) {
    auto many = gds::load_gds_layout(kData + "many_ports.gds");
    ASSERT_TRUE(many.has_value()) << many.error().to_string();
    const extract::ComponentPortTable table = extract::ports_by_base_name(*many);
    EXPECT_EQ(table.at("many_ports"), (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9",
                                                                "e10", "e11", "e12", "oa"}));
    // 'dcplx_trans'=>[dcplxtrans:r30 *1 10,5]: micrometres at 1 nm per unit.
    const gds::CellPort& oa = many->cell_ports.at("many_ports").back();
    EXPECT_EQ(oa.name, "oa");
    EXPECT_EQ(oa.x, 10000);
    EXPECT_EQ(oa.y, 5000);
    EXPECT_EQ(oa.rotation, 30);
    EXPECT_EQ(oa.width, 500);
    EXPECT_EQ(oa.port_type, "optical");

    auto heater = gds::load_gds_layout(kData + "heater_pads.gds");
    ASSERT_TRUE(heater.has_value()) << heater.error().to_string();
    const extract::ComponentPortTable heater_table = extract::ports_by_base_name(*heater);
    EXPECT_EQ(heater_table.at("straight_heater_metal_undercut"),
              (std::vector<std::string>{"o1", "o2", "l_e1", "l_e2", "l_e3", "l_e4", "r_e1", "r_e2", "r_e3", "r_e4"}));
    EXPECT_EQ(heater_table.at("heater_pads"), (std::vector<std::string>{"o1", "o2", "l_pad", "r_pad"}));
}

// Port records as newer gdsfactory and kfactory write them: keys of a port's
// own inside its info, and ports placed by a mirror (m0, m45, m90, m135, with
// offsets, also under a turned and mirrored instance). Every port must be
// read where klayout.db reads it from the same file (NAME.ports.json),
// facing the same way.
TEST(RealLayoutMetadata, PortsAsKlayoutReadsThem) {
    for (const std::string name : {"port_info_name", "port_mirrored"}) {
        auto layout = gds::load_gds_layout(kData + name + ".gds");
        ASSERT_TRUE(layout.has_value()) << layout.error().to_string();
        const netlist::JsonValue cells = read_json_file(kData + name + ".ports.json");
        ASSERT_FALSE(object_of(cells).empty()) << name;
        EXPECT_EQ(layout->cell_ports.size(), object_of(cells).size()) << name;
        for (const auto& [cell, listed] : object_of(cells)) {
            ASSERT_TRUE(layout->cell_ports.contains(cell)) << name << " " << cell;
            const std::vector<gds::CellPort>& ports = layout->cell_ports.at(cell);
            const netlist::JsonArray* expected = listed.as_array();
            ASSERT_TRUE(expected != nullptr && expected->size() == ports.size()) << name << " " << cell;
            for (size_t k = 0; k < ports.size(); ++k) {
                const netlist::JsonValue& e = (*expected)[k];
                const gds::CellPort& p = ports[k];
                const std::string where = name + " " + cell + " " + p.name;
                EXPECT_EQ(p.name, text_of(member(e, "name"))) << where;
                EXPECT_EQ(p.x, member(e, "x").as_number()) << where;
                EXPECT_EQ(p.y, member(e, "y").as_number()) << where;
                EXPECT_EQ((p.rotation % 360 + 360) % 360, member(e, "direction").as_number()) << where;
                EXPECT_EQ(p.port_type, text_of(member(e, "port_type"))) << where;
            }
        }
    }
    // The mirrored ports are there to be read: klayout.db reads all four of the leaf's so.
    const netlist::JsonValue mirrored = read_json_file(kData + "port_mirrored.ports.json");
    const netlist::JsonArray* leaf = member(mirrored, "mirrored_leaf").as_array();
    ASSERT_TRUE(leaf != nullptr && leaf->size() == 4);
    for (const auto& port : *leaf) EXPECT_TRUE(member(port, "mirror").as_bool() && *member(port, "mirror").as_bool());
}
