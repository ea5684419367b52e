#include "netlist/json_netlist_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "netlist/document.hpp"
#include "netlist/json_events.hpp"
#include "netlist/rapidjson_reading.hpp"
#include "netlist/expansion_limit.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/json_value.hpp"
#include "netlist/lvs_schematics.hpp"

namespace zarvo::netlist {

namespace {

// Where the reader is: one frame per open container it interprets.
enum class Frame : uint8_t {
    Components,  // the top-level map: component name -> netlist
    Netlist,
    Instances,
    Instance,
    Nets,
    NetObject,
    NetSequence,
    Ports,
    Placements,
    Placement,
};

// What the next value of the innermost frame is for.
enum class Slot : uint8_t {
    None,
    Netlist,       // a component's netlist
    Instances,
    Nets,
    Ports,
    Placements,
    Extra,         // another top-level key of a netlist
    Ignored,       // read and dropped ("_extra", unknown instance keys)
    Instance,
    Component,
    Settings,
    Array,
    Virtual,
    NetEnd,        // "p1" or "p2" of a net
    Port,
    PlacementMap,
    PlacementValue,
};

// A generic value being built: open arrays and objects, innermost last.
struct OpenValue {
    bool object = false;
    JsonArray items;
    std::vector<JsonMember> members;
    std::string key;
};

struct Handler {
    explicit Handler(SchematicDetail d, bool points = false)
        : full(d == SchematicDetail::Full), as_points(points) {}

    bool full;
    bool as_points;  // placements read as points (never with full)
    bool refused = false;  // the text is left to the tree reader
    RecursiveNetlist out;

    std::vector<Frame> frames;
    Slot slot = Slot::None;
    std::string key;        // the key of the value now expected
    GfNetlist netlist;      // the netlist being read
    std::unordered_set<std::string> port_aliases;  // its ports bound to top-level ports
    std::string component;  // its name
    Instance instance;
    std::string instance_name;
    bool has_component = false;
    std::optional<JsonValue> array;  // the instance's last "array" value
    uint64_t elements = 0;  // instances read in the current "instances" map
    Net net;
    unsigned net_fields = 0;  // p1 = 1, p2 = 2, or items of a sequence
    bool net_second = false;  // which end the NetEnd slot fills
    Placement placement;
    std::string placement_name;
    PlacementPoint point;            // the placement being read, as_points
    PlacementPoints points;          // the netlist's, as_points
    // The placements read, as_points, in text order; and whether each so far
    // names the instance at its position, as gdsfactory writes them.
    std::vector<std::pair<std::string, PlacementPoint>> read_points;
    bool points_follow_instances = true;
    std::vector<PlacementPoints> netlist_points;  // by position in `out`

    // As points, each instance's settings are captured as compact JSON text,
    // every distinct text once; instance matching reads the few it needs.
    unsigned capturing = 0;       // depth inside the settings being captured
    bool capture_comma = false;   // the next key or value follows another
    std::string capture;
    std::vector<char> capture_closers;
    SettingsTexts captured;
    uint32_t instance_settings = kNoSettings;
    std::vector<uint32_t> settings_ids;     // the netlist's, by instance position
    std::vector<std::vector<uint32_t>> netlist_settings;  // by position in `out`

    std::vector<OpenValue> open;  // a generic value under construction
    Slot open_for = Slot::None;   // where it goes when complete
    std::string open_key;
    unsigned skipping = 0;        // depth inside a value read and dropped

    bool refuse() {
        refused = true;
        return false;
    }

    // The tree reader bounds nesting; deep texts are left to it.
    bool too_deep() const { return frames.size() + open.size() + skipping + capturing >= 100; }

    // --- generic values -------------------------------------------------

    bool generic_scalar(JsonValue v) {
        OpenValue& top = open.back();
        if (top.object)
            top.members.push_back({std::move(top.key), std::move(v)});
        else
            top.items.push_back(std::move(v));
        return true;
    }

    bool generic_end() {
        OpenValue done = std::move(open.back());
        open.pop_back();
        JsonValue v = done.object ? JsonValue{make_json_object(std::move(done.members))}
                                  : JsonValue{std::move(done.items)};
        if (!open.empty()) return generic_scalar(std::move(v));
        return deliver(open_for, std::move(open_key), std::move(v));
    }

