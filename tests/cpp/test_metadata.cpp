/*
 * Tests the reader of KLayout-style context metadata, which kfactory writes as GDS property
 * values. parse_ports and parse_pins each take one text made of a reference's property values,
 * each ended by a NUL. read_context_info walks the elements of context structures and fills
 * per-cell maps of ports, pins and, when asked, function names and settings texts. The helpers in
 * the anonymous namespace build those texts, references, context structures and library-wide
 * boundaries, so each test feeds hand-written values through the path the reader takes.
 * parse_cell_settings and parse_metadata_integer are also checked on their own.
 */
#include <gtest/gtest.h>

#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/gds/cell_settings.hpp"
#include "core/gds/metadata.hpp"
#include "gds_builder.hpp"

using namespace zarvo::gds;

namespace {

// Defines cross section xs1 with its width in the "#l" integer form, so any port in the same text
// that names xs1 reads a width of 500.
const std::string kXs1 = "kfactory:cross_section:xs1')={'width'=>#l500}";
// Defines cross section 'xs' with the width in the plain "#" form next to another key; tests that
// pair it with ports naming 'xs' expect a width of 500.
const std::string kXs500 = "kfactory:cross_section:xs')={'layer_enclosure'=>'le','width'=>#500}";
// A port entry whose trans gives x -5000, y 250 and rotation 180; in a text that also holds kXs1
// it reads as exactly o1_port().
const std::string kO1 =
    "kfactory:ports:0')={'name'=>'o1','trans'=>[trans:r180 -5000,250],'port_type'=>'optical','cross_section'=>'xs1'}";

// Property values joined as the context reader joins them.
std::string joined(const std::vector<std::string>& values) {
    // Every value, the last one included, is followed by a NUL, so joined({"a", "b"}) is "a\0b\0";
    // several tests rely on that NUL to end an entry.
    std::string text;
    for (const auto& v : values) text += v + '\0';
    return text;
}

// Builds a reference to the named cell that carries the given values as properties, with attribute
// numbers 0, 1, 2... in the order given.
GdsSref context_ref(std::string cell, const std::vector<std::string>& values) {
    GdsSref ref;
    ref.sname = std::move(cell);
    for (size_t i = 0; i < values.size(); ++i) ref.properties.push_back({static_cast<int16_t>(i), values[i]});
    return ref;
}

// The port kFactory text kO1 should produce when xs1's width is known; index 0 comes from the
// number after "ports:" in the entry's header.
CellPort o1_port() {
    CellPort p;
    p.name = "o1";
    p.x = -5000;
    p.y = 250;
    p.rotation = 180;
    p.width = 500;
    p.port_type = "optical";
    p.cross_section = "xs1";
    p.index = 0;
    return p;
}

// Wraps elements in a structure bearing the context-info name, which is the form read_context_info
// consumes.
GdsStructure context_of(std::vector<GdsElement> elements) {
    GdsStructure s;
    s.name = "$$$CONTEXT_INFO$$$";
    s.elements = std::move(elements);
    return s;
}

// The library-wide element kfactory 2.6 writes: a BOUNDARY with properties.
GdsBoundary library_element(const std::vector<std::string>& values) {
    // A boundary has no cell name, so its values cannot belong to any one cell; tests use it for
    // library-wide cross sections and to show that function names and settings on it are not
    // recorded.
    GdsBoundary b;
    for (size_t i = 0; i < values.size(); ++i) b.properties.push_back({static_cast<int16_t>(i), values[i]});
    return b;
}

// The two output maps that read_context_info always fills, kept together so a test can return both
// from one call.
struct CellMaps {
    CellPortMap ports;
    CellPinMap pins;
};

// Collects the address of each structure in contexts, which stays alive for the whole call, and
// reads them all in one read_context_info pass at the given database unit.
CellMaps read_all(const std::vector<GdsStructure>& contexts, double dbu = kDefaultDbu) {
    std::vector<const GdsStructure*> pointers;
    for (const auto& c : contexts) pointers.push_back(&c);
    CellMaps maps;
    read_context_info(pointers, maps.ports, maps.pins, dbu);
    return maps;
}

// Reduces a port list to its names so that order checks fit on one line.
std::vector<std::string> names_of(const std::vector<CellPort>& ports) {
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.name);
    return names;
}

}  // namespace

namespace zarvo::gds {
// gtest looks up PrintTo by argument-dependent lookup, so it must live in CellPort's namespace to
// be found; an empty width or index prints as "-".
void PrintTo(const CellPort& p, std::ostream* os) {
    *os << "{" << p.name << " @" << p.x << "," << p.y << " r" << p.rotation << " w"
        << (p.width ? std::to_string(*p.width) : "-") << " #" << (p.index ? std::to_string(*p.index) : "-") << "}";
}
}  // namespace zarvo::gds

// Runs first in this executable, so the threads race on the one-time compile
// of the patterns as well as on the searches that follow.
TEST(Metadata, ThreadsParsingAtOnceAgree) {
    // The text holds a cross section, a port and a pin, so both parsers do real work on every
    // call.
    const std::string text = joined({kXs1, kO1, gdsb::pin_entry(0, "p1", {0, 0})});
    constexpr int kThreads = 16;
    // Each thread blocks in arrive_and_wait until all 16 have arrived, so the parsers start
    // together instead of one after another.
    std::latch start(kThreads);
    // Each thread writes only its own slot, and both vectors are sized before any thread starts,
    // so no writes overlap and nothing reallocates.
    std::vector<std::vector<CellPort>> ports(kThreads);
    std::vector<std::vector<CellPin>> pins(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Fifty rounds per thread widen the time in which calls from different threads
            // overlap.
            for (int k = 0; k < 50; ++k) {
                ports[t] = parse_ports(text);
                pins[t] = parse_pins(text);
            }
        });
    }
    // Joining every thread before the checks makes their writes to ports and pins visible to this
    // thread.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(ports[t], std::vector<CellPort>{o1_port()}) << t;
        ASSERT_EQ(pins[t].size(), 1u) << t;
        // parse_pins alone keeps the listed numbers as written, duplicates included; mapping them
        // to positions happens only in read_context_info.
        EXPECT_EQ(pins[t][0].ports, (std::vector<uint64_t>{0, 0})) << t;
    }
}

