// The in-memory report database (KLayout's lyrdb model): a category tree,
// cells and items carrying a text and geometric markers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zarvo::rdb {

struct RdbTag {
    std::string name;
    std::optional<std::string> description;

    bool operator==(const RdbTag&) const = default;
};

// One segment of a category path and the subtree below it.
struct RdbCategory {
    std::string name;
    std::vector<RdbCategory> subcategories;
    std::optional<std::string> description;

    static RdbCategory make(std::string name, std::optional<std::string> description);

    RdbCategory with_subcategory(RdbCategory child) &&;
    RdbCategory with_subcategory(RdbCategory child) const&;

    bool operator==(const RdbCategory&) const = default;
};

struct RdbCell {
    std::string name;
    std::optional<std::string> variant;

    bool operator==(const RdbCell&) const = default;
};

struct RdbPoint {
    double x = 0;
    double y = 0;

    bool operator==(const RdbPoint&) const = default;
};

struct RdbValue {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // Lower-left (x1, y1), upper-right (x2, y2).
    struct Box {
        double x1, y1, x2, y2;
        bool operator==(const Box&) const = default;
    };
    struct Polygon {
        std::vector<RdbPoint> points;
        bool operator==(const Polygon&) const = default;
    };
    // From (x1, y1) to (x2, y2).
    struct Edge {
        double x1, y1, x2, y2;
        bool operator==(const Edge&) const = default;
    };
    struct Point {
        double x, y;
        bool operator==(const Point&) const = default;
    };

    std::variant<Text, Box, Polygon, Edge, Point> value;

    bool operator==(const RdbValue&) const = default;
};

struct RdbItem {
    std::string category;  // dotted path from the top-level category down
    std::string cell;
    std::vector<RdbValue> values;  // the first is the explanatory text by convention
    std::optional<std::string> tags;
    std::optional<std::string> comment;
    std::optional<std::uint32_t> multiplicity;
    bool visited = false;

    static RdbItem make(std::string category, std::string cell);

    // Each appends one value and hands the item back, so calls chain on a
    // temporary; on an lvalue they work on a copy.
    RdbItem with_text(std::string text) &&;
    RdbItem with_box(double x1, double y1, double x2, double y2) &&;
    RdbItem with_polygon(std::vector<RdbPoint> points) &&;
    RdbItem with_edge(double x1, double y1, double x2, double y2) &&;
    RdbItem with_point(double x, double y) &&;

    RdbItem with_text(std::string text) const&;
    RdbItem with_box(double x1, double y1, double x2, double y2) const&;
    RdbItem with_polygon(std::vector<RdbPoint> points) const&;
    RdbItem with_edge(double x1, double y1, double x2, double y2) const&;
    RdbItem with_point(double x, double y) const&;

    bool operator==(const RdbItem&) const = default;
};

struct ReportDatabase {
    std::string description;
    std::string original_file;
    std::string generator;
    std::string top_cell;
    std::vector<RdbTag> tags;
    std::vector<RdbCategory> categories;
    std::vector<RdbCell> cells;
    std::vector<RdbItem> items;

    // Generator "zarvo", everything else empty.
    static ReportDatabase make(std::string description);

    void add_cell(std::string name);
    void add_category(RdbCategory category);
    void add_item(RdbItem item);

    bool operator==(const ReportDatabase&) const = default;
};

}  // namespace zarvo::rdb