    bool generic_start(bool object, Slot target) {
        if (open.empty()) {
            open_for = target;
            open_key = std::move(key);
        }
        if (too_deep()) return refuse();
        open.push_back(OpenValue{object, {}, {}, {}});
        // Settings hold a dozen members or so: room made once, not by doubling.
        if (object) open.back().members.reserve(16);
        return true;
    }

    // A complete generic value for a frame's slot.
    bool deliver(Slot target, std::string name, JsonValue v) {
        switch (target) {
            case Slot::Extra:
                netlist._extra.insert_or_assign(std::move(name), std::move(v));
                break;
            case Slot::PlacementValue:
                if (as_points) {
                    set_point(name, v);
                    break;
                }
                // A rotation of 0 and a mirror that is not true read as absent.
                if (!full && ((name == "rotation" && v.as_number().value_or(0.0) == 0.0) ||
                              (name == "mirror" && !(v.as_bool() && *v.as_bool())))) {
                    placement.erase(name);
                    break;
                }
                placement.insert_or_assign(std::move(name), std::move(v));
                break;
            case Slot::Array:
                array = std::move(v);
                break;
            case Slot::Settings: {
                JsonObject* members = std::get_if<JsonObject>(&v.value);
                if (!members) return refuse();
                instance.settings.clear();
                if (full) {
                    instance.settings.reserve(members->size());
                    for (JsonMember& m : *members) instance.settings.insert_or_assign(std::move(m.key), std::move(m.value));
                }
                break;
            }
            default:
                return refuse();
        }
        slot = Slot::None;
        return true;
    }

    // The last value of a placement key decides, as in the map.
    void set_point(std::string_view name, const JsonValue& v) {
        if (name == "mirror") {
            point.mirror = v.as_bool() && *v.as_bool();
            return;
        }
        double& field = name == "x" ? point.x : name == "y" ? point.y : point.rotation;
        field = v.as_number().value_or(0.0);
    }

    // --- captured settings ---------------------------------------------

    void capture_before() {
        if (capture_comma) capture += ',';
        capture_comma = true;
    }

    void capture_string(std::string_view text) {
        capture += '"';
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                capture += '\\';
                capture += c;
            } else if (u < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                capture += "\\u00";
                capture += kHex[u >> 4];
                capture += kHex[u & 15];
            } else {
                capture += c;
            }
        }
        capture += '"';
    }

    bool capture_open(bool object) {
        capture_before();
        capture += object ? '{' : '[';
        capture_closers.push_back(object ? '}' : ']');
        capture_comma = false;
        ++capturing;
        return !too_deep() || refuse();
    }

    bool capture_close() {
        capture += capture_closers.back();
        capture_closers.pop_back();
        capture_comma = true;  // an empty list or map is a value the next member follows too
        if (--capturing != 0) return true;
        // An empty map says nothing.
        instance_settings = capture == "{}" ? kNoSettings : captured.intern(capture);
        slot = Slot::None;
        return true;
    }

    bool capture_key(std::string_view k) {
        capture_before();
        capture_string(k);
        capture += ':';
        capture_comma = false;
        return true;
    }

    bool capture_literal(std::string_view text) {
        capture_before();
        capture += text;
        return true;
    }

    // --- values --------------------------------------------------------

    // A scalar where the innermost frame expects a value; `text` for strings.
    bool scalar(JsonValue v, const std::string_view* text) {
        if (skipping) return true;
        if (!open.empty()) return generic_scalar(std::move(v));
        const Slot s = slot;
        slot = Slot::None;
        switch (s) {
            case Slot::PlacementValue:
            case Slot::Extra:
            case Slot::Array:
                slot = s;
                return deliver(s, std::move(key), std::move(v));
            case Slot::Ignored:
                return true;
            case Slot::Instance:
                if (!text) return refuse();
                instance = Instance{};
                instance_settings = kNoSettings;
                array.reset();
                instance.component.assign(*text);
                return add_instance();
            case Slot::Component:
                if (!text) return refuse();
                instance.component.assign(*text);
                has_component = true;
                return true;
            case Slot::Virtual: {
                const bool* b = v.as_bool();
                instance.virtual_ = b && *b;
                return true;
            }
            case Slot::NetEnd:
                if (!text) return refuse();
                return net_end(*text);
            case Slot::Port: {
                if (!text) return refuse();
                if (auto other = top_port_name(*text)) {
                    netlist.ports.insert_or_assign(key, InstancePort{{}, std::string(*other)});
                    port_aliases.insert(std::move(key));
                    return true;
                }
                auto port = InstancePort::parse(*text);
                if (!port) return refuse();
                port_aliases.erase(key);
                netlist.ports.insert_or_assign(std::move(key), std::move(*port));
                return true;
            }
            case Slot::None:
                if (!frames.empty() && frames.back() == Frame::NetSequence) {
                    if (!text || net_fields >= 2) return refuse();
                    net_second = net_fields++ == 1;
                    return net_end(*text);
                }
                return refuse();
            default:
                return refuse();
        }
    }