// The width is found whether the cross-section definition comes before or after the port that
// names it.
TEST(Metadata, CrossSectionGivesTheWidthInEitherOrder) {
    EXPECT_EQ(parse_ports(joined({kXs1, kO1})), std::vector<CellPort>{o1_port()});
    EXPECT_EQ(parse_ports(joined({kO1, kXs1})), std::vector<CellPort>{o1_port()});
}

TEST(Metadata, PinEntry) {
    // A pin with a name, a list of "#l" numbers and a pin type, each read into its own field.
    auto pins = parse_pins(joined({"kfactory:pins:0')={'name'=>'p1','ports'=>(#l0,#l1),'pin_type'=>'DC'}"}));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].name, "p1");
    EXPECT_EQ(pins[0].ports, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(pins[0].pin_type, "DC");
    // Without a port list the pin is kept with no ports; without a name it is dropped.
    pins = parse_pins(joined({"kfactory:pins:0')={'name'=>'p2'}", "kfactory:pins:1')={'ports'=>(#l0,#l1)}",
                              "kfactory:pins:2')={'name'=>'p3','ports'=>(#l0,#l2,#l\xd9\xa3,#l2)}"}));
    // Of the three entries, the nameless second one is dropped and the other two keep their order.
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, "p2");
    EXPECT_TRUE(pins[0].ports.empty());
    EXPECT_FALSE(pins[0].pin_type.has_value());
    EXPECT_EQ(pins[1].name, "p3");
    // The repeated 2 is kept; only the entry that fails to convert is left out.
    EXPECT_EQ(pins[1].ports, (std::vector<uint64_t>{0, 2, 2}));  // the Arabic-Indic digit is dropped
}

// Each case yields one port named 'a'. A field that fails to read keeps its default (0, or no
// width) while the rest of the entry still reads. A trans that fails the form check (x90, r-90)
// leaves x, y and rotation all at 0. A trans that matches but holds one number out of range (x, or
// rotation past int32) loses only that number.
TEST(Metadata, PortFieldEdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::string> values;
        int64_t x, y;
        int32_t rotation;
        std::optional<int64_t> width;
    };
    // Shared port field naming xs1; the cases differ in which definitions of xs1, if any, come
    // with it.
    const std::string xs = "'cross_section'=>'xs1'";
    // "later width wins" and "unreadable width keeps the earlier one" show that a readable
    // definition replaces an earlier one while an unreadable one is skipped. In the last case the
    // header and its fields sit in different values, and the NUL between them breaks the
    // definition.
    const Case cases[] = {
        {"no trans", {"kfactory:ports:0')={'name'=>'a'}"}, 0, 0, 0, {}},
        {"rotation not r- or m-digits", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:x90 10,20]}"}, 0, 0, 0, {}},
        {"negative rotation", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:r-90 10,20]}"}, 0, 0, 0, {}},
        {"x overflows", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:r90 9223372036854775808,20]}"}, 0, 20, 90,
         {}},
        {"x at the minimum", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:r0 -9223372036854775808,1]}"},
         INT64_MIN, 1, 0, {}},
        {"rotation overflows", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:r2147483648 1,2]}"}, 1, 2, 0, {}},
        {"non-ASCII digit in y", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:r90 1,\xd9\xa3]}"}, 1, 0, 90, {}},
        {"cross section of another reference", {"kfactory:ports:0')={'name'=>'a'," + xs + "}"}, 0, 0, 0, {}},
        {"later width wins",
         {"kfactory:cross_section:xs1')={'width'=>#l5}", "kfactory:cross_section:xs1')={'width'=>#l7}",
          "kfactory:ports:0')={'name'=>'a'," + xs + "}"},
         0, 0, 0, 7},
        {"unreadable width keeps the earlier one",
         {"kfactory:cross_section:xs1')={'width'=>#l5}", "kfactory:cross_section:xs1')={'width'=>#l\xd9\xa3}",
          "kfactory:ports:0')={'name'=>'a'," + xs + "}"},
         0, 0, 0, 5},
        {"width overflows", {"kfactory:cross_section:xs1')={'width'=>#l99999999999999999999}",
                             "kfactory:ports:0')={'name'=>'a'," + xs + "}"},
         0, 0, 0, {}},
        // The header runs over the NUL into the next value, so the entry holds no name.
        {"cross-section header across values", {"kfactory:cross_section:xs1", "')={'width'=>#l5}",
                                                "kfactory:ports:0')={'name'=>'a'," + xs + "}"},
         0, 0, 0, {}},
    };
    // Every field is checked against the case, so a field a case does not mention must come out at
    // its default.
    for (const auto& c : cases) {
        auto ports = parse_ports(joined(c.values));
        ASSERT_EQ(ports.size(), 1u) << c.what;
        EXPECT_EQ(ports[0].name, "a") << c.what;
        EXPECT_EQ(ports[0].x, c.x) << c.what;
        EXPECT_EQ(ports[0].y, c.y) << c.what;
        EXPECT_EQ(ports[0].rotation, c.rotation) << c.what;
        EXPECT_EQ(ports[0].width, c.width) << c.what;
    }
}

