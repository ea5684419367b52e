/*
 * Checks how an "instance,port" text is split into an InstancePort, printed back and ordered, how
 * a NetEndpoint prints one port or a braced group, and which characters trim_unicode_whitespace
 * strips. The parse cases show that the split is made at the first comma and that each side is
 * trimmed on its own.
 */
#include <gtest/gtest.h>

#include "netlist/instance_port.hpp"
#include "netlist/net_endpoint.hpp"

using namespace zarvo::netlist;

TEST(InstancePort, ParseTable) {
    struct Case {
        std::string input;
        std::string instance;
        std::string port;
    };
    // Everything after the first comma is the port, so "mmi1,o1,o2" gives the port "o1,o2" and
    // braces pass through untouched. Either side may be empty.
    const Case cases[] = {
        {"mmi1,o2", "mmi1", "o2"},
        {" mmi1 , o2 ", "mmi1", "o2"},
        {"mmi1,o1,o2", "mmi1", "o1,o2"},
        {"mmi1,", "mmi1", ""},
        {",o2", "", "o2"},
        {",", "", ""},
        {"\t\r\nmmi1\v\f,o2 ", "mmi1", "o2"},
        // no-break space, ideographic space, line separator, en quad, NEL
        {"\xc2\xa0mmi1\xe3\x80\x80,\xe2\x80\xa8o2\xe2\x80\x80\xc2\x85", "mmi1", "o2"},
        // a multi-byte letter next to the blanks is kept whole
        {"\xc3\xa9 ,\xe3\x80\x80\xe2\x82\xac", "\xc3\xa9", "\xe2\x82\xac"},
        {"mmi1,{o1,o2}", "mmi1", "{o1,o2}"},
    };
    for (const auto& c : cases) {
        auto r = InstancePort::parse(c.input);
        ASSERT_TRUE(r.has_value()) << c.input;
        EXPECT_EQ(r->instance, c.instance) << c.input;
        EXPECT_EQ(r->port, c.port) << c.input;
    }
}

// A text with no comma fails, and the message quotes the input exactly as given, so " mmi1 " keeps
// its spaces.
TEST(InstancePort, ParseFailuresQuoteTheInputUntrimmed) {
    for (std::string input : {"", "mmi1", " mmi1 "}) {
        auto r = InstancePort::parse(input);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "Invalid InstancePort format: '" + input + "' (expected 'instance,port')");
    }
}

TEST(InstancePort, TextFormAndOrder) {
    EXPECT_EQ((InstancePort{"mmi1", "o2"}.to_string()), "mmi1,o2");
    EXPECT_EQ(InstancePort{}.to_string(), ",");
    InstancePort p{"a b", "o1"};
    // The round trip holds for "a b" because trimming touches only the ends of each side.
    EXPECT_EQ(*InstancePort::parse(p.to_string()), p);
    // Byte order, prefix first, instance before port; bytes compare unsigned.
    EXPECT_LT((InstancePort{"a", "z"}), (InstancePort{"ab", "a"}));
    EXPECT_LT((InstancePort{"a", "o1"}), (InstancePort{"a", "o2"}));
    // Bytes compare as unsigned, so 'z' (0x7a) sorts before the first byte of é (0xc3).
    EXPECT_LT((InstancePort{"z", ""}), (InstancePort{"\xc3\xa9", ""}));
}

TEST(NetEndpoint, SingleAndGroupTexts) {
    NetEndpoint single = NetEndpoint::make("mmi1", {"o1"});
    EXPECT_TRUE(single.is_single());
    EXPECT_EQ(single.to_string(), "mmi1,o1");
    NetEndpoint group = NetEndpoint::make("mmi1", {"o2", "o1"});
    EXPECT_FALSE(group.is_single());
    // A group keeps its ports in the order given, unsorted.
    EXPECT_EQ(group.to_string(), "mmi1,{o2,o1}");
}

TEST(NetEndpointDeathTest, EmptyPortListIsAProgrammingError) {
    // make aborts with this message on an empty port list rather than returning an error.
    EXPECT_DEATH(NetEndpoint::make("mmi1", {}), "ports must not be empty");
}

TEST(TrimUnicodeWhitespace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_unicode_whitespace("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_whitespace("\u00a0\u3000x\u2028\u0085"), "x");
    EXPECT_EQ(trim_unicode_whitespace("\v\f\r1"), "1");
    EXPECT_EQ(trim_unicode_whitespace("   "), "");
    // Not white space: zero-width space, U+001F, and a broken sequence.
    EXPECT_EQ(trim_unicode_whitespace("\u200bx\u200b"), "\u200bx\u200b");
    EXPECT_EQ(trim_unicode_whitespace("\x1f" "x"), "\x1f" "x");
    EXPECT_EQ(trim_unicode_whitespace("x\xe2\x80"), "x\xe2\x80");
    EXPECT_EQ(trim_unicode_whitespace("\x80 x"), "\x80 x");
}
