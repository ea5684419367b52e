// include_from_rdb, exclude_from_rdb and filter_rdb: the lyrdb item filters
// over Python text, lists and callables.
#include <string>
#include <string_view>
#include <vector>

#include "python/functions.hpp"
#include "rdb/item_filter.hpp"

namespace zarvo::python {

namespace {

constexpr const char* kPathsParameters[] = {"xml", "paths"};
constexpr const char* kPredicateParameters[] = {"xml", "predicate"};

struct XmlAndPaths {
    std::string_view xml;
    std::vector<std::string> paths;
};

PyResult<XmlAndPaths> xml_and_paths(const char* function, const Call& call) {
    const Signature signature{function, kPathsParameters, 2};
    PyResult<BoundArguments> args = bind_arguments(signature, call);
    if (!args) return error_set();
    PyResult<std::string_view> xml = convert_argument("xml", (*args)[0], to_text);
    if (!xml) return error_set();
    PyResult<std::vector<std::string>> paths = convert_argument("paths", (*args)[1], to_text_list);
    if (!paths) return error_set();
    return XmlAndPaths{*xml, std::move(*paths)};
}

}  // namespace

PyResult<Ref> include_from_rdb(const Call& call) {
    PyResult<XmlAndPaths> args = xml_and_paths("include_from_rdb", call);
    if (!args) return error_set();
    return new_str(rdb::include_items(args->xml, args->paths));
}

PyResult<Ref> exclude_from_rdb(const Call& call) {
    PyResult<XmlAndPaths> args = xml_and_paths("exclude_from_rdb", call);
    if (!args) return error_set();
    return new_str(rdb::exclude_items(args->xml, args->paths));
}

PyResult<Ref> filter_rdb(const Call& call) {
    const Signature signature{"filter_rdb", kPredicateParameters, 2};
    PyResult<BoundArguments> args = bind_arguments(signature, call);
    if (!args) return error_set();
    PyResult<std::string_view> xml = convert_argument("xml", (*args)[0], to_text);
    if (!xml) return error_set();
    // Held as given: whether it is callable shows only when an item asks it.
    PyObject* predicate = (*args)[1];

    // Each answer is the predicate's result through the bool conversion; a
    // raised exception, or a result that is not a bool, is the failure kept.
    auto ask = [predicate](std::string_view category) -> std::expected<bool, Ref> {
        PyResult<Ref> text = new_str(category);
        if (!text) return std::unexpected(fetch_exception());
        Ref answer(PyObject_CallOneArg(predicate, text->get()));
        if (!answer) return std::unexpected(fetch_exception());
        PyResult<bool> keep = to_bool(answer.get());
        if (!keep) return std::unexpected(fetch_exception());
        return *keep;
    };
    std::expected<std::string, Ref> filtered = rdb::filter_items_or_error<Ref>(*xml, ask);
    if (!filtered) {
        restore_exception(std::move(filtered.error()));
        return error_set();
    }
    return new_str(*filtered);
}

}  // namespace zarvo::python