    bool net_end(std::string_view text) {
        auto port = InstancePort::parse(text);
        if (!port) return refuse();
        (net_second ? net.p2 : net.p1) = std::move(*port);
        return true;
    }

    bool add_instance() {
        // An array that does not convert is dropped, as the tree reader does;
        // one it refuses is left to it for its error.
        if (array) {
            auto converted = Array::from_json_value(std::move(*array));
            if (converted) instance.array = *converted;
            else if (converted.error().out_of_range) return refuse();
            array.reset();
        }
        const uint64_t n = instance.array && instance.array->expands() ? array_elements(*instance.array) : 1;
        elements = n > kMaxExpandedInstances - elements ? kMaxExpandedInstances + 1 : elements + n;
        if (elements > kMaxExpandedInstances) return refuse();
        auto [at, fresh] = netlist.instances.insert_or_assign(std::move(instance_name), std::move(instance));
        if (as_points) {
            // A name given twice keeps its first place and its last settings.
            if (fresh) settings_ids.push_back(instance_settings);
            else settings_ids[static_cast<size_t>(at - netlist.instances.begin())] = instance_settings;
        }
        return true;
    }

    bool start(bool object) {
        if (capturing) return capture_open(object);
        if (skipping) {
            ++skipping;
            return !too_deep() || refuse();
        }
        if (!open.empty()) return generic_start(object, Slot::None);
        const Slot s = slot;
        slot = Slot::None;
        if (frames.size() >= 100) return refuse();
        switch (s) {
            case Slot::PlacementValue:
                if (as_points) {
                    // A sequence or map is no number and no true mirror.
                    set_point(key, JsonValue{});
                    skipping = 1;
                    return true;
                }
                return generic_start(object, s);
            case Slot::Extra:
            case Slot::Array:
                return generic_start(object, s);
            case Slot::Settings:
                if (!object) return refuse();
                if (as_points) {
                    instance.settings.clear();
                    capture.clear();
                    capture_comma = false;
                    return capture_open(true);
                }
                if (!full) {
                    instance.settings.clear();
                    skipping = 1;
                    return true;
                }
                return generic_start(true, s);
            case Slot::Ignored:
            case Slot::Virtual:
                if (s == Slot::Virtual) instance.virtual_ = false;
                skipping = 1;
                return true;
            case Slot::Netlist:
                if (!object) return refuse();
                netlist = GfNetlist{};
                points = {};
                settings_ids.clear();
                frames.push_back(Frame::Netlist);
                return true;
            case Slot::Instances:
                if (!object) return refuse();
                netlist.instances.clear();
                settings_ids.clear();
                elements = 0;
                frames.push_back(Frame::Instances);
                return true;
            case Slot::Instance:
                if (!object) return refuse();
                instance = Instance{};
                instance_settings = kNoSettings;
                array.reset();
                has_component = false;
                frames.push_back(Frame::Instance);
                return true;
            case Slot::Nets:
                if (object) return refuse();
                netlist.nets.clear();
                // A net joins two ports and instances have two to four: room
                // for one and a half nets per instance spares most texts the
                // copies of a vector grown by doubling.
                netlist.nets.reserve(netlist.instances.size() + netlist.instances.size() / 2);
                frames.push_back(Frame::Nets);
                return true;
            case Slot::Ports:
                if (!object) return refuse();
                netlist.ports.clear();
                netlist.port_aliases.clear();
                port_aliases.clear();
                frames.push_back(Frame::Ports);
                return true;
            case Slot::Placements:
                if (!object) return refuse();
                netlist.placements.clear();
                points.clear();
                read_points.clear();
                points_follow_instances = true;
                // Placements name the instances, mostly all of them.
                if (as_points) read_points.reserve(netlist.instances.size());
                else netlist.placements.reserve(netlist.instances.size());
                frames.push_back(Frame::Placements);
                return true;
            case Slot::PlacementMap:
                if (!object) return refuse();
                placement = Placement{};
                point = PlacementPoint{};
                placement_name = std::move(key);
                frames.push_back(Frame::Placement);
                return true;
            case Slot::None:
                if (frames.empty()) {
                    if (!object) return refuse();
                    frames.push_back(Frame::Components);
                    return true;
                }
                if (frames.back() == Frame::Nets) {
                    net = Net{};
                    net_fields = 0;
                    frames.push_back(object ? Frame::NetObject : Frame::NetSequence);
                    return true;
                }
                return refuse();
            default:
                return refuse();
        }
    }

