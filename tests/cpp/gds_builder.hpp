// A small GDSII stream writer for test fixtures and benchmarks: emits raw
// records, plus helpers for the elements the extractor reads and the kfactory
// metadata strings it parses.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gdsb {

// GDSII record type codes; each is written as the third byte of a record header.
enum : uint8_t {
    HEADER = 0x00, BGNLIB = 0x01, LIBNAME = 0x02, UNITS = 0x03, ENDLIB = 0x04, BGNSTR = 0x05,
    STRNAME = 0x06, ENDSTR = 0x07, BOUNDARY = 0x08, PATH = 0x09, SREF = 0x0a, AREF = 0x0b,
    TEXT = 0x0c, LAYER = 0x0d, DATATYPE = 0x0e, WIDTH = 0x0f, XY = 0x10, ENDEL = 0x11,
    SNAME = 0x12, COLROW = 0x13, NODE = 0x15, TEXTTYPE = 0x16, PRESENTATION = 0x17, STRING = 0x19,
    STRANS = 0x1a, MAG = 0x1b, ANGLE = 0x1c, PATHTYPE = 0x21, ELFLAGS = 0x26, NODETYPE = 0x2a,
    PROPATTR = 0x2b, PROPVALUE = 0x2c, BOX = 0x2d, BOXTYPE = 0x2e, PLEX = 0x2f, STRCLASS = 0x34,
};
// GDSII data type codes, written as the fourth header byte; they tell a reader how to decode the
// data bytes.
enum : uint8_t { NO_DATA = 0, BIT_ARRAY = 1, INT16 = 2, INT32 = 3, REAL8 = 5, ASCII = 6 };

// Encodes a GDSII 8-byte real: a sign bit, a 7-bit base-16 exponent biased by 64, and a 56-bit
// fraction scaled into [1/16, 1). For 1.0 the first loop gives v = 1/16 and exponent 65, so the
// output is 0x41 followed by 0x10 and six zero bytes. Zero is returned as eight zero bytes.
inline std::string encode_real8(double v) {
    std::string out(8, '\0');
    if (v == 0.0) return out;
    bool negative = v < 0;
    v = std::fabs(v);
    int exponent = 64;
    while (v >= 1.0) {
        v /= 16.0;
        ++exponent;
    }
    while (v < 1.0 / 16.0) {
        v *= 16.0;
        --exponent;
    }
    // Rounding can carry a fraction just under 1 up to exactly 2^56. That case shifts one hex
    // digit out and raises the exponent, so the fraction stays within 56 bits.
    auto fraction = static_cast<uint64_t>(std::llround(std::ldexp(v, 56)));
    if (fraction >= (uint64_t{1} << 56)) {
        fraction >>= 4;
        ++exponent;
    }
    out[0] = static_cast<char>((negative ? 0x80 : 0) | (exponent & 0x7f));
    // The fraction is stored big-endian in bytes 1 to 7, after the sign and exponent byte.
    for (int i = 7; i >= 1; --i) {
        out[i] = static_cast<char>(fraction & 0xff);
        fraction >>= 8;
    }
    return out;
}

struct Prop {
    int16_t attribute;
    std::string value;
};

// Transform and properties of a reference. Angle and magnification are written only when present.
struct Placement {
    std::optional<double> angle;
    std::optional<double> magnification;
    bool mirror = false;
    bool strans = false;  // write STRANS even without mirror, angle or magnification
    std::vector<Prop> props;
};

struct Writer {
    std::string bytes;

    // One raw record; the length is computed from the data.
    Writer& record(uint8_t type, uint8_t data_type, std::string_view data = {}) {
        // The record length counts the 4-byte header as well as the data, stored big-endian in two
        // bytes. An empty payload therefore gives length 4.
        size_t length = data.size() + 4;
        bytes += static_cast<char>((length >> 8) & 0xff);
        bytes += static_cast<char>(length & 0xff);
        bytes += static_cast<char>(type);
        bytes += static_cast<char>(data_type);
        bytes += data;
        return *this;
    }
    // Each value is written as two big-endian bytes. `data_type` lets STRANS reuse this with
    // BIT_ARRAY.
    Writer& int16s(uint8_t type, std::initializer_list<int> values, uint8_t data_type = INT16) {
        std::string d;
        for (int v : values) {
            d += static_cast<char>((v >> 8) & 0xff);
            d += static_cast<char>(v & 0xff);
        }
        return record(type, data_type, d);
    }
    Writer& int32s(uint8_t type, const std::vector<int64_t>& values) {
        std::string d;
        for (int64_t v : values)
            for (int shift = 24; shift >= 0; shift -= 8) d += static_cast<char>((v >> shift) & 0xff);
        return record(type, INT32, d);
    }
    Writer& real8s(uint8_t type, std::initializer_list<double> values) {
        std::string d;
        for (double v : values) d += encode_real8(v);
        return record(type, REAL8, d);
    }
    Writer& str(uint8_t type, std::string_view text) {
        std::string d(text);
        // GDSII records must have an even length, so an odd-length string gets one NUL byte of
        // padding.
        if (d.size() % 2) d += '\0';
        return record(type, ASCII, d);
    }

    Writer& header() { return int16s(HEADER, {600}); }
    // Two timestamps, for modification and then for access, each given as year, month, day, hour,
    // minute and second.
    Writer& bgnlib() { return int16s(BGNLIB, {2024, 1, 1, 0, 0, 0, 2024, 1, 1, 0, 0, 0}); }
    Writer& libname(std::string_view name = "LIB") { return str(LIBNAME, name); }
    // User units per database unit, then metres per database unit. The defaults give a 1 nm
    // database unit and a 1 µm user unit.
    Writer& units(double user = 1e-3, double meters = 1e-9) { return real8s(UNITS, {user, meters}); }
    Writer& begin_library(double meters = 1e-9) { return header().bgnlib().libname().units(1e-3, meters); }
    Writer& endlib() { return record(ENDLIB, NO_DATA); }
    Writer& bgnstr(std::string_view name) {
        int16s(BGNSTR, {2024, 1, 1, 0, 0, 0, 2024, 1, 1, 0, 0, 0});
        return str(STRNAME, name);
    }
    Writer& endstr() { return record(ENDSTR, NO_DATA); }
    Writer& endel() { return record(ENDEL, NO_DATA); }

