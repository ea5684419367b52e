/*
 * Turns an LVS result into a report database with a fixed category tree, one cell and one item per
 * error. The items are added in a set order: instance errors, then net, port, open-port and short
 * errors. Before any item is built, one pass over the port locations works out each instance's
 * port extent, which the instance items use as their box. Net items join each endpoint's located
 * ports to a centroid, and then join the centroids. The loops for instances, nets and open ports
 * check for an interrupt before each item and return early when it fires.
 */
#include "core/lvs/report_to_rdb.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "netlist/interrupt.hpp"

namespace zarvo::lvs {

namespace {

using netlist::InstancePort;
using netlist::NetEndpoint;
using rdb::RdbCategory;
using rdb::RdbItem;

struct XY {
    double x, y;
};

// Each item path, such as "LVS.net.missing_in_layout", is a dotted walk down this tree, so leaf
// names like "missing_in_layout" can repeat under different parents.
RdbCategory category_tree() {
    auto cat = [](const char* name, const char* description) { return RdbCategory::make(name, description); };
    return cat("LVS", "LVS Errors")
        .with_subcategory(cat("instance", "Instance mismatches")
                              .with_subcategory(cat("missing_in_layout", "Missing in layout"))
                              .with_subcategory(cat("missing_in_schematic", "Missing in schematic"))
                              .with_subcategory(cat("component_mismatch", "Component mismatch")))
        .with_subcategory(cat("net", "Net mismatches")
                              .with_subcategory(cat("missing_in_layout", "Missing in layout"))
                              .with_subcategory(cat("missing_in_schematic", "Missing in schematic")))
        .with_subcategory(cat("port", "Port mismatches")
                              .with_subcategory(cat("missing_in_layout", "Missing in layout"))
                              .with_subcategory(cat("missing_in_schematic", "Missing in schematic"))
                              .with_subcategory(cat("mismatch", "Port mismatch")))
        .with_subcategory(cat("open", "Open (dangling) ports"))
        .with_subcategory(cat("short", "Geometric shorts (unexpected overlaps)"));
}

// An absent map and a port missing from the map both give nullptr, so callers treat the two the
// same way.
const extract::PortLocation* locate(const extract::PortLocationMap* locations, const InstancePort& port) {
    if (!locations) return nullptr;
    auto it = locations->find(port);
    return it == locations->end() ? nullptr : &it->second;
}

// The extent of the layout ports of one instance.
struct PortExtent {
    // Starting at ±infinity lets the first located port set both bounds; if every coordinate is
    // NaN, the bounds stay infinite while `any` is true.
    static constexpr double inf = std::numeric_limits<double>::infinity();
    double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
    bool any = false;  // a port located, even where its place is not a number
};
using PortExtents = std::unordered_map<std::string_view, PortExtent>;

// The port extents of the instances whose errors carry a box, from one pass
// over the locations, in their order: a pass per error would make the report
// quadratic in the instances missing from the schematic.
PortExtents instance_extents(const std::vector<InstanceMismatch>& errors, const extract::PortLocationMap* locations) {
    PortExtents extents;
    // With no map there are no extents, so `with_instance_box` leaves every instance item without
    // a box.
    if (!locations) return extents;
    for (const InstanceMismatch& e : errors) {
        // Only the kinds that exist in the layout are entered; try_emplace keeps one entry for a
        // name repeated across errors. The keys are views into `errors`, which must outlive the
        // map.
        if (const auto* m = std::get_if<InstanceMismatch::MissingInSchematic>(&e.value)) extents.try_emplace(m->name);
        if (const auto* m = std::get_if<InstanceMismatch::ComponentMismatch>(&e.value)) extents.try_emplace(m->name);
    }
    // When no error needs a box, the pass over every location is skipped.
    if (extents.empty()) return extents;
    for (const auto& [port, location] : *locations) {
        auto it = extents.find(port.instance);
        if (it == extents.end()) continue;
        PortExtent& box = it->second;
        box.any = true;
        // std::fmin/fmax skip NaN, so a NaN never replaces a number.
        box.min_x = std::fmin(box.min_x, location.x);
        box.min_y = std::fmin(box.min_y, location.y);
        box.max_x = std::fmax(box.max_x, location.x);
        box.max_y = std::fmax(box.max_y, location.y);
    }
    return extents;
}

// A box around the layout ports of one instance, widened to 2 along an axis
// the ports do not span.
RdbItem with_instance_box(RdbItem item, const std::string& instance, const PortExtents& extents) {
    auto it = extents.find(instance);
    // An instance with no located port keeps an item without a box.
    if (it == extents.end() || !it->second.any) return item;
    PortExtent box = it->second;
    // For example, ports at x 3.0 and 3.0005 differ by less than 0.001, so the box runs from x 2.0
    // to 4.0005.
    if (std::fabs(box.max_x - box.min_x) < 0.001) box.min_x -= 1.0, box.max_x += 1.0;
    if (std::fabs(box.max_y - box.min_y) < 0.001) box.min_y -= 1.0, box.max_y += 1.0;
    return std::move(item).with_box(box.min_x, box.min_y, box.max_x, box.max_y);
}

RdbItem instance_item(const InstanceMismatch& e, const std::string& cell, const PortExtents& extents,
                      const Positions* positions) {
    // An instance missing in layout has no layout ports, so its schematic position gets a 1×1 box,
    // e.g. (10,4) gives (9.5,3.5)–(10.5,4.5).
    if (const auto* m = std::get_if<InstanceMismatch::MissingInLayout>(&e.value)) {
        RdbItem item = RdbItem::make("LVS.instance.missing_in_layout", cell)
                           .with_text("Instance '" + m->name + "' (" + m->component +
                                      ") in schematic but not in layout");
        if (positions) {
            if (auto it = positions->find(m->name); it != positions->end()) {
                auto [x, y] = it->second;
                item = std::move(item).with_box(x - 0.5, y - 0.5, x + 0.5, y + 0.5);
            }
        }
        return item;
    }
    if (const auto* m = std::get_if<InstanceMismatch::MissingInSchematic>(&e.value)) {
        return with_instance_box(RdbItem::make("LVS.instance.missing_in_schematic", cell)
                                     .with_text("Instance '" + m->name + "' (" + m->component +
                                                ") in layout but not in schematic"),
                                 m->name, extents);
    }
    // If the variant held any alternative other than the three handled here, std::get would throw
    // std::bad_variant_access.
    const auto& m = std::get<InstanceMismatch::ComponentMismatch>(e.value);
    return with_instance_box(RdbItem::make("LVS.instance.component_mismatch", cell)
                                 .with_text("Instance '" + m.name + "': schematic has '" + m.schematic_component +
                                            "', layout has '" + m.layout_component + "'"),
                             m.name, extents);
}

// With no points this divides 0 by 0; both callers pass a non-empty list.
XY mean(const std::vector<XY>& points) {
    double sx = 0, sy = 0;
    for (const XY& p : points) sx += p.x, sy += p.y;
    return {sx / static_cast<double>(points.size()), sy / static_cast<double>(points.size())};
}

RdbItem net_item(const NetMismatch& e, const std::string& cell, const extract::PortLocationMap* locations) {
    // Any kind other than MissingInLayout is reported as missing in schematic.
    bool in_schematic = e.kind == MismatchKind::MissingInLayout;
    std::string side = in_schematic ? "in schematic but not in layout" : "in layout but not in schematic";
    std::string message;
    // Exactly two endpoints are shown as an arrow; any other count, including one, is listed in
    // braces separated by "; ".
    if (e.ports.size() == 2) {
        message = "Net " + e.ports[0].to_string() + " <-> " + e.ports[1].to_string() + " " + side;
    } else {
        message = "Net {";
        for (size_t i = 0; i < e.ports.size(); ++i) message += (i ? "; " : "") + e.ports[i].to_string();
        message += "} " + side;
    }
    RdbItem item = RdbItem::make(in_schematic ? "LVS.net.missing_in_layout" : "LVS.net.missing_in_schematic", cell)
                       .with_text(std::move(message));

    // There is one group per endpoint, holding the instance ports that endpoint stands for, in
    // endpoint order.
    std::vector<std::vector<InstancePort>> groups;
    for (const NetEndpoint& endpoint : e.ports) groups.push_back(endpoint_instance_ports(endpoint));

    // This counts the port pairs across groups: sizes 2, 3 and 1 give 2·3 + 2·1 + 3·1 = 11. A
    // count of 0 or 1 leaves the comment unset.
    uint64_t cross_pairs = 0;
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t j = i + 1; j < groups.size(); ++j) cross_pairs += groups[i].size() * groups[j].size();
    if (cross_pairs > 1) {
        std::string comment = "Cross-pairs (" + std::to_string(cross_pairs) + "):\n";
        for (size_t i = 0; i < groups.size(); ++i)
            for (size_t j = i + 1; j < groups.size(); ++j)
                for (const InstancePort& a : groups[i])
                    for (const InstancePort& b : groups[j])
                        comment += "  " + a.to_string() + " <-> " + b.to_string() + "\n";
        while (!comment.empty() && std::isspace(static_cast<unsigned char>(comment.back()))) comment.pop_back();
        item.comment = std::move(comment);
    }