    bool end() {
        if (capturing) return capture_close();
        if (skipping) {
            --skipping;
            if (skipping == 0) slot = Slot::None;
            return true;
        }
        if (!open.empty()) return generic_end();
        if (frames.empty()) return refuse();
        const Frame f = frames.back();
        frames.pop_back();
        switch (f) {
            case Frame::Components:
                return true;
            case Frame::Netlist: {
                auto [at, fresh] = out.insert_or_assign(std::move(component), std::move(netlist));
                if (as_points) {
                    // A name given twice keeps its first place and its last netlist.
                    if (fresh) {
                        netlist_points.push_back(std::move(points));
                        netlist_settings.push_back(std::move(settings_ids));
                    } else {
                        netlist_points[static_cast<size_t>(at - out.begin())] = std::move(points);
                        netlist_settings[static_cast<size_t>(at - out.begin())] = std::move(settings_ids);
                    }
                    settings_ids = {};
                }
                return true;
            }
            case Frame::Instance:
                if (!has_component) return refuse();
                return add_instance();
            case Frame::NetObject:
            case Frame::NetSequence:
                netlist.nets.push_back(std::move(net));
                return true;
            case Frame::Placement:
                if (as_points) {
                    const size_t at = read_points.size();
                    points_follow_instances = points_follow_instances && at < netlist.instances.size() &&
                                              netlist.instances.nth(at)->first == placement_name;
                    read_points.emplace_back(std::move(placement_name), point);
                } else {
                    netlist.placements.insert_or_assign(std::move(placement_name), std::move(placement));
                }
                return true;
            case Frame::Placements:
                if (!as_points) return true;
                if (points_follow_instances && read_points.size() == netlist.instances.size()) {
                    points = with_index_of<PlacementPoints>(netlist.instances, read_points);
                } else {
                    // A name given twice keeps its first place and its last point.
                    points.reserve(read_points.size());
                    for (auto& [name, p] : read_points) points.insert_or_assign(std::move(name), p);
                }
                read_points = {};
                return true;
            case Frame::Ports:
                // The tree reader gives the error of a port bound to no port.
                return !bind_port_aliases(netlist, port_aliases, component) || refuse();
            case Frame::Instances:
            case Frame::Nets:
                return true;
        }
        return refuse();
    }

    bool on_key(std::string_view k) {
        if (capturing) return capture_key(k);
        if (skipping) return true;
        if (!open.empty()) {
            open.back().key.assign(k);
            return true;
        }
        if (frames.empty()) return refuse();
        switch (frames.back()) {
            case Frame::Components:
                component.assign(k);
                slot = Slot::Netlist;
                return true;
            case Frame::Netlist:
                if (k == "instances") {
                    slot = Slot::Instances;
                } else if (k == "nets") {
                    slot = Slot::Nets;
                } else if (k == "ports") {
                    slot = Slot::Ports;
                } else if (k == "placements") {
                    slot = Slot::Placements;
                } else if (k == "_extra") {
                    slot = Slot::Ignored;
                } else if (k == "connections" || k == "routes") {
                    return refuse();
                } else {
                    key.assign(k);
                    slot = Slot::Extra;
                }
                return true;
            case Frame::Instances:
                instance_name.assign(k);
                slot = Slot::Instance;
                return true;
            case Frame::Instance:
                if (k == "component") {
                    slot = Slot::Component;
                } else if (k == "settings") {
                    slot = Slot::Settings;
                } else if (k == "virtual") {
                    slot = Slot::Virtual;
                } else if (k == "array") {
                    slot = Slot::Array;
                } else {
                    slot = Slot::Ignored;
                }
                return true;
            case Frame::NetObject: {
                const unsigned bit = k == "p1" ? 1u : k == "p2" ? 2u : 0u;
                if (bit == 0) {
                    slot = Slot::Ignored;
                    return true;
                }
                if (net_fields & bit) return refuse();
                net_fields |= bit;
                net_second = bit == 2;
                slot = Slot::NetEnd;
                return true;
            }
            case Frame::Ports:
                key.assign(k);
                slot = Slot::Port;
                return true;
            case Frame::Placements:
                key.assign(k);
                slot = Slot::PlacementMap;
                return true;
            case Frame::Placement:
                if (!full && k != "x" && k != "y" && k != "rotation" && k != "mirror") {
                    slot = Slot::Ignored;
                    return true;
                }
                key.assign(k);
                slot = Slot::PlacementValue;
                return true;
            case Frame::Nets:
            case Frame::NetSequence:
                return refuse();
        }
        return refuse();
    }

