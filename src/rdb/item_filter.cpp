/*
 * Filters lyrdb item blocks by plain substring search, never parsing XML. filter_items finds the
 * first items region, walks its blocks in order and asks a predicate about each block's category,
 * which extract_tag pulls out. include_items and exclude_items build that predicate from
 * category_path_matches over a list of paths.
 */
#include "rdb/item_filter.hpp"

namespace zarvo::rdb {

namespace {

constexpr std::string_view kItemsOpen = "<items>";
constexpr std::string_view kItemsClose = "</items>";
constexpr std::string_view kItemOpen = "<item>";
constexpr std::string_view kItemClose = "</item>";

// True at the first matching path; an empty span gives false.
bool matches_any(std::span<const std::string> paths, std::string_view category) {
    for (const auto& path : paths) {
        if (category_path_matches(path, category)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> extract_tag(std::string_view text, std::string_view tag) {
    std::string open;
    open.reserve(tag.size() + 2);
    open += '<';
    open += tag;
    open += '>';
    std::string close;
    close.reserve(tag.size() + 3);
    close += "</";
    close += tag;
    close += '>';

    // The close tag is searched only after the opening one, so "<a></a>" gives "" and nested tags
    // of the same name end at the first close.
    const size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const size_t content = start + open.size();
    const size_t end = text.find(close, content);
    if (end == std::string_view::npos) return std::nullopt;
    return text.substr(content, end - content);
}

bool category_path_matches(std::string_view query, std::string_view category) {
    // Equal sizes leave only exact equality; otherwise the category must be longer, start with the
    // query and have '.' right after it: query "LVS.net" against "LVS.net.x" finds '.' at index 7,
    // against "LVS.network" finds 'w'.
    if (category.size() == query.size()) return category == query;
    return category.size() > query.size() && category.starts_with(query) &&
           category[query.size()] == '.';
}

std::string filter_items(std::string_view xml, CategoryPredicate keep) {
    const size_t items_open = xml.find(kItemsOpen);
    // Without an opening or closing items tag the text is copied whole and the predicate is never
    // called.
    if (items_open == std::string_view::npos) return std::string(xml);
    const size_t body_begin = items_open + kItemsOpen.size();
    const size_t body_end = xml.find(kItemsClose, body_begin);
    if (body_end == std::string_view::npos) return std::string(xml);

    std::string out;
    out.reserve(xml.size());
    // Everything up to and including the opening items tag is kept.
    out.append(xml.substr(0, body_begin));

    const std::string_view body = xml.substr(body_begin, body_end - body_begin);
    size_t cursor = 0;
    while (cursor < body.size()) {
        const size_t block_begin = body.find(kItemOpen, cursor);
        if (block_begin == std::string_view::npos) break;
        const size_t close = body.find(kItemClose, block_begin + kItemOpen.size());
        if (close == std::string_view::npos) break;  // unclosed: copied below as it stands
        const size_t block_end = close + kItemClose.size();

        const std::string_view block = body.substr(block_begin, block_end - block_begin);
        // The tag is searched only inside this block, so a later block's category is never picked
        // up.
        const std::string_view category = extract_tag(block, "category").value_or("");
        // A dropped block takes the text in front of it along, so dropping
        // an indented item line removes the whole line.
        if (keep(category)) out.append(body.substr(cursor, block_end - cursor));
        // The cursor moves past the block whether it is kept or not, so the gap before the next
        // block travels with that next block.
        cursor = block_end;
    }
    // Whatever follows the last complete block, trailing whitespace or an unclosed item onward, is
    // always kept, then everything from the closing items tag on.
    out.append(body.substr(cursor));
    out.append(xml.substr(body_end));
    return out;
}

std::string include_items(std::string_view xml, std::span<const std::string> paths) {
    // The lambda holds the span, not copies of the strings; it lives only for this filter_items
    // call.
    return filter_items(xml, [paths](std::string_view category) { return matches_any(paths, category); });
}

std::string exclude_items(std::string_view xml, std::span<const std::string> paths) {
    return filter_items(xml, [paths](std::string_view category) { return !matches_any(paths, category); });
}

}  // namespace zarvo::rdb
