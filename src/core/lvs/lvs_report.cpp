/*
 * Turns an LvsResult into flat text records and writes them through a TextWriter. build_lvs_report
 * maps each variant mismatch to a record whose error_type text names its case and whose optional
 * fields are set only where that case has them. serialize_report then writes a mapping whose
 * declared entry count must equal the keys it actually writes, so each writer counts the optional
 * fields and non-empty lists before emitting them. The YAML and JSON outputs share one path and
 * differ only in the writer's style.
 */
#include "core/lvs/lvs_report.hpp"

namespace zarvo::lvs {

using netlist::OutputStyle;
using netlist::Result;
using netlist::TextWriter;

namespace {

// Each case fills a different subset of the optional fields: both missing cases set component,
// while component_mismatch sets the two side components and leaves component absent, so the writer
// later skips it.
InstanceError instance_error(const InstanceMismatch& m) {
    struct Visitor {
        InstanceError operator()(const InstanceMismatch::MissingInLayout& v) const {
            return {"missing_in_layout", v.name, v.component, {}, {}};
        }
        InstanceError operator()(const InstanceMismatch::MissingInSchematic& v) const {
            return {"missing_in_schematic", v.name, v.component, {}, {}};
        }
        InstanceError operator()(const InstanceMismatch::ComponentMismatch& v) const {
            return {"component_mismatch", v.name, {}, v.schematic_component, v.layout_component};
        }
    };
    return std::visit(Visitor{}, m.value);
}

// Shaped like instance_error: the missing cases give the binding as instance_port, and the
// mismatch case gives both sides' ports; each InstancePort is stored as its to_string text.
PortError port_error(const PortMismatch& m) {
    struct Visitor {
        PortError operator()(const PortMismatch::MissingInLayout& v) const {
            return {"missing_in_layout", v.name, v.instance_port.to_string(), {}, {}};
        }
        PortError operator()(const PortMismatch::MissingInSchematic& v) const {
            return {"missing_in_schematic", v.name, v.instance_port.to_string(), {}, {}};
        }
        PortError operator()(const PortMismatch::Mismatch& v) const {
            return {"mismatch", v.name, {}, v.schematic_port.to_string(), v.layout_port.to_string()};
        }
    };
    return std::visit(Visitor{}, m.value);
}

void write_strings(TextWriter& w, const std::vector<std::string>& texts) {
    w.begin_sequence(texts.size());
    for (const std::string& t : texts) w.string(t);
    w.end_sequence();
}

// An absent value writes neither key nor value, so a caller's mapping count must add one only per
// present value.
void write_optional(TextWriter& w, const char* key, const std::optional<std::string>& value) {
    if (!value) return;
    w.key(key);
    w.string(*value);
}

void write_instance_error(TextWriter& w, const InstanceError& e) {
    // Two for error_type and name plus one per present optional, each bool adding 0 or 1; a
    // component_mismatch gives 2 + 0 + 1 + 1 = 4, exactly the keys written below.
    w.begin_mapping(2 + e.component.has_value() + e.schematic_component.has_value() +
                    e.layout_component.has_value());
    w.key("error_type");
    w.string(e.error_type);
    w.key("name");
    w.string(e.name);
    write_optional(w, "component", e.component);
    write_optional(w, "schematic_component", e.schematic_component);
    write_optional(w, "layout_component", e.layout_component);
    w.end_mapping();
}

void write_net_error(TextWriter& w, const NetError& e) {
    w.begin_mapping(2);
    w.key("error_type");
    w.string(e.error_type);
    w.key("ports");
    write_strings(w, e.ports);
    w.end_mapping();
}

void write_port_error(TextWriter& w, const PortError& e) {
    w.begin_mapping(2 + e.instance_port.has_value() + e.schematic_port.has_value() +
                    e.layout_port.has_value());
    w.key("error_type");
    w.string(e.error_type);
    w.key("name");
    w.string(e.name);
    write_optional(w, "instance_port", e.instance_port);
    write_optional(w, "schematic_port", e.schematic_port);
    write_optional(w, "layout_port", e.layout_port);
    w.end_mapping();
}

void write_open_error(TextWriter& w, const OpenError& e) {
    w.begin_mapping(1);
    w.key("instance_ports");
    write_strings(w, e.instance_ports);
    w.end_mapping();
}

void write_short_error(TextWriter& w, const ShortError& e) {
    // chain1, chain2 and overlap_polygons are always written and through_chains only when
    // non-empty, so the count is 3 or 4, matching the test further down.
    w.begin_mapping(3 + !e.through_chains.empty());
    w.key("chain1");
    w.string(e.chain1);
    w.key("chain2");
    w.string(e.chain2);
    w.key("overlap_polygons");
    w.begin_sequence(e.overlap_polygons.size());
    for (const auto& polygon : e.overlap_polygons) {
        w.begin_sequence(polygon.size());
        for (const auto& point : polygon) {
            // Each point becomes a two-element sequence, x then y.
            w.begin_sequence(2);
            w.f64(point[0]);
            w.f64(point[1]);
            w.end_sequence();
        }
        w.end_sequence();
    }
    w.end_sequence();
    if (!e.through_chains.empty()) {
        w.key("through_chains");
        write_strings(w, e.through_chains);
    }
    w.end_mapping();
}

template <class T, class F>
void write_list(TextWriter& w, const char* key, const std::vector<T>& items, F write_item) {
    // An empty list is left out with its key, which is why serialize_report counts one entry only
    // per non-empty list.
    if (items.empty()) return;
    w.key(key);
    w.begin_sequence(items.size());
    for (const T& item : items) write_item(w, item);
    w.end_sequence();
}

Result<std::string> write_as(const LvsReport& report, OutputStyle style) {
    // Only a capacity guess for the buffer: 256 plus 96 per error, so 10 errors reserve 1216.
    TextWriter w(style, 256 + 96 * report.error_count);
    serialize_report(w, report);
    return std::move(w).finish();
}

}  // namespace

LvsReport build_lvs_report(const LvsResult& result) {
    LvsReport report;
    report.ok = result.ok;
    // One per record, so an open-ports group or a multi-endpoint net mismatch counts once; ok is
    // copied rather than derived from this count, so it keeps whatever update_ok last set.
    report.error_count = result.instance_errors.size() + result.net_errors.size() +
                         result.port_errors.size() + result.open_errors.size() +
                         result.shorts.size();

    report.instance_errors.reserve(result.instance_errors.size());
    for (const InstanceMismatch& m : result.instance_errors) {
        report.instance_errors.push_back(instance_error(m));
    }

    report.net_errors.reserve(result.net_errors.size());
    for (const NetMismatch& m : result.net_errors) {
        // error_type comes from mismatch_kind_text, so net errors only ever read missing_in_layout
        // or missing_in_schematic; each endpoint, single or group, becomes one string.
        NetError e{std::string(mismatch_kind_text(m.kind)), {}};
        e.ports.reserve(m.ports.size());
        for (const NetEndpoint& endpoint : m.ports) e.ports.push_back(endpoint.to_string());
        report.net_errors.push_back(std::move(e));
    }

    report.port_errors.reserve(result.port_errors.size());
    for (const PortMismatch& m : result.port_errors) report.port_errors.push_back(port_error(m));

    report.open_errors.reserve(result.open_errors.size());
    for (const OpenPorts& open : result.open_errors) {
        OpenError e;
        e.instance_ports.reserve(open.size());
        for (const InstancePort& p : open) e.instance_ports.push_back(p.to_string());
        report.open_errors.push_back(std::move(e));
    }

    report.short_errors.reserve(result.shorts.size());
    for (const GeometricShort& s : result.shorts) {
        // The chain member lists are not carried over; the overlap polygons are converted point by
        // point into [x, y] arrays.
        ShortError e{s.chain1, s.chain2, {}, s.through_chains};
        e.overlap_polygons.reserve(s.overlap_polygons.size());
        for (const auto& polygon : s.overlap_polygons) {
            auto& points = e.overlap_polygons.emplace_back();
            points.reserve(polygon.size());
            for (const Point& p : polygon) points.push_back({p.x, p.y});
        }
        report.short_errors.push_back(std::move(e));
    }
    return report;
}

void serialize_report(TextWriter& w, const LvsReport& report) {
    // ok and error_count are always present; each list adds one only when non-empty, the same test
    // write_list uses to skip it.
    w.begin_mapping(2 + !report.instance_errors.empty() + !report.net_errors.empty() +
                    !report.port_errors.empty() + !report.open_errors.empty() +
                    !report.short_errors.empty());
    w.key("ok");
    w.boolean(report.ok);
    w.key("error_count");
    w.u64(report.error_count);
    write_list(w, "instance_errors", report.instance_errors, write_instance_error);
    write_list(w, "net_errors", report.net_errors, write_net_error);
    write_list(w, "port_errors", report.port_errors, write_port_error);
    write_list(w, "open_errors", report.open_errors, write_open_error);
    write_list(w, "short_errors", report.short_errors, write_short_error);
    w.end_mapping();
}

Result<std::string> write_report_yaml(const LvsReport& report) {
    return write_as(report, OutputStyle::Yaml);
}

Result<std::string> write_report_json(const LvsReport& report) {
    return write_as(report, OutputStyle::JsonPretty);
}

}  // namespace zarvo::lvs