    // --- RapidJSON's handler interface -----------------------------------

    bool Null() { return capturing ? capture_literal("null") : scalar(JsonValue{}, nullptr); }
    bool Bool(bool b) { return capturing ? capture_literal(b ? "true" : "false") : scalar(JsonValue{b}, nullptr); }
    bool Int(int v) { return Int64(v); }
    bool Uint(unsigned v) { return Uint64(v); }
    bool Int64(int64_t v) {
        if (capturing) return capture_literal(std::to_string(v));
        if (v >= 0) return Uint64(static_cast<uint64_t>(v));
        return scalar(JsonValue{v}, nullptr);
    }
    bool Uint64(uint64_t v) { return capturing ? capture_literal(std::to_string(v)) : scalar(JsonValue{v}, nullptr); }
    bool Double(double v) { return capturing ? refuse() : scalar(JsonValue{v}, nullptr); }
    bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
        if (capturing) return capture_literal(std::string_view(s, len));
        if (skipping) return true;  // a dropped value's number is not converted
        const doc::JsonNumber v = doc::json_number(std::string_view(s, len));
        switch (v.kind) {
            case doc::JsonNumber::Kind::UInt: return Uint64(v.u);
            case doc::JsonNumber::Kind::Int: return Int64(v.i);
            case doc::JsonNumber::Kind::Float: break;
        }
        return Double(v.f);
    }
    bool String(const char* s, rapidjson::SizeType len, bool) {
        const std::string_view text(s, len);
        if (capturing) {
            capture_before();
            capture_string(text);
            return true;
        }
        // Strings that only a generic value keeps are built once.
        if (skipping) return true;
        if (!open.empty() || slot == Slot::Extra || (slot == Slot::PlacementValue && !as_points) || slot == Slot::Array)
            return scalar(JsonValue{std::string(text)}, &text);
        return scalar(JsonValue{}, &text);
    }
    bool Key(const char* s, rapidjson::SizeType len, bool) { return on_key(std::string_view(s, len)); }
    // A stopped call ends the reading; the caller sees why.
    SparseInterruptCheck stop;
    bool StartObject() { return start(true); }
    bool EndObject(rapidjson::SizeType) { return !stop() ? end() : refuse(); }
    bool StartArray() { return start(false); }
    bool EndArray(rapidjson::SizeType) { return !stop() ? end() : refuse(); }
};

}  // namespace

std::optional<RecursiveNetlist> read_recursive_netlist_direct(std::string_view json, SchematicDetail detail) {
    Handler handler(detail);
    if (!doc::read_json_events(json, handler) || handler.refused || !handler.frames.empty()) return std::nullopt;
    return std::move(handler.out);
}

std::optional<LvsSchematics> read_lvs_schematics_direct(std::string_view json) {
    Handler handler(SchematicDetail::Connectivity, true);
    if (!doc::read_json_events(json, handler) || handler.refused || !handler.frames.empty()) return std::nullopt;
    LvsSchematics out{std::move(handler.out), std::move(handler.netlist_points),
                      std::move(handler.netlist_settings), std::move(handler.captured)};
    out.settings_of.resize(out.netlists.size());  // a row per netlist, as the reader keeps them
    return out;
}

}  // namespace zarvo::netlist
