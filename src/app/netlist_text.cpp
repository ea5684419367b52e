/*
 * Turns each netlist record and the component port table into text, and passes a writer failure on
 * as an app failure through text_or_failure. Every netlist overload writes JSON when the format is
 * Json and YAML for any other format. The port table is written through a TextWriter instead, with
 * JSON pretty-printed. compact_json always writes one line of JSON.
 */
#include "app/netlist_text.hpp"

#include "netlist/text_writer.hpp"

namespace zarvo::app {

namespace {

// The writer's error becomes an app failure through writer_failure; on success the text is moved
// out of the result.
Outcome<std::string> text_or_failure(netlist::Result<std::string> text) {
    if (!text) return writer_failure(text.error());
    return std::move(*text);
}

}  // namespace

Outcome<std::string> netlist_text(const netlist::ExtractedNetlist& netlist, TextFormat format) {
    return text_or_failure(format == TextFormat::Json ? netlist.to_json() : netlist.to_yaml());
}

Outcome<std::string> netlist_text(const netlist::NumberedNetlist& netlist, TextFormat format) {
    return text_or_failure(format == TextFormat::Json ? netlist.to_json() : netlist.to_yaml());
}

Outcome<std::string> netlist_text(const netlist::GfNetlist& netlist, TextFormat format) {
    return text_or_failure(format == TextFormat::Json ? netlist.to_json() : netlist.to_yaml());
}

Outcome<std::string> netlist_text(const netlist::RecursiveNetlist& netlists, TextFormat format) {
    return text_or_failure(format == TextFormat::Json ? netlist::recursive_netlist_to_json(netlists)
                                                      : netlist::recursive_netlist_to_yaml(netlists));
}

Outcome<std::string> port_table_text(const extract::ComponentPortTable& table, TextFormat format) {
    // As in the netlist overloads, any format other than Json gives YAML.
    netlist::TextWriter w(format == TextFormat::Json ? netlist::OutputStyle::JsonPretty : netlist::OutputStyle::Yaml);
    extract::write_port_table(w, table);
    // finish is called on an rvalue writer, so the writer is given up once it yields its text; its
    // failure is passed on like any writer failure.
    return text_or_failure(std::move(w).finish());
}

Outcome<std::string> compact_json(const netlist::RecursiveNetlist& netlists) {
    return text_or_failure(netlist::recursive_netlist_to_json_compact(netlists));
}

}  // namespace zarvo::app
