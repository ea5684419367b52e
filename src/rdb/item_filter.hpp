// Keeps or drops the <item> blocks of lyrdb XML text by category path. The
// text is scanned by substring search only; everything outside the dropped
// blocks is copied unchanged, and malformed text is never an error.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zarvo::rdb {

// A non-owning reference to a callable `bool(std::string_view category)`.
// The callable must outlive the call it is passed to.
class CategoryPredicate {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, CategoryPredicate> &&
                 std::is_invocable_r_v<bool, F&, std::string_view>)
    CategoryPredicate(F&& f) noexcept  // NOLINT: implicit by design, like a function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, std::string_view category) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(object))(category);
          }) {}

    bool operator()(std::string_view category) const { return call_(object_, category); }

private:
    void* object_;
    bool (*call_)(void*, std::string_view);
};

// The contents of the first <tag>...</tag> element: the text between the first
// opening tag and the first closing tag after it, verbatim (entities stay as
// written). Absent when either tag is missing.
std::optional<std::string_view> extract_tag(std::string_view text, std::string_view tag);

// A query path matches a category equal to it or below it: "LVS.net" matches
// "LVS.net" and "LVS.net.x", not "LVS.network". Byte-wise, case-sensitive.
bool category_path_matches(std::string_view query, std::string_view category);

// Asks `keep` about each complete item block of the first <items> region, in
// document order, with its category ("" when it has none). A dropped block
// takes the text between it and the previous block with it. Without an
// <items>...</items> region the text comes back unchanged and `keep` is never
// called; an unclosed <item> and everything after it is copied unchanged.
std::string filter_items(std::string_view xml, CategoryPredicate keep);

// Keeps the items whose category matches at least one path (none for an empty list).
std::string include_items(std::string_view xml, std::span<const std::string> paths);

// Keeps the items whose category matches none of the paths (all for an empty list).
std::string exclude_items(std::string_view xml, std::span<const std::string> paths);

// filter_items with a predicate that can fail: `ask(category)` returns
// std::expected<bool, Error>. After the first failure `ask` is not called
// again and every later block is dropped; the result is then that first
// error, unchanged, and the filtered text is discarded.
template <class Error, class Ask>
std::expected<std::string, Error> filter_items_or_error(std::string_view xml, Ask&& ask) {
    std::optional<Error> failure;
    auto keep = [&](std::string_view category) -> bool {
        if (failure) return false;
        auto answer = ask(category);
        if (!answer) {
            failure.emplace(std::move(answer).error());
            return false;
        }
        return *answer;
    };
    std::string text = filter_items(xml, keep);
    if (failure) return std::unexpected(std::move(*failure));
    return text;
}

}  // namespace zarvo::rdb