TEST(Metadata, EntriesAndHeaders) {
    // One text's ports keep header order (the numbers order a cell's list, see PortsInPortNumberOrder).
    auto ports = parse_ports(joined({gdsb::port_entry(5, "b", 0, 1, 1), gdsb::port_entry(0, "a", 0, 2, 2)}));
    // Header numbers 5 and 0 arrive in that order and parse_ports keeps it: b, then a.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "b");
    EXPECT_EQ(ports[1].name, "a");

    // An entry ends at the NUL that closes its value: the name in the next value is not its own.
    EXPECT_TRUE(parse_ports(joined({"kfactory:ports:0')={'trans'=>[trans:r0 1,1]}", "'name'=>'x'"})).empty());

    // Two headers in one value: the first entry runs on through the second.
    ports = parse_ports(joined({"kfactory:ports:0')={'port_type'=>'electrical'} "
                                "kfactory:ports:1')={'name'=>'b','trans'=>[trans:r90 3,4]}"}));
    // The first entry has a port type but no name before the second header, and it runs on to read
    // the second entry's name and trans. The second entry starts at its own header and has no port
    // type.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "b");
    EXPECT_EQ(ports[0].x, 3);
    EXPECT_EQ(ports[0].port_type, "electrical");
    EXPECT_EQ(ports[1].name, "b");
    EXPECT_FALSE(ports[1].port_type.has_value());

    // [^'] takes line breaks and NULs of the same value; an invalid byte becomes U+FFFD.
    ports = parse_ports(joined({"kfactory:ports:0')={'name'=>'a\nb\xff'}"}));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, "a\nb\xef\xbf\xbd");

    // Empty input gives no ports, parse_pins ignores port entries, and parse_ports ignores pin
    // entries.
    EXPECT_TRUE(parse_ports("").empty());
    EXPECT_TRUE(parse_pins(joined({kO1})).empty());
    EXPECT_TRUE(parse_ports(joined({gdsb::pin_entry(0, "p", {0, 1})})).empty());
}

// Elements are read in order. A later reference to the same cell that yields ports replaces that
// cell's list, while one that yields none leaves the earlier list. References with no properties
// or no headers add no entry, and an array's port entry is not read as ports of any cell.
TEST(Metadata, ContextInfoFillsTheCellMaps) {
    GdsStructure context;
    context.name = "$$$CONTEXT_INFO$$$";
    context.elements.push_back(context_ref("wg", {kXs1, kO1}));
    context.elements.push_back(context_ref("mmi", {gdsb::port_entry(0, "o1", 0, 0, 0), gdsb::pin_entry(0, "p", {0})}));
    context.elements.push_back(context_ref("bare", {}));                      // no properties
    context.elements.push_back(context_ref("other", {"layer info only"}));    // no headers
    GdsAref array;
    array.sname = "arr";
    array.properties.push_back({0, gdsb::port_entry(0, "x", 0, 0, 0)});
    // Arrays still count for cross sections (see LibraryWideCrossSections), but not for ports.
    context.elements.push_back(array);                                        // arrays describe no cell
    // The second reference to wg gives a port list of its own, so wg's list is replaced rather
    // than extended.
    context.elements.push_back(context_ref("wg", {gdsb::port_entry(0, "later", 0, 0, 0)}));  // replaces
    context.elements.push_back(context_ref("mmi", {"nothing"}));              // empty: leaves it

    CellPortMap ports;
    CellPinMap pins;
    read_context_info({&context}, ports, pins);
    ASSERT_EQ(ports.size(), 2u);
    // wg comes first although "mmi" sorts before "wg", so the map keeps the order of first
    // insertion and a replacement does not move the key.
    EXPECT_EQ(ports.begin()->first, "wg");  // first insertion keeps its place
    ASSERT_EQ(ports.at("wg").size(), 1u);
    EXPECT_EQ(ports.at("wg")[0].name, "later");
    EXPECT_FALSE(ports.at("wg")[0].width.has_value());  // the cross section was on the earlier reference
    EXPECT_EQ(ports.at("mmi")[0].name, "o1");
    ASSERT_EQ(pins.size(), 1u);
    // mmi's pin lists port number 0, which is at position 0 of mmi's port list, so it resolves to
    // 0.
    EXPECT_EQ(pins.at("mmi")[0].ports, (std::vector<uint64_t>{0}));
}

// Function names come from a reference's "function_name" value. A later reference to the same cell
// replaces the name, an empty value records nothing, and the same value on a boundary is dropped
// because it names no cell.
TEST(Metadata, ContextInfoRecordsFunctionNames) {
    GdsStructure context;
    context.name = "$$$CONTEXT_INFO$$$";
    context.elements.push_back(context_ref("straight_heater_metal_u_22706e47",
                                           {"kfactory:function_name')='straight_heater_metal_undercut'", kO1}));
    context.elements.push_back(context_ref("wg", {"kfactory:function_name')='old'"}));
    context.elements.push_back(context_ref("wg", {"kfactory:function_name')='straight'"}));  // replaces
    context.elements.push_back(context_ref("bare", {"kfactory:function_name')=''"}));        // empty: none
    context.elements.push_back(library_element({"kfactory:function_name')='lib'"}));         // no cell
    CellPortMap ports;
    CellPinMap pins;
    CellFunctionMap functions;
    // The function map is passed by pointer after the database unit; the settings test passes
    // nullptr in this place and records no function names.
    read_context_info({&context}, ports, pins, kDefaultDbu, &functions);
    EXPECT_EQ(functions, (CellFunctionMap{{"straight_heater_metal_u_22706e47", "straight_heater_metal_undercut"},
                                          {"wg", "straight"}}));
}

// The settings value is stored as text, everything after "=" taken as written, keyed by the
// reference's cell. The "info" value next to it is not recorded, and a later reference's settings
// replace an earlier "{}".
TEST(Metadata, ContextInfoRecordsSettingsTexts) {
    GdsStructure context;
    context.name = "$$$CONTEXT_INFO$$$";
    context.elements.push_back(context_ref(
        "compass", {"META('kfactory:settings')={'layer'=>#22,'size'=>(##11,##11)}", "META('kfactory:info')={}"}));
    context.elements.push_back(context_ref("wg", {"META('kfactory:settings')={}"}));
    context.elements.push_back(context_ref("wg", {"META('kfactory:settings')={'length'=>#10}"}));  // replaces
    context.elements.push_back(context_ref("bare", {kO1}));
    context.elements.push_back(library_element({"META('kfactory:settings:version')='2.6.1'"}));  // no cell
    CellPortMap ports;
    CellPinMap pins;
    CellSettingsMap settings;
    // Only the settings map is requested here; the function-name pointer is nullptr.
    read_context_info({&context}, ports, pins, kDefaultDbu, nullptr, &settings);
    EXPECT_EQ(settings, (CellSettingsMap{{"compass", "{'layer'=>#22,'size'=>(##11,##11)}"}, {"wg", "{'length'=>#10}"}}));
}

