/*
 * Checks text filters over a written report database: include_items and exclude_items keep or drop
 * item blocks whose category matches any given dotted path. Both are built on filter_items, which
 * scans only the first items region and asks a predicate once per item block. report_with writes
 * reports through the real writer, so filtered output can be compared byte for byte with a report
 * written with fewer items. categories_of reads categories back by running filter_items with a
 * keep-all predicate. Separate tests cover path matching, tag extraction, malformed text, and
 * filter_items_or_error, which stops at the first predicate failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdb/item_filter.hpp"
#include "rdb/lyrdb_writer.hpp"
#include "rdb/report_database.hpp"

using namespace zarvo::rdb;

namespace {

// A report as the writer lays it out, with one item per category given.
std::string report_with(const std::vector<std::string>& categories) {
    // Every item is in cell "top" at point (0,0) and takes its text from its category, so two
    // reports differ only in which items they hold.
    ReportDatabase db = ReportDatabase::make("LVS Results");
    db.add_category(RdbCategory::make("LVS", std::nullopt)
                        .with_subcategory(RdbCategory::make("net", std::nullopt)));
    db.add_cell("top");
    for (const auto& category : categories) {
        db.add_item(RdbItem::make(category, "top").with_text(category + " item").with_point(0, 0));
    }
    // Items appear in vector order, and the filters must keep that order for the byte comparisons
    // below.
    return write_report_database(db);
}

// The item categories in a filtered text, in order.
std::vector<std::string> categories_of(std::string_view xml) {
    std::vector<std::string> out;
    // Keeping every block leaves the text unchanged. The call is made only to observe each block's
    // category, and the returned text is discarded.
    filter_items(xml, [&](std::string_view category) {
        out.emplace_back(category);
        return true;
    });
    return out;
}

// These names share prefixes with "LVS.net" ("LVS.network", "LVS.net") so that matching at segment
// boundaries is tested.
const std::vector<std::string> kReport = {
    "LVS.net.missing_in_layout", "LVS.port.mismatch", "LVS.net.missing_in_schematic",
    "LVS.network", "LVS.open", "LVS.net",
};

}  // namespace

TEST(RdbFilters, IncludeAndExcludeByPath) {
    const std::string xml = report_with(kReport);
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> included;
        std::vector<std::string> excluded;
    };
    // Paths combine as "any of", and a path matches a category equal to it or one of its dotted
    // descendants. "LVS.net.missing" is not a whole segment. An empty path matches nothing here,
    // and an empty list keeps nothing and drops nothing.
    const Case cases[] = {
        {{"LVS.net"},
         {"LVS.net.missing_in_layout", "LVS.net.missing_in_schematic", "LVS.net"},
         {"LVS.port.mismatch", "LVS.network", "LVS.open"}},
        {{"LVS"}, kReport, {}},
        {{"LVS.open", "LVS.port"}, {"LVS.port.mismatch", "LVS.open"}, {"LVS.net.missing_in_layout", "LVS.net.missing_in_schematic", "LVS.network", "LVS.net"}},
        // A trailing dot matches only a category spelt with it; case counts.
        {{"LVS."}, {}, kReport},
        {{"lvs.net"}, {}, kReport},
        {{"LVS.net.missing"}, {}, kReport},
        {{""}, {}, kReport},
        {{}, {}, kReport},
    };
    for (const auto& c : cases) {
        const std::string label = c.paths.empty() ? "(none)" : c.paths.front();
        const std::string kept = include_items(xml, c.paths);
        const std::string dropped = exclude_items(xml, c.paths);
        EXPECT_EQ(categories_of(kept), c.included) << label;
        EXPECT_EQ(categories_of(dropped), c.excluded) << label;
        // Each filter's output is exactly the report written with the kept items.
        EXPECT_EQ(kept, report_with(c.included)) << label;
        EXPECT_EQ(dropped, report_with(c.excluded)) << label;
    }
    // Excluding nothing must return the input unchanged, byte for byte.
    EXPECT_EQ(exclude_items(xml, {}), xml);
}

TEST(RdbFilters, AllDroppedLeavesTheItemsRegionLines) {
    const std::string xml = report_with(kReport);
    const std::string empty = include_items(xml, {});
    // The writer indents the region by one space, so with every block gone the open and close tags
    // sit on adjacent lines.
    EXPECT_NE(empty.find(" <items>\n </items>\n</report-database>\n"), std::string::npos);
    // Header, categories and cells are untouched.
    const size_t head = xml.find("<items>");
    // head is the offset of the region in the original text, and everything before it must be
    // byte-identical.
    EXPECT_EQ(empty.substr(0, head), xml.substr(0, head));
}

TEST(RdbFilters, PathMatch) {
    struct Case {
        const char* query;
        const char* category;
        bool match;
    };
    // Matching is by whole segments: the query must be equal to the category or followed in it by
    // a dot. So "" matches "" and ".x" but not "LVS". Text is compared raw, so "a&b" does not
    // match the escaped "a&amp;b".
    const Case cases[] = {
        {"LVS.net", "LVS.net", true},
        {"LVS.net", "LVS.net.missing_in_layout", true},
        {"LVS.net", "LVS.network", false},
        {"LVS.net", "LVS", false},
        {"LVS.", "LVS.net", false},
        {"LVS.", "LVS.", true},
        {"", "", true},
        {"", "LVS", false},
        {"", ".x", true},
        {"a&amp;b", "a&amp;b.c", true},
        {"a&b", "a&amp;b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category_path_matches(c.query, c.category), c.match) << c.query << " / " << c.category;
    }
}

TEST(RdbFilters, ExtractTag) {
    struct Case {
        const char* text;
        std::optional<std::string_view> found;
    };
    // The result is the raw text between the first opening tag and the first closing tag after it,
    // neither trimmed nor unescaped. Nested opening tags are part of it. An unclosed tag, a
    // closing tag only before the opening one, or a longer tag name gives nullopt.
    const Case cases[] = {
        {"<item><category>LVS.open</category></item>", "LVS.open"},
        {"<category></category>", ""},
        {"<category> a &amp; b </category>", " a &amp; b "},
        {"<category>x</category><category>y</category>", "x"},
        {"<category>a<category>b</category>", "a<category>b"},
        {"</category><category>x", std::nullopt},
        {"<category>x</categor", std::nullopt},
        {"<categoryx>y</categoryx>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_tag(c.text, "category"), c.found) << c.text;
    EXPECT_EQ(extract_tag("<cell>top</cell>", "cell"), "top");
}

TEST(RdbFilters, MalformedTextIsCopiedUnchanged) {
    int calls = 0;
    auto count = [&](std::string_view) {
        ++calls;
        return false;
    };
    // None of these has an opening items tag followed by its closing tag, so the text comes back
    // unchanged and the predicate is never called.
    const std::string cases[] = {
        "",
        "no items here <item><category>a</category></item>",
        "<items><item><category>a</category></item>",  // no </items>
        "</items><items><item>x</item>",              // </items> only before <items>
    };
    for (const auto& text : cases) EXPECT_EQ(filter_items(text, count), text) << text;
    EXPECT_EQ(calls, 0);
}

TEST(RdbFilters, BlockShapes) {
    struct Case {
        const char* in;
        const char* out;  // after dropping every complete block
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        // Text between and after blocks: the part in front of a dropped block goes with it.
        {"H<items>a<item><category>x</category></item>b<item></item>c</items>T",
         "H<items>c</items>T", {"x", ""}},
        // An unclosed block stops the scan: it and the rest are copied.
        {"<items> <item><category>x</category></item> <item><category>y</category></items>",
         "<items> <item><category>y</category></items>", {"x"}},
        // Nested blocks: the first closing tag ends the outer block, the stray one stays.
        {"<items><item><item><category>in</category></item></item></items>",
         "<items></item></items>", {"in"}},
        // The category belongs to the block, not to a later one.
        {"<items><item></item><item><category>z</category></item></items>", "<items></items>", {"", "z"}},
        // Only the first items region is filtered.
        {"<items><item>1</item></items><items><item>2</item></items>",
         "<items></items><items><item>2</item></items>", {""}},
        {"<items></items>", "<items></items>", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // Every block is dropped, and asked records what the predicate saw. A block with no
        // category is asked about with an empty string.
        EXPECT_EQ(filter_items(c.in, [&](std::string_view category) {
                      asked.emplace_back(category);
                      return false;
                  }),
                  c.out)
            << c.in;
        EXPECT_EQ(asked, c.asked) << c.in;
        // Keeping everything gives the input back.
        EXPECT_EQ(filter_items(c.in, [](std::string_view) { return true; }), c.in);
    }
}

TEST(RdbFilters, EscapedCategoriesAreComparedAsWritten) {
    // The writer escapes & as &amp;, and filters see only the escaped form, so an include path
    // must be written escaped to match.
    const std::string xml = report_with({"LVS.a&b", "LVS.c"});
    EXPECT_EQ(categories_of(xml), (std::vector<std::string>{"LVS.a&amp;b", "LVS.c"}));
    EXPECT_EQ(categories_of(include_items(xml, std::vector<std::string>{"LVS.a&b"})), std::vector<std::string>{});
    EXPECT_EQ(categories_of(include_items(xml, std::vector<std::string>{"LVS.a&amp;b"})),
              std::vector<std::string>{"LVS.a&amp;b"});
}

TEST(RdbFilters, FailingPredicateStopsAtTheFirstError) {
    struct Failure {
        int id;
    };
    const std::string xml = report_with({"LVS.a", "LVS.b", "LVS.c", "LVS.d"});
    // Whether the first block is kept or dropped, the second call fails. The result carries id 2,
    // and no later block is asked about.
    for (bool keep_first : {true, false}) {
        std::vector<std::string> asked;
        auto result = filter_items_or_error<Failure>(
            xml, [&](std::string_view category) -> std::expected<bool, Failure> {
                asked.emplace_back(category);
                if (asked.size() == 1) return keep_first;
                return std::unexpected(Failure{static_cast<int>(asked.size())});
            });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().id, 2);  // the first failure, not a later one
        EXPECT_EQ(asked, (std::vector<std::string>{"LVS.a", "LVS.b"}));
    }

    // Without a failure the text is the plain filter's.
    auto ok = filter_items_or_error<Failure>(
        xml, [](std::string_view category) -> std::expected<bool, Failure> { return category != "LVS.b"; });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, report_with({"LVS.a", "LVS.c", "LVS.d"}));

    // No items region: never asked, text unchanged.
    int calls = 0;
    // With no items region the predicate is never called, so the failure it would return cannot
    // occur and the text comes back unchanged.
    auto none = filter_items_or_error<Failure>("<x/>", [&](std::string_view) -> std::expected<bool, Failure> {
        ++calls;
        return std::unexpected(Failure{0});
    });
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, "<x/>");
    EXPECT_EQ(calls, 0);
}

TEST(RdbFilters, FailureTypeNeedNotBeCopyable) {
    const std::string xml = report_with({"LVS.a"});
    // A move-only error type such as unique_ptr must pass through unchanged into the result, where
    // its value 7 is read back.
    auto result = filter_items_or_error<std::unique_ptr<int>>(
        xml, [](std::string_view) -> std::expected<bool, std::unique_ptr<int>> {
            return std::unexpected(std::make_unique<int>(7));
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(*result.error(), 7);
}
