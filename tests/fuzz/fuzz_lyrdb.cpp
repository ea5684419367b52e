// lyrdb report-database XML, as include_from_rdb, exclude_from_rdb and
// filter_rdb take it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rdb/item_filter.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarvo::rdb;
    std::string_view xml(reinterpret_cast<const char*>(data), size);

    // Keeping every item keeps the text as it is.
    std::vector<std::string> categories;
    std::string all = filter_items(xml, [&](std::string_view c) {
        categories.emplace_back(c);
        return true;
    });
    if (all != xml) fail("keeping every item changed the text");

    // Keeping some: the filtered text holds the kept items, in order.
    std::vector<std::string> kept;
    size_t asked = 0;
    std::string some = filter_items(xml, [&](std::string_view c) {
        bool keep = (asked++ + c.size()) % 2 == 0;
        if (keep) kept.emplace_back(c);
        return keep;
    });
    std::vector<std::string> again;
    (void)filter_items(some, [&](std::string_view c) {
        again.emplace_back(c);
        return true;
    });
    if (again != kept) fail("the filtered text does not hold exactly the kept items");

    // Paths from the text itself: include and exclude split the items between them.
    std::vector<std::string> paths;
    for (size_t i = 0; i < categories.size() && paths.size() < 3; i += 2) {
        std::string_view c = categories[i];
        paths.emplace_back(c.substr(0, c.rfind('.') == std::string_view::npos ? c.size() : c.rfind('.')));
    }
    size_t included = 0, excluded = 0;
    (void)filter_items(include_items(xml, paths), [&](std::string_view) { return ++included, true; });
    (void)filter_items(exclude_items(xml, paths), [&](std::string_view) { return ++excluded, true; });
    if (included + excluded != categories.size()) fail("include and exclude do not split the items");

    // A failing predicate: its first error, and nothing asked after it.
    size_t calls = 0;
    auto failed = filter_items_or_error<int>(xml, [&](std::string_view) -> std::expected<bool, int> {
        if (++calls == 2) return std::unexpected(7);
        return true;
    });
    if (categories.size() >= 2 && (failed || failed.error() != 7 || calls != 2)) fail("the first error is not kept");
    if (categories.size() < 2 && (!failed || *failed != xml)) fail("no error, yet the text changed");
    return 0;
}