    // The text and the comment do not need locations; only the markers below do.
    if (!locations) return item;
    std::vector<XY> centroids;
    for (const auto& group : groups) {
        std::vector<XY> positions;
        for (const InstancePort& port : group) {
            if (const auto* l = locate(locations, port)) positions.push_back({l->x, l->y});
        }
        // A group with no located port adds no centroid, so the markers can link fewer groups than
        // the net has.
        if (positions.empty()) continue;
        XY c = mean(positions);
        // A spoke from each port to its centroid is drawn only when the group has more than one
        // located port.
        if (positions.size() > 1) {
            for (const XY& p : positions) item = std::move(item).with_edge(p.x, p.y, c.x, c.y);
        }
        centroids.push_back(c);
    }
    // One centroid becomes a point and two become one edge. Three or more form a star around their
    // mean: (0,0), (4,0) and (2,6) give the mean (2,2) and three edges to it.
    if (centroids.size() == 1) {
        item = std::move(item).with_point(centroids[0].x, centroids[0].y);
    } else if (centroids.size() == 2) {
        item = std::move(item).with_edge(centroids[0].x, centroids[0].y, centroids[1].x, centroids[1].y);
    } else if (centroids.size() >= 3) {
        XY m = mean(centroids);
        for (const XY& c : centroids) item = std::move(item).with_edge(c.x, c.y, m.x, m.y);
    }
    return item;
}

RdbItem port_item(const PortMismatch& e, const std::string& cell, const extract::PortLocationMap* locations) {
    std::string path, message;
    // Every branch sets this: a missing port marks its instance_port, and a mismatch marks its
    // layout port.
    const InstancePort* looked_up;
    if (const auto* m = std::get_if<PortMismatch::MissingInLayout>(&e.value)) {
        path = "LVS.port.missing_in_layout";
        message = "Port '" + m->name + "' (" + m->instance_port.instance + "," + m->instance_port.port +
                  ") in schematic but not in layout";
        looked_up = &m->instance_port;
    } else if (const auto* m = std::get_if<PortMismatch::MissingInSchematic>(&e.value)) {
        path = "LVS.port.missing_in_schematic";
        message = "Port '" + m->name + "' (" + m->instance_port.instance + "," + m->instance_port.port +
                  ") in layout but not in schematic";
        looked_up = &m->instance_port;
    } else {
        const auto& mm = std::get<PortMismatch::Mismatch>(e.value);
        path = "LVS.port.mismatch";
        message = "Port '" + mm.name + "': schematic has " + mm.schematic_port.instance + "," +
                  mm.schematic_port.port + ", layout has " + mm.layout_port.instance + "," + mm.layout_port.port;
        looked_up = &mm.layout_port;
    }
    RdbItem item = RdbItem::make(std::move(path), cell).with_text(std::move(message));
    // A port with no location gives an item with text only.
    if (const auto* l = locate(locations, *looked_up)) item = std::move(item).with_point(l->x, l->y);
    return item;
}

std::string open_message(const OpenPorts& ports) {
    // The caller skips empty lists, so `ports[0]` always exists here.
    if (ports.size() == 1) return "Open port: " + ports[0].to_string() + " is not connected";
    bool one_instance = true;
    // When every port is on one instance, they are shown as a single endpoint listing the port
    // names, rather than repeating the instance.
    for (const InstancePort& p : ports) one_instance = one_instance && p.instance == ports[0].instance;
    if (one_instance) {
        std::vector<std::string> names;
        for (const InstancePort& p : ports) names.push_back(p.port);
        return "Open port: " + NetEndpoint::make(ports[0].instance, std::move(names)).to_string() +
               " is not connected";
    }
    std::string joined;
    // Ports on different instances are listed in full, separated by commas.
    for (size_t i = 0; i < ports.size(); ++i) joined += (i ? ", " : "") + ports[i].to_string();
    return "Open ports: " + joined + " are not connected";
}

RdbItem short_item(const GeometricShort& s, const std::string& cell) {
    std::string through;
    if (!s.through_chains.empty()) {
        through = " through '";
        // Each chain is quoted on its own: a and b become " through 'a', 'b'".
        for (size_t i = 0; i < s.through_chains.size(); ++i) through += (i ? "', '" : "") + s.through_chains[i];
        through += "'";
    }
    size_t n = s.overlap_polygons.size();
    RdbItem item = RdbItem::make("LVS.short", cell)
                       .with_text("Geometric short between '" + s.chain1 + "' and '" + s.chain2 + "'" + through +
                                  " (" + std::to_string(n) + " location" + (n == 1 ? "" : "s") + ")");
    for (const auto& polygon : s.overlap_polygons) {
        std::vector<rdb::RdbPoint> points;
        points.reserve(polygon.size());
        for (const Point& p : polygon) points.push_back({p.x, p.y});
        item = std::move(item).with_polygon(std::move(points));
    }
    return item;
}

}  // namespace

