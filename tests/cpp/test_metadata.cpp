#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/gds/metadata.hpp"
#include "core/gds/utf8_lossy.hpp"
#include "gds_builder.hpp"

using namespace zarvo::gds;

namespace {

const std::string kXs1 = "kfactory:cross_section:xs1')={'width'=>#l500}";
const std::string kO1 =
    "kfactory:ports:0')={'name'=>'o1','trans'=>[trans:r180 -5000,250],'port_type'=>'optical','cross_section'=>'xs1'}";

// Property values joined as the context reader joins them.
std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const auto& v : values) text += v + '\0';
    return text;
}

GdsSref context_ref(std::string cell, const std::vector<std::string>& values) {
    GdsSref ref;
    ref.sname = std::move(cell);
    for (size_t i = 0; i < values.size(); ++i) ref.properties.push_back({static_cast<int16_t>(i), values[i]});
    return ref;
}

CellPort o1_port() {
    CellPort p;
    p.name = "o1";
    p.x = -5000;
    p.y = 250;
    p.rotation = 180;
    p.width = 500;
    p.port_type = "optical";
    p.cross_section = "xs1";
    return p;
}

}  // namespace

// Runs first in this executable, so the threads race on the one-time compile
// of the patterns as well as on the searches that follow.
TEST(Metadata, ThreadsParsingAtOnceAgree) {
    const std::string text = joined({kXs1, kO1, gdsb::pin_entry(0, "p1", {0, 0})});
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<std::vector<CellPort>> ports(kThreads);
    std::vector<std::vector<CellPin>> pins(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int k = 0; k < 50; ++k) {
                ports[t] = parse_ports(text);
                pins[t] = parse_pins(text);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(ports[t], std::vector<CellPort>{o1_port()}) << t;
        ASSERT_EQ(pins[t].size(), 1u) << t;
        EXPECT_EQ(pins[t][0].ports, (std::vector<uint64_t>{0, 0})) << t;
    }
}

TEST(Metadata, CrossSectionGivesTheWidthInEitherOrder) {
    EXPECT_EQ(parse_ports(joined({kXs1, kO1})), std::vector<CellPort>{o1_port()});
    EXPECT_EQ(parse_ports(joined({kO1, kXs1})), std::vector<CellPort>{o1_port()});
}

TEST(Metadata, PinEntry) {
    auto pins = parse_pins(joined({"kfactory:pins:0')={'name'=>'p1','ports'=>(#l0,#l1),'pin_type'=>'DC'}"}));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].name, "p1");
    EXPECT_EQ(pins[0].ports, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(pins[0].pin_type, "DC");
    // Without a port list the pin is kept with no ports; without a name it is dropped.
    pins = parse_pins(joined({"kfactory:pins:0')={'name'=>'p2'}", "kfactory:pins:1')={'ports'=>(#l0,#l1)}",
                              "kfactory:pins:2')={'name'=>'p3','ports'=>(#l0,#l2,#l\xd9\xa3,#l2)}"}));
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, "p2");
    EXPECT_TRUE(pins[0].ports.empty());
    EXPECT_FALSE(pins[0].pin_type.has_value());
    EXPECT_EQ(pins[1].name, "p3");
    EXPECT_EQ(pins[1].ports, (std::vector<uint64_t>{0, 2, 2}));  // the Arabic-Indic digit is dropped
}

TEST(Metadata, PortFieldEdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::string> values;
        int64_t x, y;
        int32_t rotation;
        std::optional<int64_t> width;
    };
    const std::string xs = "'cross_section'=>'xs1'";
    const Case cases[] = {
        {"no trans", {"kfactory:ports:0')={'name'=>'a'}"}, 0, 0, 0, {}},
        {"rotation not r-digits", {"kfactory:ports:0')={'name'=>'a','trans'=>[trans:m90 10,20]}"}, 0, 0, 0, {}},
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
    // Entry numbers are ignored: ports keep header order.
    auto ports = parse_ports(joined({gdsb::port_entry(5, "b", 0, 1, 1), gdsb::port_entry(0, "a", 0, 2, 2)}));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "b");
    EXPECT_EQ(ports[1].name, "a");

    // An entry ends at the NUL that closes its value: the name in the next value is not its own.
    EXPECT_TRUE(parse_ports(joined({"kfactory:ports:0')={'trans'=>[trans:r0 1,1]}", "'name'=>'x'"})).empty());

    // Two headers in one value: the first entry runs on through the second.
    ports = parse_ports(joined({"kfactory:ports:0')={'port_type'=>'electrical'} "
                                "kfactory:ports:1')={'name'=>'b','trans'=>[trans:r90 3,4]}"}));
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

    EXPECT_TRUE(parse_ports("").empty());
    EXPECT_TRUE(parse_pins(joined({kO1})).empty());
    EXPECT_TRUE(parse_ports(joined({gdsb::pin_entry(0, "p", {0, 1})})).empty());
}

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
    context.elements.push_back(array);                                        // arrays are not read
    context.elements.push_back(context_ref("wg", {gdsb::port_entry(0, "later", 0, 0, 0)}));  // replaces
    context.elements.push_back(context_ref("mmi", {"nothing"}));              // empty: leaves it

    CellPortMap ports;
    CellPinMap pins;
    read_context_info(context, ports, pins);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports.begin()->first, "wg");  // first insertion keeps its place
    ASSERT_EQ(ports.at("wg").size(), 1u);
    EXPECT_EQ(ports.at("wg")[0].name, "later");
    EXPECT_FALSE(ports.at("wg")[0].width.has_value());  // the cross section was on the earlier reference
    EXPECT_EQ(ports.at("mmi")[0].name, "o1");
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins.at("mmi")[0].ports, (std::vector<uint64_t>{0}));
}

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

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\x80" "b", "a" + r + "b"},
        {"\xe2\x82", r},                                  // truncated three-byte sequence
        {"\xe2\x82x", r + "x"},
        {"\xf0\x9f\x98", r},                              // truncated four-byte sequence
        {"\xed\xa0\x80", r + r + r},                      // surrogate
        {"\xc0\xaf", r + r},                              // overlong
        {"\xf4\x90\x80\x80", r + r + r + r},              // above U+10FFFF
        {"\xe0\x80\x80", r + r + r},                      // overlong three-byte
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is valid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}
