// extract_netlist and extract_ports: a GDS layout's netlist and its
// component port table.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/extract.hpp"
#include "app/netlist_text.hpp"
#include "config/lvs_options.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {

// Index i of each array is the slot (*args)[i] that the function reads. Reordering the names
// without changing the reads would mix up the arguments.
constexpr const char* kExtractNetlistParameters[] = {"gds_path", "format", "tolerance_nm"};
constexpr const char* kExtractPortsParameters[] = {"gds_path", "format"};

}  // namespace

PyResult<Ref> extract_netlist(const Call& call) {
    // The 1 matches the docstring, where gds_path alone has no default.
    PyResult<BoundArguments> args =
        bind_arguments(Signature{"extract_netlist", kExtractNetlistParameters, 1}, call);
    if (!args) return error_set();
    PyResult<PathArg> path = convert_argument("gds_path", (*args)[0], to_path);
    if (!path) return error_set();
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[1], to_text, std::string_view("yaml"));
    if (!format) return error_set();
    PyResult<int64_t> tolerance =
        convert_argument_or("tolerance_nm", (*args)[2], to_int64, config::kDefaultToleranceNm);
    // checked_tolerance applies to the default as well as to a given value. Either failure leaves
    // a Python error, which is returned through error_set.
    if (!tolerance || !checked_tolerance(*tolerance)) return error_set();

    // Only the check of the path's text matters here. Its value is dropped, and the extraction
    // uses path->native.
    if (!path_text(*path)) return error_set();
    auto extracted = app::extract_netlist(std::filesystem::path(path->native), *tolerance);
    if (!extracted) return raise_app_error(extracted.error());
    // The format is parsed only after the GDS file was read, so a file error is raised before a
    // bad format name.
    PyResult<app::TextFormat> as = text_format(*format);
    if (!as) return error_set();
    return text_result(app::netlist_text(*extracted, *as));
}

PyResult<Ref> extract_ports(const Call& call) {
    PyResult<BoundArguments> args =
        bind_arguments(Signature{"extract_ports", kExtractPortsParameters, 1}, call);
    if (!args) return error_set();
    PyResult<PathArg> path = convert_argument("gds_path", (*args)[0], to_path);
    if (!path) return error_set();
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[1], to_text, std::string_view("yaml"));
    if (!format) return error_set();

    if (!path_text(*path)) return error_set();
    // Port tables take no tolerance, unlike the netlist extraction above.
    auto table = app::extract_ports(std::filesystem::path(path->native));
    if (!table) return raise_app_error(table.error());
    PyResult<app::TextFormat> as = text_format(*format);
    if (!as) return error_set();
    return text_result(app::port_table_text(*table, *as));
}

}  // namespace zarvo::python