RdbItem open_port_item(const std::string& cell_name, std::string message, const std::vector<InstancePort>& ports,
                       const extract::PortLocationMap* port_locations) {
    RdbItem item = RdbItem::make("LVS.open", cell_name).with_text(std::move(message));
    for (const InstancePort& port : ports) {
        if (const auto* l = locate(port_locations, port)) {
            // The box is half the port's width each side in x when a width is given, else 0.5; it
            // is always ±0.5 in y. For example, width 3 at (10,5) gives (8.5,4.5)–(11.5,5.5).
            double h = l->width ? *l->width * 0.5 : 0.5;
            item = std::move(item).with_box(l->x - h, l->y - 0.5, l->x + h, l->y + 0.5);
        }
    }
    return item;
}

rdb::ReportDatabase report_to_rdb(const LvsResult& result, const std::string& cell_name,
                                  const extract::PortLocationMap* port_locations,
                                  const Positions* schematic_positions) {
    rdb::ReportDatabase db = rdb::ReportDatabase::make("LVS Results");
    db.top_cell = cell_name;
    db.add_cell(cell_name);
    db.add_category(category_tree());
    // This is computed once, before the items, so each instance lookup is a hash find rather than
    // a scan of all locations.
    const PortExtents extents = instance_extents(result.instance_errors, port_locations);
    // A stopped call's report is dropped: no more items are made.
    netlist::SparseInterruptCheck stop;
    for (const auto& e : result.instance_errors) {
        if (stop()) return db;
        db.add_item(instance_item(e, cell_name, extents, schematic_positions));
    }
    for (const auto& e : result.net_errors) {
        if (stop()) return db;
        db.add_item(net_item(e, cell_name, port_locations));
    }
    // The port loop has no interrupt check, and neither does the shorts loop below.
    for (const auto& e : result.port_errors) db.add_item(port_item(e, cell_name, port_locations));
    for (const auto& ports : result.open_errors) {
        if (stop()) return db;
        // Empty entries make no item; skipping them also keeps `open_message` from reading
        // `ports[0]` of an empty list.
        if (ports.empty()) continue;
        db.add_item(open_port_item(cell_name, open_message(ports), ports, port_locations));
    }
    for (const auto& s : result.shorts) db.add_item(short_item(s, cell_name));
    return db;
}

}  // namespace zarvo::lvs