    Writer& props(const std::vector<Prop>& ps) {
        for (const auto& p : ps) {
            int16s(PROPATTR, {p.attribute});
            str(PROPVALUE, p.value);
        }
        return *this;
    }
    Writer& strans(const Placement& p) {
        // A placement with no transform writes no STRANS at all, unless `strans` forces an
        // all-zero one.
        if (!(p.strans || p.mirror || p.angle || p.magnification)) return *this;
        // Reflection is the top bit of the STRANS word. MAG and ANGLE must follow STRANS, in that
        // order.
        int16s(STRANS, {p.mirror ? 0x8000 : 0}, BIT_ARRAY);
        if (p.magnification) real8s(MAG, {*p.magnification});
        if (p.angle) real8s(ANGLE, {*p.angle});
        return *this;
    }
    Writer& sref(std::string_view cell, int64_t x, int64_t y, const Placement& p = {}) {
        record(SREF, NO_DATA);
        str(SNAME, cell);
        strans(p);
        // SNAME, STRANS and XY come in this order, as the GDSII element grammar lists them, and
        // the properties come just before ENDEL.
        int32s(XY, {x, y});
        props(p.props);
        return endel();
    }
    Writer& aref(std::string_view cell, int columns, int rows, std::pair<int64_t, int64_t> origin,
                 std::pair<int64_t, int64_t> column_point, std::pair<int64_t, int64_t> row_point,
                 const Placement& p = {}) {
        record(AREF, NO_DATA);
        str(SNAME, cell);
        strans(p);
        // COLROW holds the column count and then the row count.
        int16s(COLROW, {columns, rows});
        // The three points are written as given: the origin, then the column and row reference
        // points. The caller therefore supplies the points already displaced by count times pitch.
        int32s(XY, {origin.first, origin.second, column_point.first, column_point.second, row_point.first,
                    row_point.second});
        props(p.props);
        return endel();
    }
    Writer& boundary(int layer, int datatype, const std::vector<std::pair<int64_t, int64_t>>& points) {
        record(BOUNDARY, NO_DATA);
        int16s(LAYER, {layer});
        int16s(DATATYPE, {datatype});
        std::vector<int64_t> xy;
        // Points are flattened into x, y pairs and no closing point is added. A closed ring must
        // repeat its first point in `points`.
        for (auto [x, y] : points) {
            xy.push_back(x);
            xy.push_back(y);
        }
        int32s(XY, xy);
        return endel();
    }
    Writer& text(int layer, int texttype, int64_t x, int64_t y, std::string_view s) {
        record(TEXT, NO_DATA);
        int16s(LAYER, {layer});
        int16s(TEXTTYPE, {texttype});
        int32s(XY, {x, y});
        str(STRING, s);
        return endel();
    }
    // One reference of the kfactory context structure, carrying metadata values.
    Writer& context_ref(std::string_view cell, const std::vector<std::string>& values) {
        std::vector<Prop> ps;
        // Each value becomes a property whose attribute is its index. For example, {"a", "b"}
        // gives PROPATTR 0 "a" and then PROPATTR 1 "b", on a reference at the origin with no
        // transform.
        for (size_t i = 0; i < values.size(); ++i) ps.push_back({static_cast<int16_t>(i), values[i]});
        Placement p;
        p.props = std::move(ps);
        return sref(cell, 0, 0, p);
    }
};

// kfactory metadata entries as they appear in the context structure.
inline std::string port_entry(int n, std::string_view name, int rotation, int64_t x, int64_t y,
                              std::string_view cross_section = "", std::string_view port_type = "optical") {
    // For example, port_entry(0, "o1", 90, 0, 500) gives
    // "kfactory:ports:0')={'name'=>'o1','trans'=>[trans:r90 0,500],'port_type'=>'optical'}".
    std::string s = "kfactory:ports:" + std::to_string(n) + "')={'name'=>'" + std::string(name) +
                    "','trans'=>[trans:r" + std::to_string(rotation) + " " + std::to_string(x) + "," +
                    std::to_string(y) + "]";
    // An empty port type or cross section leaves its key out; the port type always comes before
    // the cross section.
    if (!port_type.empty()) s += ",'port_type'=>'" + std::string(port_type) + "'";
    if (!cross_section.empty()) s += ",'cross_section'=>'" + std::string(cross_section) + "'";
    return s + "}";
}

inline std::string cross_section_entry(std::string_view name, int64_t width) {
    return "kfactory:cross_section:" + std::string(name) + "')={'width'=>#l" + std::to_string(width) + "}";
}

inline std::string pin_entry(int n, std::string_view name, const std::vector<int>& ports,
                             std::string_view pin_type = "DC") {
    std::string list;
    // Port indices become a comma-separated list, each prefixed "#l"; for example, {0, 2} gives
    // "(#l0,#l2)".
    for (size_t i = 0; i < ports.size(); ++i) list += (i ? ",#l" : "#l") + std::to_string(ports[i]);
    return "kfactory:pins:" + std::to_string(n) + "')={'name'=>'" + std::string(name) + "','ports'=>(" + list +
           "),'pin_type'=>'" + std::string(pin_type) + "'}";
}

}  // namespace gdsb
