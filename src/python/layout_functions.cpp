// extract_netlist and extract_ports: a GDS layout's netlist and its
// component port table.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/gds/gds_layout.hpp"
#include "core/netlist/layout_extraction.hpp"
#include "core/netlist/port_table.hpp"
#include "netlist/text_writer.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {

constexpr const char* kExtractNetlistParameters[] = {"gds_path", "format", "tolerance_nm"};
constexpr const char* kExtractPortsParameters[] = {"gds_path", "format"};

}  // namespace

PyResult<Ref> extract_netlist(const Call& call) {
    PyResult<BoundArguments> args =
        bind_arguments(Signature{"extract_netlist", kExtractNetlistParameters, 1}, call);
    if (!args) return error_set();
    PyResult<PathArg> path = convert_argument("gds_path", (*args)[0], to_path);
    if (!path) return error_set();
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[1], to_text, std::string_view("yaml"));
    if (!format) return error_set();
    PyResult<int64_t> tolerance = convert_argument_or("tolerance_nm", (*args)[2], to_int64, int64_t{1});
    if (!tolerance) return error_set();

    if (!path_text(*path)) return error_set();
    netlist::Result<netlist::ExtractedNetlist> extracted =
        extract::extract_from_gds(std::filesystem::path(path->native), *tolerance);
    if (!extracted) return raise_core_error(extracted.error());
    return extracted_to_text(*extracted, *format);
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
    netlist::Result<gds::GdsLayout> layout = gds::load_gds_layout(std::filesystem::path(path->native));
    if (!layout) return raise_core_error(layout.error());
    const extract::ComponentPortTable table = extract::ports_by_base_name(*layout);

    netlist::OutputStyle style;
    if (*format == "yaml") {
        style = netlist::OutputStyle::Yaml;
    } else if (*format == "json") {
        style = netlist::OutputStyle::JsonPretty;
    } else {
        return raise_value_error(kFormatError);
    }
    netlist::TextWriter w(style);
    extract::write_port_table(w, table);
    return written(std::move(w).finish());
}

}  // namespace zarvo::python
