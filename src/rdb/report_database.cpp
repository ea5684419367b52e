/*
 * Builder helpers for the report database types: make functions set the required fields, and each
 * with_ method appends one subcategory or value and returns the result. Every with_ has two forms:
 * the && one moves out of *this, the const& one copies *this and calls the && one on the copy, so
 * a named object is left unchanged.
 */
#include "rdb/report_database.hpp"

namespace zarvo::rdb {

RdbCategory RdbCategory::make(std::string name, std::optional<std::string> description) {
    return RdbCategory{std::move(name), {}, std::move(description)};
}

RdbCategory RdbCategory::with_subcategory(RdbCategory child) && {
    subcategories.push_back(std::move(child));
    // The result takes over this object's contents; the moved-from rvalue is not read again.
    return std::move(*this);
}

RdbCategory RdbCategory::with_subcategory(RdbCategory child) const& {
    // The copy is an rvalue, so this calls the && overload; only the copy receives the child.
    return RdbCategory(*this).with_subcategory(std::move(child));
}

RdbItem RdbItem::make(std::string category, std::string cell) {
    RdbItem item;
    item.category = std::move(category);
    item.cell = std::move(cell);
    return item;
}

RdbItem RdbItem::with_text(std::string text) && {
    // emplace_back adds an RdbValue, then emplace sets its kind, so values keep call order:
    // .with_text("a").with_box(0,0,1,1) gives Text then Box.
    values.emplace_back().value.emplace<RdbValue::Text>(std::move(text));
    return std::move(*this);
}

RdbItem RdbItem::with_box(double x1, double y1, double x2, double y2) && {
    values.emplace_back().value.emplace<RdbValue::Box>(x1, y1, x2, y2);
    return std::move(*this);
}

RdbItem RdbItem::with_polygon(std::vector<RdbPoint> points) && {
    values.emplace_back().value.emplace<RdbValue::Polygon>(std::move(points));
    return std::move(*this);
}

RdbItem RdbItem::with_edge(double x1, double y1, double x2, double y2) && {
    values.emplace_back().value.emplace<RdbValue::Edge>(x1, y1, x2, y2);
    return std::move(*this);
}

RdbItem RdbItem::with_point(double x, double y) && {
    // The value is stored as a plain point; value_text turns it into a small square only when
    // writing.
    values.emplace_back().value.emplace<RdbValue::Point>(x, y);
    return std::move(*this);
}

RdbItem RdbItem::with_text(std::string text) const& {
    return RdbItem(*this).with_text(std::move(text));
}

RdbItem RdbItem::with_box(double x1, double y1, double x2, double y2) const& {
    return RdbItem(*this).with_box(x1, y1, x2, y2);
}

RdbItem RdbItem::with_polygon(std::vector<RdbPoint> points) const& {
    return RdbItem(*this).with_polygon(std::move(points));
}

RdbItem RdbItem::with_edge(double x1, double y1, double x2, double y2) const& {
    return RdbItem(*this).with_edge(x1, y1, x2, y2);
}

RdbItem RdbItem::with_point(double x, double y) const& {
    return RdbItem(*this).with_point(x, y);
}

ReportDatabase ReportDatabase::make(std::string description) {
    ReportDatabase db;
    db.description = std::move(description);
    // The generator is set to "zarvo" on every database made here.
    db.generator = "zarvo";
    return db;
}

void ReportDatabase::add_cell(std::string name) {
    // Cells added this way have no variant, so the writer emits only their name.
    cells.push_back(RdbCell{std::move(name), std::nullopt});
}

void ReportDatabase::add_category(RdbCategory category) {
    categories.push_back(std::move(category));
}

// Items are kept in call order, duplicates included; write_report_database writes them in that
// order.
void ReportDatabase::add_item(RdbItem item) {
    items.push_back(std::move(item));
}

}  // namespace zarvo::rdb
