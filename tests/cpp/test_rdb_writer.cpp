/*
 * Tests the report-database writer and the model it writes. Whole databases are compared byte for
 * byte against expected XML. Coordinate formatting, the text of single values and XML escaping are
 * each checked on their own. The last test checks that the builders append in call order and leave
 * const originals unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "rdb/lyrdb_writer.hpp"
#include "rdb/report_database.hpp"

using namespace zarvo::rdb;

namespace {

// Formats the single value of an item through value_text; a failed size check is recorded but does
// not stop the call.
std::string single_value(RdbItem item) {
    EXPECT_EQ(item.values.size(), 1u);
    return value_text(item.values.front());
}

}  // namespace

// Even with nothing in it, the database writes every section, and empty strings give empty
// elements rather than missing ones.
TEST(RdbWriter, EmptyDatabaseHasEverySection) {
    EXPECT_EQ(write_report_database(ReportDatabase::make("")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<report-database>\n"
              " <description></description>\n"
              " <original-file></original-file>\n"
              " <generator>zarvo</generator>\n"
              " <top-cell></top-cell>\n"
              " <tags>\n"
              " </tags>\n"
              " <categories>\n"
              " </categories>\n"
              " <cells>\n"
              " </cells>\n"
              " <items>\n"
              " </items>\n"
              "</report-database>\n");
}

// The expected text shows which optional parts are left out. A tag or category with no description
// has no description element, and only a category with subcategories gets a nested categories
// block. An item writes tags, visited, multiplicity and comment only when they are set, in the
// fixed order tags, category, cell, visited, multiplicity, comment, values.
TEST(RdbWriter, SmallDatabaseIsWrittenExactly) {
    ReportDatabase db = ReportDatabase::make("LVS <Results>");
    db.original_file = "chip.gds";
    db.top_cell = "top";
    db.tags.push_back({"waived", std::nullopt});
    db.tags.push_back({"seen", "already \"looked\" at"});
    db.add_category(RdbCategory::make("LVS", "LVS errors")
                        .with_subcategory(RdbCategory::make("net", std::nullopt)
                                              .with_subcategory(RdbCategory::make("missing_in_layout", "in schematic only")))
                        .with_subcategory(RdbCategory::make("open", "Open ports")));
    db.add_category(RdbCategory::make("misc", std::nullopt));
    db.add_cell("top");
    db.cells.push_back({"mmi", "v2"});

    // A point is written as a polygon: a square 0.002 wide around it, so (1,2) becomes corners
    // 0.999,1.999 to 1.001,2.001.
    db.add_item(RdbItem::make("LVS.net.missing_in_layout", "top")
                    .with_text("Net a,p <-> b,q in schematic but not in layout")
                    .with_edge(0, 0, 10.5, -2)
                    .with_point(1, 2));
    // A text with no space stays unquoted, so its apostrophe reaches the XML as &apos;.
    RdbItem open = RdbItem::make("LVS.open", "top").with_text("it's").with_box(-1, -0.5, 1, 0.5);
    open.tags = "waived,a&b";
    open.visited = true;
    open.multiplicity = 3;
    open.comment = "Cross-pairs (2):\n  a,p1 <-> b,q";
    db.add_item(std::move(open));
    // The empty polygon is still written, as "polygon: ()".
    db.add_item(RdbItem::make("misc", "mmi").with_polygon({{0, 0}, {0, 1}, {1, 1}}).with_polygon({}));
    // An item with an empty category and cell still gets its empty category, cell and values
    // elements.
    db.add_item(RdbItem::make("", ""));

    EXPECT_EQ(write_report_database(db),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<report-database>\n"
              " <description>LVS &lt;Results&gt;</description>\n"
              " <original-file>chip.gds</original-file>\n"
              " <generator>zarvo</generator>\n"
              " <top-cell>top</top-cell>\n"
              " <tags>\n"
              "  <tag><name>waived</name></tag>\n"
              "  <tag><name>seen</name><description>already &quot;looked&quot; at</description></tag>\n"
              " </tags>\n"
              " <categories>\n"
              "  <category>\n"
              "   <name>LVS</name>\n"
              "   <description>LVS errors</description>\n"
              "   <categories>\n"
              "    <category>\n"
              "     <name>net</name>\n"
              "     <categories>\n"
              "      <category>\n"
              "       <name>missing_in_layout</name>\n"
              "       <description>in schematic only</description>\n"
              "      </category>\n"
              "     </categories>\n"
              "    </category>\n"
              "    <category>\n"
              "     <name>open</name>\n"
              "     <description>Open ports</description>\n"
              "    </category>\n"
              "   </categories>\n"
              "  </category>\n"
              "  <category>\n"
              "   <name>misc</name>\n"
              "  </category>\n"
              " </categories>\n"
              " <cells>\n"
              "  <cell><name>top</name></cell>\n"
              "  <cell><name>mmi</name><variant>v2</variant></cell>\n"
              " </cells>\n"
              " <items>\n"
              "  <item>\n"
              "   <category>LVS.net.missing_in_layout</category>\n"
              "   <cell>top</cell>\n"
              "   <values>\n"
              "    <value>text: &apos;Net a,p &lt;-&gt; b,q in schematic but not in layout&apos;</value>\n"
              "    <value>edge: (0,0;10.5,-2)</value>\n"
              "    <value>polygon: (0.999,1.999;0.999,2.001;1.001,2.001;1.001,1.999)</value>\n"
              "   </values>\n"
              "  </item>\n"
              "  <item>\n"
              "   <tags>waived,a&amp;b</tags>\n"
              "   <category>LVS.open</category>\n"
              "   <cell>top</cell>\n"
              "   <visited>true</visited>\n"
              "   <multiplicity>3</multiplicity>\n"
              "   <comment>Cross-pairs (2):\n  a,p1 &lt;-&gt; b,q</comment>\n"
              "   <values>\n"
              "    <value>text: it&apos;s</value>\n"
              "    <value>box: (-1,-0.5;1,0.5)</value>\n"
              "   </values>\n"
              "  </item>\n"
              "  <item>\n"
              "   <category>misc</category>\n"
              "   <cell>mmi</cell>\n"
              "   <values>\n"
              "    <value>polygon: (0,0;0,1;1,1)</value>\n"
              "    <value>polygon: ()</value>\n"
              "   </values>\n"
              "  </item>\n"
              "  <item>\n"
              "   <category></category>\n"
              "   <cell></cell>\n"
              "   <values>\n"
              "   </values>\n"
              "  </item>\n"
              " </items>\n"
              "</report-database>\n");
}

// format_coordinate gives the shortest digits that read back as the same double, written in
// positional form, never with an exponent. Negative zero keeps its sign, NaN of either sign is
// "NaN", and infinities are "inf" and "-inf".
TEST(RdbWriter, CoordinatesAreShortestPositionalDecimals) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "-0"},
        {1, "1"},
        {-2, "-2"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.001, "-0.001"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456789.125, "123456789.125"},
        {std::nan(""), "NaN"},
        {-std::nan(""), "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
        {1e23, "100000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_coordinate(c.value), c.text) << c.text;

    // The extremes need the longest fixed forms: shortest digits, then zeros.
    EXPECT_EQ(format_coordinate(std::numeric_limits<double>::max()),
              "17976931348623157" + std::string(292, '0'));
    // The smallest denormal, about 4.94e-324, has the single shortest digit 5, which sits at the
    // 324th decimal place, so 323 zeros follow the point.
    EXPECT_EQ(format_coordinate(-std::numeric_limits<double>::denorm_min()),
              "-0." + std::string(323, '0') + "5");

    // Across the whole range, from raw bit patterns: never an exponent, and
    // the text reads back as the same value.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    // Each step of this 64-bit linear congruential generator wraps in unsigned arithmetic, and its
    // state is reused as raw double bits, so values of every exponent are tried.
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double value = std::bit_cast<double>(state);
        // NaN and infinity are skipped because their texts hold letters and are checked above.
        if (!std::isfinite(value)) continue;
        const std::string text = format_coordinate(value);
        // Only a sign, digits and a decimal point may appear; any exponent letter would fail here.
        ASSERT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
        // strtod must give back exactly the same double, so no digit may be dropped.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

// Text values are put in single quotes in the cases here with a space, and an apostrophe inside
// them is escaped with a backslash. A tab, an empty text or an apostrophe alone does not trigger
// quoting.
TEST(RdbWriter, ValueTexts) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const RdbItem item = RdbItem::make("c", "top");
    struct Case {
        RdbItem item;
        const char* text;
    };
    // Each case builds on a copy of the same const item, so every case holds exactly one value.
    const Case cases[] = {
        {item.with_box(0, 0, 1.5, 2), "box: (0,0;1.5,2)"},
        {item.with_edge(-0.0, 1e21, 0.1, -inf), "edge: (-0,1000000000000000000000;0.1,-inf)"},
        {item.with_point(0, 0), "polygon: (-0.001,-0.001;-0.001,0.001;0.001,0.001;0.001,-0.001)"},
        {item.with_point(1, 2), "polygon: (0.999,1.999;0.999,2.001;1.001,2.001;1.001,1.999)"},
        // The corners are x + (-0.001) and x + 0.001 in double precision, unrounded.
        {item.with_point(1.1, 2.3), "polygon: (1.0990000000000002,2.299;1.0990000000000002,2.3009999999999997;1.101,2.3009999999999997;1.101,2.299)"},
        {item.with_point(0.001, std::nan("")), "polygon: (0,NaN;0,NaN;0.002,NaN;0.002,NaN)"},
        {item.with_polygon({{1, 2}}), "polygon: (1,2)"},
        {item.with_text("plain"), "text: plain"},
        {item.with_text(""), "text: "},
        {item.with_text("it's"), "text: it's"},
        {item.with_text("it's open"), "text: 'it\\'s open'"},
        {item.with_text("tab\there"), "text: tab\there"},
        {item.with_text(" "), "text: ' '"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_value(c.item), c.text) << c.text;
    // The builders on an lvalue leave it untouched.
    EXPECT_TRUE(item.values.empty());
}

// XML escaping runs on the already formatted value. The backslash added by quoting stays, and
// every single quote becomes &apos;.
TEST(RdbWriter, ValuesAreEscapedAfterFormatting) {
    ReportDatabase db = ReportDatabase::make("d");
    db.add_item(RdbItem::make("c", "top").with_text("it's open").with_text("it's").with_text("a&b"));
    const std::string xml = write_report_database(db);
    EXPECT_NE(xml.find("    <value>text: &apos;it\\&apos;s open&apos;</value>\n"), std::string::npos);
    EXPECT_NE(xml.find("    <value>text: it&apos;s</value>\n"), std::string::npos);
    EXPECT_NE(xml.find("    <value>text: a&amp;b</value>\n"), std::string::npos);
}

// Only the five XML special characters are replaced. An existing entity is escaped again, through
// its ampersand, and control bytes and UTF-8 bytes pass through unchanged.
TEST(RdbWriter, XmlEscape) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"&lt;", "&amp;lt;"},
        {"\"'", "&quot;&apos;"},
        {"a<b>c&d", "a&lt;b&gt;c&amp;d"},
        {"line\nfeed\ttab\x01 \xc3\xa9", "line\nfeed\ttab\x01 \xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

// ReportDatabase::make sets the generator to "zarvo" and leaves the original file and top cell
// empty. add_cell gives a cell with no variant.
TEST(RdbModel, BuildersAppendInOrder) {
    ReportDatabase db = ReportDatabase::make("LVS Results");
    EXPECT_EQ(db.generator, "zarvo");
    EXPECT_TRUE(db.original_file.empty() && db.top_cell.empty());
    db.add_cell("a");
    db.add_cell("b");
    ASSERT_EQ(db.cells.size(), 2u);
    EXPECT_EQ(db.cells[1], (RdbCell{"b", std::nullopt}));

    // with_point stores a Point value; it becomes a square polygon only when the value is written.
    const RdbItem item = RdbItem::make("x.y", "a").with_text("t").with_point(1, 2).with_box(0, 0, 1, 1);
    // A freshly made item has tags, comment, multiplicity and visited all unset.
    EXPECT_FALSE(item.tags || item.comment || item.multiplicity || item.visited);
    ASSERT_EQ(item.values.size(), 3u);
    EXPECT_EQ(item.values[0], (RdbValue{RdbValue::Text{"t"}}));
    EXPECT_EQ(item.values[1], (RdbValue{RdbValue::Point{1, 2}}));
    EXPECT_EQ(item.values[2], (RdbValue{RdbValue::Box{0, 0, 1, 1}}));

    const RdbCategory parent = RdbCategory::make("p", std::nullopt);
    // with_subcategory returns a grown copy, so chained calls append in order while parent keeps
    // no subcategories.
    const RdbCategory grown = parent.with_subcategory(RdbCategory::make("c1", "d")).with_subcategory(RdbCategory::make("c2", std::nullopt));
    EXPECT_TRUE(parent.subcategories.empty());
    ASSERT_EQ(grown.subcategories.size(), 2u);
    EXPECT_EQ(grown.subcategories[0].name, "c1");
    EXPECT_EQ(grown.subcategories[1].name, "c2");
}