// parse_cell_settings turns KLayout variant text into generic values, and the compact JSON written
// from them is compared. Map keys come out in byte order whatever their order in the text. "#" and
// "#l" become integers, "##" becomes a double (##0 prints as 0.0), nil becomes null, parenthesized
// lists become arrays, and bracketed objects become their inner text. A key that is not a string
// becomes its text ("#1"). Every case with nullptr must be refused as a whole.
TEST(CellSettings, KlayoutVariantTextAsGenericValues) {
    struct Case {
        const char* text;
        const char* json;  // nullptr: not read
    };
    const Case cases[] = {
        {"{'auto_rename_ports'=>false,'layer'=>#22,'port_inclusion'=>##0,'port_orientations'=>(#180,#90,#0,#-90),"
         "'port_type'=>'electrical','size'=>(##11,##11)}",
         R"({"auto_rename_ports":false,"layer":22,"port_inclusion":0.0,"port_orientations":[180,90,0,-90],)"
         R"("port_type":"electrical","size":[11.0,11.0]})"},
        {"{'bbox_layers'=>nil,'enclosure'=>##1,'layers'=>('SLAB90','M1'),'w'=>##1e-05}",
         R"({"bbox_layers":null,"enclosure":1.0,"layers":["SLAB90","M1"],"w":0.00001})"},
        // Escapes, integer kinds, objects as their text, keys of other kinds, nesting.
        {R"j({'a\'b'=>'x\\y\n\101','n'=>#l-3,'u'=>#lu7,'o'=>[layer:WG (1/0)],'t'=>[trans:r90 0,0],#1=>true,'m'=>{'k'=>()}})j",
         R"j({"#1":true,"a'b":"x\\y\nA","m":{"k":[]},"n":-3,"o":"layer:WG (1/0)","t":"trans:r90 0,0","u":7})j"},
        {"{}", "{}"},
        {"'text'", R"("text")"},
        {"##inf", "null"},
        {"{'a'=>#1", nullptr},
        {"{'a'=>#1}x", nullptr},
        {"{'a'=>#x}", nullptr},
        {"{'a'=>'open}", nullptr},
        {"{'a'=>[layer:WG}", nullptr},
        {"{'a'=>(#1,)}", nullptr},
        {"", nullptr},
    };
    // A case with no expected JSON must give nullopt; every other case must parse and print
    // exactly as expected.
    for (const Case& c : cases) {
        auto v = parse_cell_settings(c.text);
        if (!c.json) {
            EXPECT_FALSE(v.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(v.has_value()) << c.text;
        // The writer is finished as an rvalue, and the result is dereferenced to get the text it
        // wrote.
        zarvo::netlist::TextWriter w(zarvo::netlist::OutputStyle::JsonCompact);
        zarvo::netlist::write_json_value(w, *v);
        EXPECT_EQ(*std::move(w).finish(), c.json) << c.text;
    }
    // Nesting is bounded.
    EXPECT_TRUE(parse_cell_settings(std::string(64, '(') + std::string(64, ')')).has_value());
    // Nesting a hundred thousand levels deep gives nullopt instead of a value.
    EXPECT_FALSE(parse_cell_settings(std::string(100000, '(') + std::string(100000, ')')).has_value());
}

// A value may start with one '+' or '-' followed only by ASCII digits: no spaces, no trailing
// characters and no second sign. Each target type's range is checked at both ends, a '-' is
// refused for unsigned types even when the rest is valid, and leading zeros are allowed.
TEST(Metadata, IntegerConversion) {
    EXPECT_EQ(parse_metadata_integer<int64_t>("+5"), 5);
    EXPECT_EQ(parse_metadata_integer<int64_t>("-5"), -5);
    EXPECT_EQ(parse_metadata_integer<uint64_t>("-5"), std::nullopt);
    EXPECT_EQ(parse_metadata_integer<uint64_t>("+5"), 5u);
    for (const char* bad : {"", "+", "-", "+-1", "1a", " 1", "\xd9\xa3"})
        EXPECT_EQ(parse_metadata_integer<int64_t>(bad), std::nullopt) << bad;
    EXPECT_EQ(parse_metadata_integer<int64_t>("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parse_metadata_integer<int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_metadata_integer<int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_metadata_integer<int64_t>("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parse_metadata_integer<int32_t>("2147483647"), INT32_MAX);
    EXPECT_EQ(parse_metadata_integer<int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(parse_metadata_integer<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(parse_metadata_integer<uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_metadata_integer<uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_metadata_integer<uint64_t>("000000000000000000000000012"), 12u);
}


// The same cell written the way older kfactory wrote it, the way kfactory 2.6
// writes it, and mixing the two, reads the same.
TEST(Metadata, OldNewAndMixedFormsReadAlike) {
    // The two ports of one cell; both name cross section 'xs' and have no width of their own.
    const std::string o1 = "kfactory:ports:0')={'cross_section'=>'xs','name'=>'o1','port_type'=>'optical',"
                           "'trans'=>[trans:r180 0,0]}";
    const std::string o2 = "kfactory:ports:1')={'cross_section'=>'xs','name'=>'o2','port_type'=>'optical',"
                           "'trans'=>[trans:r0 10000,0]}";
    struct Case {
        const char* what;
        std::vector<std::string> library;  // values of the library-wide BOUNDARY
        std::vector<std::string> cell;     // values of the cell's reference
    };
    // The older form defines xs on the reference with "#l" and lists pin ports with "#l". The
    // kfactory 2.6 form defines xs on the library boundary with "#" plus an extra key, puts o2
    // before o1 and quotes the pin's port numbers. The mixed form defines an unrelated cross
    // section library-wide, defines xs on the reference after o2 but before o1, and mixes the two
    // port-number forms.
    const Case cases[] = {
        {"older kfactory", {}, {"kfactory:cross_section:xs')={'width'=>#l500}", o1, o2,
                                "kfactory:pins:0')={'name'=>'p','ports'=>(#l0,#l1)}"}},
        {"kfactory 2.6",
         {"kfactory:cross_section:xs')={'layer_enclosure'=>'le','width'=>#500}"},
         {o2, o1, "kfactory:pins:0')={'info'=>{},'name'=>'p','pin_type'=>'DC','ports'=>('0','1')}"}},
        {"mixed", {"kfactory:cross_section:other')={'width'=>#7}"},
         {o2, "kfactory:cross_section:xs')={'width'=>#500}", o1, "kfactory:pins:0')={'name'=>'p','ports'=>(#l0,'1')}"}},
    };
    for (const auto& c : cases) {
        // One context holding the library boundary first and then the reference to wg.
        CellMaps maps = read_all({context_of({library_element(c.library), context_ref("wg", c.cell)})});
        ASSERT_EQ(maps.ports.size(), 1u) << c.what;
        const auto& ports = maps.ports.at("wg");
        ASSERT_EQ(ports.size(), 2u) << c.what;
        // o1 comes first even when o2 is written first, because read_context_info orders a cell's
        // ports by header number (0, then 1).
        EXPECT_EQ(names_of(ports), (std::vector<std::string>{"o1", "o2"})) << c.what;
        EXPECT_EQ(ports[0].rotation, 180) << c.what;
        EXPECT_EQ(ports[1].x, 10000) << c.what;
        EXPECT_EQ(ports[0].width, 500) << c.what;
        EXPECT_EQ(ports[1].width, 500) << c.what;
        // The index is the header number: 1 for o2.
        EXPECT_EQ(ports[1].index, 1u) << c.what;
        ASSERT_EQ(maps.pins.at("wg").size(), 1u) << c.what;
        // Numbers 0 and 1 belong to o1 and o2, which sit at positions 0 and 1, so the pin resolves
        // to {0, 1} in every form.
        EXPECT_EQ(maps.pins.at("wg")[0].ports, (std::vector<uint64_t>{0, 1})) << c.what;
    }
}

TEST(Metadata, PinPortListForms) {
    // parse_pins alone does no port-number resolution, so each result is the list of numbers as
    // read. Quoted entries count only when they hold ASCII digits that fit in 64 bits, "#l"
    // entries only when their digits convert, and bare numbers count under neither form.
    const std::pair<const char*, std::vector<uint64_t>> cases[] = {
        {"(#l0,#l2)", {0, 2}},
        {"('2','3','4','5')", {2, 3, 4, 5}},
        {"('0','10','11')", {0, 10, 11}},
        {"(#l0,'1',#l2,'1')", {0, 1, 2, 1}},
        {"('a','1')", {1}},                     // only digits between quotes
        {"('\xd9\xa3','1',#l\xd9\xa3)", {1}},   // non-ASCII digits fail the conversion
        {"('18446744073709551616','3')", {3}},  // overflow is dropped
        {"(1,2)", {}},                          // bare numbers are neither form
        {"(#l1,'2)", {1}},                      // an unclosed quote
    };
    for (const auto& [list, expected] : cases) {
        auto pins = parse_pins(joined({std::string("kfactory:pins:0')={'name'=>'p','ports'=>") + list + "}"}));
        ASSERT_EQ(pins.size(), 1u) << list;
        EXPECT_EQ(pins[0].ports, expected) << list;
    }
}

TEST(Metadata, WidthForms) {
    // A width counts only as a non-negative integer after "#l" or "#". A double, a negative, a
    // repeated marker or a quoted text leaves the width empty.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"#l500", 500}, {"#500", 500}, {"##0.5", {}}, {"#-5", {}}, {"#l#5", {}}, {"'500'", {}},
    };
    for (const auto& [width, expected] : cases) {
        auto ports = parse_ports(joined({std::string("kfactory:cross_section:xs')={'width'=>") + width + "}",
                                         "kfactory:ports:0')={'name'=>'a','cross_section'=>'xs'}"}));
        ASSERT_EQ(ports.size(), 1u) << width;
        EXPECT_EQ(ports[0].width, expected) << width;
    }
}

TEST(Metadata, DcplxTransPlacements) {
    struct Case {
        std::string placement;  // the entry's placement fields
        double dbu;
        int64_t x, y;
        int32_t rotation;
    };
    // Opening of a complex placement field; each case supplies the rest.
    const std::string d = "'dcplx_trans'=>[dcplxtrans:";
    // At dbu 0.25, -0.125 becomes -0.5 and rounds to -1, 0.375 becomes 1.5 and rounds to 2, and
    // r22.5 rounds to 23. Very large values clamp to the int64 limits, while 1e999, which does not
    // convert, gives 0 for that field only. A dbu of 0 is read as 0.001. A valid 'trans' wins in
    // either order; one that fails its form (x90) lets the dcplx_trans apply.
    const Case cases[] = {
        {d + "r30 *1 10,5]", 0.001, 10000, 5000, 30},
        {d + "r30 10,5]", 0.001, 10000, 5000, 30},          // magnification left out
        {d + "r30 *2.5 10,5]", 0.001, 10000, 5000, 30},     // magnification not applied
        {d + "r22.5 *1 -0.125,0.375]", 0.25, -1, 2, 23},    // halves away from zero
        {d + "r22.4 *1 -0.1,0.1]", 0.25, 0, 0, 22},
        {d + "m45 *1 1,2]", 0.001, 1000, 2000, 90},          // mirror axis at 45: facing 90
        {d + "m22.5 *1.5 0,0]", 0.001, 0, 0, 45},
        {d + "m135 *1 0,0]", 0.001, 0, 0, 270},
        {d + "r359.6 *1 0,0]", 0.001, 0, 0, 0},
        {d + "r-30 *1 0,0]", 0.001, 0, 0, 330},
        {d + "r1e-07 *1 1234567.5,-2e+07]", 0.001, 1234567500, -20000000000, 0},
        {d + "r30 *1 1e300,-1e300]", 0.001, INT64_MAX, INT64_MIN, 30},
        {d + "r30 *1 10,5]", 0.0, 10000, 5000, 30},          // unknown units: 1 nm
        {d + "r30 *1 10,5]", 0.01, 1000, 500, 30},
        {d + "r3\xd9\xa3 *1 1,2]", 0.001, 1000, 2000, 0},     // a field that does not convert gives 0
        {d + "r30 *1 1e999,2]", 0.001, 0, 2000, 30},
        {d + "x30 *1 1,2]", 0.001, 0, 0, 0},                 // not the form
        {d + "r30 *1 1,2", 0.001, 0, 0, 0},
        {"'trans'=>[trans:r90 1,2]," + d + "r30 *1 10,5]", 0.001, 1, 2, 90},  // 'trans' wins
        {d + "r30 *1 10,5],'trans'=>[trans:r90 1,2]", 0.001, 1, 2, 90},
        {"'trans'=>[trans:m90 1,2]," + d + "r30 *1 10,5]", 0.001, 1, 2, 180},
        {"'trans'=>[trans:x90 1,2]," + d + "r30 *1 10,5]", 0.001, 10000, 5000, 30},
    };
    for (const auto& c : cases) {
        // The dbu goes to parse_ports, which applies it only to dcplx_trans; the integer 'trans'
        // cases stay in database units.
        auto ports = parse_ports(joined({"kfactory:ports:0')={'name'=>'a'," + c.placement + "}"}), c.dbu);
        ASSERT_EQ(ports.size(), 1u) << c.placement;
        EXPECT_EQ(ports[0].x, c.x) << c.placement << " dbu " << c.dbu;
        EXPECT_EQ(ports[0].y, c.y) << c.placement << " dbu " << c.dbu;
        EXPECT_EQ(ports[0].rotation, c.rotation) << c.placement;
    }
}

// Placements as KLayout writes a simple transformation: "rN" turns the port
// by N degrees, "mA" mirrors it about the axis at A degrees, so that it faces
// 2A. The expected values are what klayout.db reads from the same text
// (Trans.from_s: displacement, and the image of the x axis).
TEST(Metadata, TransPlacements) {
    struct Case {
        const char* trans;
        int64_t x, y;
        int32_t rotation;
    };
    // Each rN or mA must be lowercase, unsigned and followed only by "x,y". m180 faces 360, which
    // is 0. A mirror angle or coordinate that matches the form but does not convert loses only
    // that field; a coordinate loses its value and keeps the facing.
    const Case cases[] = {
        {"r0 1,2", 1, 2, 0},
        {"r90 -5,7", -5, 7, 90},
        {"r180 3,-4", 3, -4, 180},
        {"r270 0,9", 0, 9, 270},
        {"m0 10,-20", 10, -20, 0},
        {"m45 -300,400", -300, 400, 90},
        {"m90 5000,-7", 5000, -7, 180},
        {"m135 -1,-1", -1, -1, 270},
        {"m90 0,0", 0, 0, 180},                        // kfactory 3.5's port facing west
        {"m180 4,5", 4, 5, 0},                         // axes a half turn apart are one axis
        {"m2147483648 4,5", 4, 5, 0},                  // a mirror axis that does not convert
        {"m9\xd9\xa3 4,5", 4, 5, 0},
        {"m45 9223372036854775808,5", 0, 5, 90},
        {"M90 4,5", 0, 0, 0},                          // not the form
        {"m-90 4,5", 0, 0, 0},
        {"m90 4,5 *2", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The entry holds only a name and the trans, so every difference between cases comes from
        // the trans text.
        auto ports = parse_ports(joined({std::string("kfactory:ports:0')={'name'=>'a','trans'=>[trans:") + c.trans +
                                         "]}"}));
        ASSERT_EQ(ports.size(), 1u) << c.trans;
        EXPECT_EQ(ports[0].x, c.x) << c.trans;
        EXPECT_EQ(ports[0].y, c.y) << c.trans;
        EXPECT_EQ(ports[0].rotation, c.rotation) << c.trans;
    }
}

// A record is a map whose values hold keys of their own: gdsfactory 9.51
// writes a cross section's settings, a 'name' per section, into each port's
// 'info', which kfactory's sorted keys put before the port's own fields.
// Only the record's own keys are its fields.
TEST(Metadata, FieldsAreTheRecordsOwnKeys) {
    // A gdsfactory-style info map whose nested section maps carry 'name', 'width', 'layer' and
    // port lists of their own. None of them may be read as the port's fields.
    const std::string pn_info =
        "'info'=>{'cross_section'=>'pn','cross_section_settings'=>{'components_along_path'=>(),'radius'=>#10,"
        "'sections'=>({'hidden'=>false,'layer'=>'WG','name'=>'_default','offset'=>#0,'port_names'=>('o1','o2'),"
        "'port_types'=>('optical','optical'),'width'=>##0.5},{'layer'=>'SLAB90','name'=>'s_7a117da7',"
        "'port_names'=>(nil,nil),'width'=>#7})}}";
    struct Case {
        const char* what;
        std::string record;  // the text after "kfactory:ports:0')={"
        std::optional<std::string> name;  // none: the entry yields no port
        int64_t x, y;
        int32_t rotation;
        std::optional<std::string> port_type;
        std::optional<int64_t> width;
    };
    // The port's own name, type and placement, written after any info map as kfactory's sorted
    // keys place them; it also closes the record.
    const std::string own = "'name'=>'o2','port_type'=>'optical','trans'=>[trans:r0 10000,0]}";
    // Keys inside info, inside nested maps or lists, or inside quoted text with escaped quotes are
    // skipped. A value left open (an unclosed list or an unclosed quote) swallows the rest of the
    // record, so no own name is found and no port results. A key after the record's closing brace
    // is not read.
    const Case cases[] = {
        {"sections named in info", "'cross_section'=>'xs'," + pn_info + "," + own, "o2", 10000, 0, 0, "optical", 500},
        {"name, port type, placement and cross section in info",
         "'cross_section'=>'xs','info'=>{'doc'=>{'cross_section'=>'other','name'=>'s1','port_type'=>'electrical',"
         "'trans'=>[trans:r90 5000,7000]}}," + own,
         "o2", 10000, 0, 0, "optical", 500},
        {"placement in info, none of its own",
         "'info'=>{'trans'=>[trans:r90 5,7],'dcplx_trans'=>[dcplxtrans:r30 *1 1,2]},'name'=>'a'}", "a", 0, 0, 0, {}, {}},
        {"cross section in info, none of its own", "'info'=>{'cross_section'=>'xs'},'name'=>'a'}", "a", 0, 0, 0, {},
         {}},
        {"a name in info only", "'info'=>{'name'=>'s1'},'port_type'=>'optical'}", {}, 0, 0, 0, {}, {}},
        {"maps in a list", "'info'=>{'lst'=>({'name'=>'q'},'x)')}," + own, "o2", 10000, 0, 0, "optical", {}},
        {"fields in a quoted text, quotes escaped",
         "'info'=>{'doc'=>'it\\'s {a} \\\\ \\'name\\'=>\\'zz\\' ( [ \\n'}," + own, "o2", 10000, 0, 0, "optical", {}},
        {"a text ending in a backslash", "'info'=>{'doc'=>'c:\\\\'}," + own, "o2", 10000, 0, 0, "optical", {}},
        {"keys in an unclosed value are not the record's", "'info'=>{'doc'=>(" + own, {}, 0, 0, 0, {}, {}},
        {"an unclosed text hides what follows", "'info'=>{'doc'=>'x}," + own, {}, 0, 0, 0, {}, {}},
        {"a key that ends the record's map", "'name'=>'a'}'trans'=>[trans:r90 5,7]", "a", 0, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        // kXs500 always comes first, so a port that names 'xs' as its own cross section gets width
        // 500, and a cross section named only inside info gives none.
        auto ports = parse_ports(joined({kXs500, "kfactory:ports:0')={" + c.record}));
        if (!c.name) {
            EXPECT_TRUE(ports.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(ports.size(), 1u) << c.what;
        EXPECT_EQ(ports[0].name, *c.name) << c.what;
        EXPECT_EQ(ports[0].x, c.x) << c.what;
        EXPECT_EQ(ports[0].y, c.y) << c.what;
        EXPECT_EQ(ports[0].rotation, c.rotation) << c.what;
        EXPECT_EQ(ports[0].port_type, c.port_type) << c.what;
        EXPECT_EQ(ports[0].width, c.width) << c.what;
    }

    // Pins and cross sections read their own keys alike.
    auto pins = parse_pins(joined({"kfactory:pins:0')={'info'=>{'name'=>'s1','pin_type'=>'RF','ports'=>('7')},"
                                   "'name'=>'p','pin_type'=>'DC','ports'=>('0','1')}",
                                   "kfactory:pins:1')={'info'=>{'name'=>'s1'}}"}));
    // Pin 0's info holds a name, type and ports that are not used; pin 1 has a name only inside
    // info, so it is dropped.
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].name, "p");
    EXPECT_EQ(pins[0].pin_type, "DC");
    EXPECT_EQ(pins[0].ports, (std::vector<uint64_t>{0, 1}));
    auto ports = parse_ports(joined({"kfactory:cross_section:a')={'sections'=>({'width'=>#9}),'width'=>#500}",
                                     "kfactory:cross_section:b')={'sections'=>({'width'=>#9})}",
                                     "kfactory:ports:0')={'cross_section'=>'a','name'=>'pa'}",
                                     "kfactory:ports:1')={'cross_section'=>'b','name'=>'pb'}"}));
    ASSERT_EQ(ports.size(), 2u);
    // Cross section 'a' takes its own width, 500, not the 9 inside its sections; 'b' has only the
    // nested width, so its port has none.
    EXPECT_EQ(ports[0].width, 500);
    EXPECT_FALSE(ports[1].width.has_value());
}

TEST(Metadata, PortsInPortNumberOrder) {
    // kfactory's file order; the port without a usable number goes last.
    std::vector<std::string> values;
    // The header number is not ASCII digits, so this port gets no index.
    values.push_back("kfactory:ports:\xd9\xa3')={'name'=>'odd'}");
    // Numbers 0 to 12 in a shuffled order, so that sorting by number puts 10 to 12 after 9 and not
    // after 1.
    for (int n : {9, 8, 7, 6, 5, 4, 3, 2, 12, 11, 10, 1, 0})
        values.push_back(gdsb::port_entry(n, "p" + std::to_string(n), 0, n, 0));
    // The header number overflows 64 bits, so this port also gets no index.
    values.push_back("kfactory:ports:99999999999999999999')={'name'=>'big'}");
    // Header order is what one text gives; the cell's list is in number order.
    auto parsed = parse_ports(joined(values));
    // parse_ports keeps header order: "odd" first, p9 second, "big" last.
    ASSERT_EQ(parsed.size(), 15u);
    EXPECT_EQ(parsed[1].name, "p9");
    EXPECT_EQ(parsed[1].index, 9u);
    EXPECT_FALSE(parsed[0].index.has_value());
    EXPECT_FALSE(parsed[14].index.has_value());

    // read_context_info sorts a cell's ports by number, and the two without a number follow in
    // their text order.
    CellMaps maps = read_all({context_of({context_ref("c", values)})});
    EXPECT_EQ(names_of(maps.ports.at("c")),
              (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11",
                                        "p12", "odd", "big"}));
}

TEST(Metadata, PinsResolveThroughPortNumbers) {
    // Ports numbered 7, 0, 5 and twice 3 (file order); in number order:
    // a(0) d(3) d2(3) f(5) h(7), positions 0 to 4.
    const std::vector<std::string> ports = {
        gdsb::port_entry(7, "h", 0, 0, 0), gdsb::port_entry(0, "a", 0, 0, 0), gdsb::port_entry(5, "f", 0, 0, 0),
        gdsb::port_entry(3, "d", 0, 0, 0), gdsb::port_entry(3, "d2", 0, 0, 0)};
    struct Case {
        const char* list;
        std::vector<uint64_t> positions;
    };
    // Each listed number resolves to the position of the first port carrying it in the sorted
    // list: '5' is f at 3 and '7' is h at 4. A number no port carries is kept as written and then
    // read as a position, even past the end of the list.
    const Case cases[] = {
        {"('5','7')", {3, 4}},
        {"('3')", {1}},             // the first port carrying the number
        {"(#l7,'0')", {4, 0}},      // both forms name port numbers
        {"('1','2')", {1, 2}},      // no port numbered 1 or 2: taken as positions
        {"('9','4')", {9, 4}},      // beyond the list stays so; the pin groups drop it
    };
    for (const auto& c : cases) {
        std::vector<std::string> values = ports;
        values.push_back(std::string("kfactory:pins:0')={'name'=>'p','ports'=>") + c.list + "}");
        CellMaps maps = read_all({context_of({context_ref("c", values)})});
        // Sorting is stable for equal numbers: d stays before d2, as written.
        EXPECT_EQ(names_of(maps.ports.at("c")), (std::vector<std::string>{"a", "d", "d2", "f", "h"}));
        EXPECT_EQ(maps.pins.at("c")[0].ports, c.positions) << c.list;
    }

    // Pins resolve against the cell's final port list, whichever reference
    // gave it; pins of a cell without ports keep their numbers.
    CellMaps maps = read_all({context_of({context_ref("c", {gdsb::port_entry(0, "x", 0, 0, 0),
                                                            "kfactory:pins:0')={'name'=>'p','ports'=>('4')}"}),
                                          context_ref("bare", {"kfactory:pins:0')={'name'=>'q','ports'=>('4')}"})}),
                              context_of({context_ref("c", {gdsb::port_entry(9, "z", 0, 0, 0),
                                                            gdsb::port_entry(4, "y", 0, 0, 0)})})});
    // The second context replaces c's ports with z (9) and y (4), sorted as y then z. The pin made
    // next to the old list resolves '4' against this final list, giving position 0.
    EXPECT_EQ(names_of(maps.ports.at("c")), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(maps.pins.at("c")[0].ports, (std::vector<uint64_t>{0}));
    // bare has no ports, so its pin keeps the number 4 unresolved.
    EXPECT_EQ(maps.pins.at("bare")[0].ports, (std::vector<uint64_t>{4}));
}

TEST(Metadata, LibraryWideCrossSections) {
    // Builds a port entry with only a cross-section name and a port name, numbered n so the cell's
    // list follows the calls' order.
    auto port = [](int n, const std::string& name, const std::string& xs) {
        return "kfactory:ports:" + std::to_string(n) + "')={'cross_section'=>'" + xs + "','name'=>'" + name + "'}";
    };
    GdsAref array;  // any element with properties contributes, arrays too
    array.sname = "arr";
    array.properties.push_back({0, "kfactory:cross_section:on_array')={'width'=>#9}"});
    // Cross sections come from boundaries, arrays and any reference, across contexts. A
    // reference's own readable definition wins for its own ports; an unreadable one falls back to
    // the library one. A later library definition, even in a later context, replaces an earlier
    // one. Definitions on another reference still reach wg.
    CellMaps maps = read_all({
        context_of({
            library_element({"kfactory:cross_section:lib')={'width'=>#100}",
                             "kfactory:cross_section:both')={'width'=>#100}",
                             "kfactory:cross_section:bad_own')={'width'=>#100}"}),
            context_ref("wg", {port(0, "lib", "lib"), port(1, "both", "both"), port(2, "bad_own", "bad_own"),
                               port(3, "elsewhere", "on_ref"), port(4, "later", "redefined"), port(5, "none", "nowhere"),
                               port(6, "arr", "on_array"),
                               "kfactory:cross_section:both')={'width'=>#l200}",
                               "kfactory:cross_section:bad_own')={'width'=>#l\xd9\xa3}"}),
            context_ref("other", {"kfactory:cross_section:on_ref')={'width'=>#300}"}),
            array,
            library_element({"kfactory:cross_section:redefined')={'width'=>#1}"}),
        }),
        context_of({library_element({"kfactory:cross_section:redefined')={'width'=>#2}"})}),
    });
    const auto& ports = maps.ports.at("wg");
    // Header numbers 0 to 6 fix this order, which the expected table follows position by position.
    ASSERT_EQ(ports.size(), 7u);
    const std::pair<const char*, std::optional<int64_t>> expected[] = {
        {"lib", 100},        // defined only library-wide
        {"both", 200},       // the reference's own definition wins
        {"bad_own", 100},    // its own is unreadable
        {"elsewhere", 300},  // defined on another reference
        {"later", 2},        // the later definition, in a later context structure
        {"none", {}},
        {"arr", 9},
    };
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].name, expected[i].first);
        EXPECT_EQ(ports[i].width, expected[i].second) << expected[i].first;
    }
    // "other" only defines a cross section and yields no ports, so it gets no entry in the port
    // map.
    EXPECT_FALSE(maps.ports.contains("other"));
}
