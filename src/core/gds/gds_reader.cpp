/*
 * Parses GDSII stream bytes into a GdsLibrary, or, on the dropped-shapes path, straight into
 * LayoutCells while it counts expanded instances. Stream::next cuts off and checks one record at a
 * time. read_library reads the header and hands each structure to a callback; read_structure_body
 * hands each element's opening record to another callback; read_element_fields gathers an
 * element's records into ElementFields under per-kind rules. read_gds stores every element.
 * read_gds_cells instead sends each structure other than the context through CellReader, which
 * builds cells from the fields and defers structures holding array references until finish.
 * ExpansionCount keeps the running instance and byte totals and the first overrun for both layout
 * paths.
 */
#include "core/gds/gds_reader.hpp"

#include <algorithm>
#include <cmath>

#include <initializer_list>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/gds/gds_layout.hpp"
#include "core/gds/gds_real.hpp"
#include "netlist/file_io.hpp"
#include "netlist/interrupt.hpp"

namespace zarvo::gds {

using netlist::gds_error;
using netlist::Result;

namespace {

// Record types of the stream format.
enum : uint8_t {
    // Each enumerator is a record type byte. RECORD_TYPE_COUNT sizes kRecords and bounds the type
    // values Stream::next accepts.
    HEADER = 0x00, BGNLIB = 0x01, LIBNAME = 0x02, UNITS = 0x03, ENDLIB = 0x04,
    BGNSTR = 0x05, STRNAME = 0x06, ENDSTR = 0x07, BOUNDARY = 0x08, PATH = 0x09,
    SREF = 0x0a, AREF = 0x0b, TEXT = 0x0c, LAYER = 0x0d, DATATYPE = 0x0e,
    WIDTH = 0x0f, XY = 0x10, ENDEL = 0x11, SNAME = 0x12, COLROW = 0x13,
    TEXTNODE = 0x14, NODE = 0x15, TEXTTYPE = 0x16, PRESENTATION = 0x17,
    SPACING = 0x18, STRING = 0x19, STRANS = 0x1a, MAG = 0x1b, ANGLE = 0x1c,
    UINTEGER = 0x1d, USTRING = 0x1e, REFLIBS = 0x1f, FONTS = 0x20, PATHTYPE = 0x21,
    GENERATIONS = 0x22, ATTRTABLE = 0x23, STYPTABLE = 0x24, STRTYPE = 0x25,
    ELFLAGS = 0x26, ELKEY = 0x27, LINKTYPE = 0x28, LINKKEYS = 0x29, NODETYPE = 0x2a,
    PROPATTR = 0x2b, PROPVALUE = 0x2c, BOX = 0x2d, BOXTYPE = 0x2e, PLEX = 0x2f,
    BGNEXTN = 0x30, ENDEXTN = 0x31, TAPENUM = 0x32, TAPECODE = 0x33, STRCLASS = 0x34,
    RESERVED = 0x35, FORMAT = 0x36, MASK = 0x37, ENDMASKS = 0x38, LIBDIRSIZE = 0x39,
    SRFNAME = 0x3a, LIBSECUR = 0x3b,
    RECORD_TYPE_COUNT = 0x3c,
};

// Data types of the stream format.
enum : uint8_t {
    // Stream::next refuses any data type above ASCII, so ANY_DATA never comes from a file; it
    // appears only in kRecords.
    NO_DATA = 0, BIT_ARRAY = 1, INT16 = 2, INT32 = 3, REAL4 = 4, REAL8 = 5, ASCII = 6,
    ANY_DATA = 0xff,  // record kinds we skip without looking at their data type
};

struct RecordInfo {
    const char* name;
    uint8_t data_type;
};

// Indexed by record type, so the rows must stay in enum order. Each row gives the record's name
// for messages and the data type it must carry.
constexpr RecordInfo kRecords[RECORD_TYPE_COUNT] = {
    {"HEADER", INT16},       {"BGNLIB", INT16},      {"LIBNAME", ASCII},
    {"UNITS", REAL8},        {"ENDLIB", NO_DATA},    {"BGNSTR", INT16},
    {"STRNAME", ASCII},      {"ENDSTR", NO_DATA},    {"BOUNDARY", NO_DATA},
    {"PATH", NO_DATA},       {"SREF", NO_DATA},      {"AREF", NO_DATA},
    {"TEXT", NO_DATA},       {"LAYER", INT16},       {"DATATYPE", INT16},
    {"WIDTH", INT32},        {"XY", INT32},          {"ENDEL", NO_DATA},
    {"SNAME", ASCII},        {"COLROW", INT16},      {"TEXTNODE", NO_DATA},
    {"NODE", NO_DATA},       {"TEXTTYPE", INT16},    {"PRESENTATION", BIT_ARRAY},
    {"SPACING", ANY_DATA},   {"STRING", ASCII},      {"STRANS", BIT_ARRAY},
    {"MAG", REAL8},          {"ANGLE", REAL8},       {"UINTEGER", ANY_DATA},
    {"USTRING", ANY_DATA},   {"REFLIBS", ASCII},     {"FONTS", ASCII},
    {"PATHTYPE", INT16},     {"GENERATIONS", INT16}, {"ATTRTABLE", ASCII},
    {"STYPTABLE", ANY_DATA}, {"STRTYPE", ANY_DATA},  {"ELFLAGS", BIT_ARRAY},
    {"ELKEY", ANY_DATA},     {"LINKTYPE", ANY_DATA}, {"LINKKEYS", ANY_DATA},
    {"NODETYPE", INT16},     {"PROPATTR", INT16},    {"PROPVALUE", ASCII},
    {"BOX", NO_DATA},        {"BOXTYPE", INT16},     {"PLEX", INT32},
    {"BGNEXTN", INT32},      {"ENDEXTN", INT32},     {"TAPENUM", INT16},
    {"TAPECODE", INT16},     {"STRCLASS", BIT_ARRAY}, {"RESERVED", ANY_DATA},
    {"FORMAT", INT16},       {"MASK", ASCII},        {"ENDMASKS", NO_DATA},
    {"LIBDIRSIZE", INT16},   {"SRFNAME", ASCII},     {"LIBSECUR", INT16},
};

const char* data_type_name(uint8_t t) {
    switch (t) {
        case NO_DATA: return "no data";
        case BIT_ARRAY: return "bit array";
        case INT16: return "2-byte integer";
        case INT32: return "4-byte integer";
        case REAL4: return "4-byte real";
        case REAL8: return "8-byte real";
        case ASCII: return "ASCII string";
        default: return "unknown";
    }
}

// Size of one value of a data type; 1 for strings, 0 for no data.
size_t value_size(uint8_t t) {
    // Stream::next uses this to check that a record's data is a whole number of values; the
    // fallback of 1 lets strings have any length.
    switch (t) {
        case NO_DATA: return 0;
        case BIT_ARRAY:
        case INT16: return 2;
        case INT32:
        case REAL4: return 4;
        case REAL8: return 8;
        default: return 1;
    }
}

struct Record {
    size_t offset = 0;
    uint8_t type = 0;
    uint8_t data_type = 0;
    const unsigned char* data = nullptr;
    size_t size = 0;  // data bytes, header excluded

    // Valid only for records from Stream::next, which refuses types past the table.
    const char* name() const { return kRecords[type].name; }
    // For example, an XY of 16 data bytes of INT32 holds 4 values.
    size_t count() const { return size / value_size(data_type); }
};

std::string at(std::string message, size_t offset) {
    return message + " at offset " + std::to_string(offset);
}

netlist::CoreError error_at(std::string message, size_t offset) {
    return gds_error(at(std::move(message), offset));
}

int16_t int16_at(const unsigned char* p) {
    // Big-endian. The value is assembled unsigned and then cast, so the bytes 0xFF 0xFE read as
    // -2.
    return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

int32_t int32_at(const unsigned char* p) {
    // Each byte is widened to uint32_t before shifting, so shifting by 24 stays in unsigned
    // arithmetic.
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

// A non-owning view of the file's bytes; pos moves only when next returns a record.
struct Stream {
    const unsigned char* bytes;
    size_t size;
    size_t pos = 0;

    // The next record, its header and length checked against the file.
    // `within()` names what is being read, for the end-of-file message; it is
    // only called on failure, so the happy path builds no text.
    template <class Within>
    Result<Record> next(Within&& within) {
        // pos never passes size, so this subtraction cannot wrap.
        size_t left = size - pos;
        if (left == 0) return std::unexpected(error_at("file ends " + std::string(within()), pos));
        if (left < 4)
            return std::unexpected(error_at("truncated record header (" + std::to_string(left) +
                                                " of 4 bytes) " + std::string(within()),
                                            pos));
        const unsigned char* h = bytes + pos;
        // The length counts the 4 header bytes and is at most 65535.
        size_t length = static_cast<size_t>((h[0] << 8) | h[1]);
        Record r;
        r.offset = pos;
        r.type = h[2];
        r.data_type = h[3];
        if (length < 4)
            return std::unexpected(error_at("record length " + std::to_string(length) +
                                                " is shorter than the 4-byte record header",
                                            pos));
        if (length % 2 != 0)
            return std::unexpected(error_at("odd record length " + std::to_string(length), pos));
        // The type is checked before any message calls r.name(), which indexes kRecords by it.
        if (r.type >= RECORD_TYPE_COUNT) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", r.type);
            return std::unexpected(error_at(std::string("unknown record type ") + hex, pos));
        }
        if (r.data_type > ASCII)
            return std::unexpected(error_at("record " + std::string(r.name()) + " has unknown data type " +
                                                std::to_string(r.data_type),
                                            pos));
        // Checked after the type so the message can name the record.
        if (length > left)
            return std::unexpected(error_at("record " + std::string(r.name()) + " of length " +
                                                std::to_string(length) + " runs past the end of the file (" +
                                                std::to_string(left) + " bytes left)",
                                            pos));
        uint8_t expected = kRecords[r.type].data_type;
        // STRANS, PRESENTATION and the other bit-array records are also accepted as INT16.
        bool bits_as_int = (expected == BIT_ARRAY && r.data_type == INT16);  // same width, some writers mix them
        if (expected != ANY_DATA && expected != r.data_type && !bits_as_int)
            return std::unexpected(error_at("record " + std::string(r.name()) + " has data type " +
                                                data_type_name(r.data_type) + ", expected " +
                                                data_type_name(expected),
                                            pos));
        r.data = h + 4;
        r.size = length - 4;
        size_t unit = value_size(r.data_type);
        // For example, an ENDEL carrying 2 data bytes is refused.
        if (unit == 0 && r.size != 0)
            return std::unexpected(error_at("record " + std::string(r.name()) + " carries " +
                                                std::to_string(r.size) + " data bytes but should carry none",
                                            pos));
        // For example, an XY with 10 data bytes is not a multiple of 4 and is refused; ASCII, with
        // a unit of 1, passes at any size.
        if (unit > 1 && r.size % unit != 0)
            return std::unexpected(error_at("record " + std::string(r.name()) + " has " + std::to_string(r.size) +
                                                " data bytes, not a whole number of " +
                                                data_type_name(r.data_type) + " values",
                                            pos));
        // Advanced only after every check passes, so a failed record leaves pos at its header.
        pos += length;
        return r;
    }
};

// Checks that a record holds exactly `n` values.
Result<void> expect_count(const Record& r, size_t n) {
    // Extra values are refused too: UNITS must hold exactly 2.
    if (r.count() != n)
        return std::unexpected(error_at("record " + std::string(r.name()) + " holds " + std::to_string(r.count()) +
                                            " values, expected " + std::to_string(n),
                                        r.offset));
    return {};
}

Result<int16_t> read_int16(const Record& r) {
    if (auto c = expect_count(r, 1); !c) return std::unexpected(c.error());
    return int16_at(r.data);
}

Result<int32_t> read_int32(const Record& r) {
    if (auto c = expect_count(r, 1); !c) return std::unexpected(c.error());
    return int32_at(r.data);
}

Result<double> read_real8(const Record& r) {
    if (auto c = expect_count(r, 1); !c) return std::unexpected(c.error());
    return decode_gds_real8(r.data);
}

// Strings are padded with NUL to an even length.
std::string read_string(const Record& r) {
    size_t n = r.size;
    while (n > 0 && r.data[n - 1] == 0) --n;
    return std::string(reinterpret_cast<const char*>(r.data), n);
}

// Into `points`, whose storage is reused.
Result<void> read_xy(const Record& r, std::vector<GdsPoint>& points) {
    // Each point is two INT32 values, 8 bytes. A 12-byte XY passes Stream::next's check of 4-byte
    // values but fails here.
    if (r.size % 8 != 0)
        return std::unexpected(error_at("XY holds " + std::to_string(r.size) + " bytes, not a whole number of points",
                                        r.offset));
    if (r.size == 0) return std::unexpected(error_at("XY holds no point", r.offset));
    // resize reuses the vector's capacity when ElementFields is reused across elements.
    points.resize(r.size / 8);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].x = int32_at(r.data + 8 * i);
        points[i].y = int32_at(r.data + 8 * i + 4);
    }
    return {};
}

// Everything an element may carry; which records are allowed depends on the kind.
struct ElementFields {
    // A bit per record type already read in this element; all types are below 64, so one word
    // holds them.
    uint64_t seen = 0;
    // Read unsigned: GDS tools show layer 40000 as 40000, not -25536.
    uint16_t layer = 0;
    uint16_t type = 0;  // DATATYPE, TEXTTYPE, NODETYPE or BOXTYPE
    std::optional<int16_t> pathtype;
    std::optional<int32_t> width;
    std::optional<int32_t> begin_extension;
    std::optional<int32_t> end_extension;
    std::optional<uint16_t> presentation;
    std::string sname;
    std::optional<GdsStrans> strans;
    int16_t columns = 0;
    int16_t rows = 0;
    std::vector<GdsPoint> xy;
    std::string string;
    std::vector<GdsProperty> properties;
};

// Builds a mask with one bit per record type; bits({LAYER, XY}) sets bits 13 and 16.
constexpr uint64_t bits(std::initializer_list<uint8_t> types) {
    uint64_t m = 0;
    for (uint8_t t : types) m |= uint64_t{1} << t;
    return m;
}

// Record types outside `allowed` are errors, each type in `required` must appear, and the XY point
// count must lie between the two bounds.
struct ElementRules {
    uint64_t allowed;
    uint64_t required;
    size_t min_points;
    size_t max_points;
};

const ElementRules* rules_for(uint8_t kind) {
    // Function-local statics, so the returned pointers stay valid for the program's life.
    static constexpr ElementRules boundary{bits({LAYER, DATATYPE, XY}), bits({LAYER, DATATYPE, XY}), 1, SIZE_MAX};
    static constexpr ElementRules path{bits({LAYER, DATATYPE, PATHTYPE, WIDTH, BGNEXTN, ENDEXTN, XY}),
                                       bits({LAYER, DATATYPE, XY}), 1, SIZE_MAX};
    // An SREF takes exactly one point and an AREF exactly three: origin, column displacement and
    // row displacement.
    static constexpr ElementRules sref{bits({SNAME, STRANS, MAG, ANGLE, XY}), bits({SNAME, XY}), 1, 1};
    static constexpr ElementRules aref{bits({SNAME, STRANS, MAG, ANGLE, COLROW, XY}), bits({SNAME, COLROW, XY}), 3,
                                       3};
    static constexpr ElementRules text{
        bits({LAYER, TEXTTYPE, PRESENTATION, PATHTYPE, WIDTH, STRANS, MAG, ANGLE, XY, STRING}),
        bits({LAYER, TEXTTYPE, XY, STRING}), 1, 1};
    static constexpr ElementRules node{bits({LAYER, NODETYPE, XY}), bits({LAYER, NODETYPE, XY}), 1, SIZE_MAX};
    static constexpr ElementRules box{bits({LAYER, BOXTYPE, XY}), bits({LAYER, BOXTYPE, XY}), 1, SIZE_MAX};
    switch (kind) {
        case BOUNDARY: return &boundary;
        case PATH: return &path;
        case SREF: return &sref;
        case AREF: return &aref;
        case TEXT: return &text;
        case NODE: return &node;
        case BOX: return &box;
        // Null for any record that does not open an element; read_structure_body uses that as its
        // test.
        default: return nullptr;
    }
}

// Reads the bit of record type t in a mask built by bits or by `seen`.
bool has(uint64_t mask, uint8_t t) { return (mask >> t) & 1; }

Result<void> read_field(const Record& r, ElementFields& f) {
    switch (r.type) {
        case LAYER: {
            auto v = read_int16(r);
            if (!v) return std::unexpected(v.error());
            // A negative value on file reads as its unsigned 16-bit pattern.
            f.layer = static_cast<uint16_t>(*v);
            return {};
        }
        case DATATYPE:
        case TEXTTYPE:
        case NODETYPE:
        case BOXTYPE: {
            auto v = read_int16(r);
            if (!v) return std::unexpected(v.error());
            f.type = static_cast<uint16_t>(*v);
            return {};
        }
        case PATHTYPE: {
            auto v = read_int16(r);
            if (!v) return std::unexpected(v.error());
            f.pathtype = *v;
            return {};
        }
        case WIDTH:
        case BGNEXTN:
        case ENDEXTN: {
            auto v = read_int32(r);
            if (!v) return std::unexpected(v.error());
            (r.type == WIDTH ? f.width : r.type == BGNEXTN ? f.begin_extension : f.end_extension) = *v;
            return {};
        }
        case PRESENTATION: {
            auto v = read_int16(r);
            if (!v) return std::unexpected(v.error());
            f.presentation = static_cast<uint16_t>(*v);
            return {};
        }
        case SNAME:
            f.sname = read_string(r);
            return {};
        case STRING:
            f.string = read_string(r);
            return {};
        case STRANS: {
            auto v = read_int16(r);
            if (!v) return std::unexpected(v.error());
            // Only the reflection, absolute-magnification and absolute-angle flags are kept; other
            // bits are dropped.
            auto bits = static_cast<uint16_t>(*v);
            GdsStrans t;
            t.reflection = (bits & 0x8000) != 0;
            t.absolute_magnification = (bits & 0x0004) != 0;
            t.absolute_angle = (bits & 0x0002) != 0;
            f.strans = t;
            return {};
        }
        case MAG:
        case ANGLE: {
            // MAG and ANGLE are stored inside the strans, so they must come after it.
            if (!f.strans)
                return std::unexpected(error_at(std::string(r.name()) + " without a preceding STRANS", r.offset));
            auto v = read_real8(r);
            if (!v) return std::unexpected(v.error());
            (r.type == MAG ? f.strans->magnification : f.strans->angle) = *v;
            return {};
        }
        case COLROW: {
            if (auto c = expect_count(r, 2); !c) return std::unexpected(c.error());
            // Columns and rows are kept as signed values, exactly as read.
            f.columns = int16_at(r.data);
            f.rows = int16_at(r.data + 2);
            return {};
        }
        case XY: {
            return read_xy(r, f.xy);
        }
        default:
            // Records that carry nothing an element keeps; read_element_fields has already checked
            // they are allowed.
            return {};
    }
}

// Indexing xy[0] to xy[2] relies on read_element_fields having required XY and checked its point
// count for the kind.
GdsElement build_element(uint8_t kind, ElementFields&& f) {
    switch (kind) {
        case BOUNDARY:
            return GdsBoundary{f.layer, f.type, std::move(f.xy), std::move(f.properties)};
        case PATH:
            return GdsPath{f.layer,           f.type,           f.pathtype,         f.width,
                           f.begin_extension, f.end_extension,  std::move(f.xy),    std::move(f.properties)};
        case SREF:
            return GdsSref{std::move(f.sname), f.strans, f.xy[0], std::move(f.properties)};
        case AREF:
            return GdsAref{std::move(f.sname), f.strans, f.columns, f.rows, {f.xy[0], f.xy[1], f.xy[2]},
                           std::move(f.properties)};
        case TEXT:
            return GdsText{f.layer,  f.type,  f.presentation,      f.pathtype,
                           f.width,  f.strans, f.xy[0],            std::move(f.string),
                           std::move(f.properties)};
        case NODE:
            return GdsNode{f.layer, f.type, std::move(f.xy), std::move(f.properties)};
        default:
            // Only element kinds reach here, so the default is BOX.
            return GdsBox{f.layer, f.type, std::move(f.xy), std::move(f.properties)};
    }
}

// An element's fields as a fresh ElementFields has them, its strings' and
// vectors' storage kept for the next element.
void clear_fields(ElementFields& f) {
    // Clears values without freeing the strings' and vectors' capacity.
    f.seen = 0;
    f.layer = 0;
    f.type = 0;
    f.pathtype.reset();
    f.width.reset();
    f.begin_extension.reset();
    f.end_extension.reset();
    f.presentation.reset();
    f.sname.clear();
    f.strans.reset();
    f.columns = 0;
    f.rows = 0;
    f.xy.clear();
    f.string.clear();
    f.properties.clear();
}

// Reads one element after its opening record, up to and including ENDEL,
// into `f`, which starts cleared.
Result<void> read_element_fields(Stream& s, const Record& start, ElementFields& f) {
    // Dereferenced without a check: callers pass only opening records that rules_for accepts.
    const ElementRules& rules = *rules_for(start.type);
    const std::string_view kind = start.name();
    auto within = [&] {
        return "inside the " + std::string(kind) + " element that starts at offset " + std::to_string(start.offset);
    };
    for (;;) {
        auto r = s.next(within);
        if (!r) return std::unexpected(r.error());
        if (r->type == ENDEL) break;
        // ELFLAGS and PLEX are only checked for repeats; their values are dropped.
        if (r->type == ELFLAGS || r->type == PLEX) {
            if (has(f.seen, r->type))
                return std::unexpected(error_at("second " + std::string(r->name()) + " in a " + std::string(kind) + " element",
                                                r->offset));
            f.seen |= uint64_t{1} << r->type;
            continue;
        }
        // Properties may come any number of times and in any kind of element; they are kept in
        // order.
        if (r->type == PROPATTR) {
            auto attribute = read_int16(*r);
            if (!attribute) return std::unexpected(attribute.error());
            // The PROPVALUE must come immediately after its PROPATTR.
            auto value = s.next([&] { return "after PROPATTR at offset " + std::to_string(r->offset); });
            if (!value) return std::unexpected(value.error());
            if (value->type != PROPVALUE)
                return std::unexpected(error_at("PROPATTR followed by " + std::string(value->name()) +
                                                    " instead of PROPVALUE",
                                                value->offset));
            f.properties.push_back(GdsProperty{*attribute, read_string(*value)});
            continue;
        }
        if (!has(rules.allowed, r->type))
            return std::unexpected(
                error_at("unexpected " + std::string(r->name()) + " record " + within(), r->offset));
        // A record type may appear once per element; a second LAYER is an error.
        if (has(f.seen, r->type))
            return std::unexpected(error_at("second " + std::string(r->name()) + " in a " + std::string(kind) + " element",
                                            r->offset));
        f.seen |= uint64_t{1} << r->type;
        if (auto ok = read_field(*r, f); !ok) return std::unexpected(ok.error());
        // Checked as the XY is read, so an SREF with 2 points fails here rather than in
        // build_element.
        if (r->type == XY && (f.xy.size() < rules.min_points || f.xy.size() > rules.max_points)) {
            std::string want = rules.min_points == rules.max_points ? std::to_string(rules.min_points)
                                                                    : "at least " + std::to_string(rules.min_points);
            return std::unexpected(error_at(std::string(kind) + " XY holds " + std::to_string(f.xy.size()) + " points, expected " +
                                                want,
                                            r->offset));
        }
    }
    // Runs after ENDEL: an SREF without SNAME fails here, at the element's start offset.
    for (uint8_t t = 0; t < RECORD_TYPE_COUNT; ++t)
        if (has(rules.required, t) && !has(f.seen, t))
            return std::unexpected(
                error_at(std::string(start.name()) + " element without " + kRecords[t].name, start.offset));
    return {};
}

Result<GdsElement> read_element(Stream& s, const Record& start) {
    ElementFields f;
    if (auto read = read_element_fields(s, start, f); !read) return std::unexpected(std::move(read.error()));
    return build_element(start.type, std::move(f));
}

// How many records the structure from `pos` on holds of the kinds `counted`
// accepts, read from the record headers alone (at most what its bytes can
// hold: an element takes at least 26), so that a top cell of a million
// references is stored without regrowing. Stops at the first header that
// does not fit; the real reading reports it.
template <class Counted>
size_t count_ahead(const Stream& s, Counted counted) {
    // Reads headers only, without checking data types; it stops at ENDSTR, at a length too short
    // or too long, or when fewer than 4 bytes are left.
    size_t count = 0, pos = s.pos;
    while (s.size - pos >= 4) {
        const unsigned char* h = s.bytes + pos;
        const size_t length = static_cast<size_t>((h[0] << 8) | h[1]);
        if (length < 4 || length > s.size - pos || h[2] == ENDSTR) break;
        if (counted(h[2])) ++count;
        pos += length;
    }
    // For example, 500 matching headers in 2600 bytes give min(500, 100) = 100, so an implausible
    // count cannot over-reserve.
    return std::min(count, (pos - s.pos) / 26);
}

// Reads the name of the structure whose BGNSTR is `begin`.
Result<std::string> read_structure_name(Stream& s, const Record& begin) {
    // The STRNAME must come immediately after BGNSTR.
    auto name = s.next([&] { return "after BGNSTR at offset " + std::to_string(begin.offset); });
    if (!name) return std::unexpected(name.error());
    if (name->type != STRNAME)
        return std::unexpected(error_at("BGNSTR followed by " + std::string(name->name()) + " instead of STRNAME",
                                        name->offset));
    return read_string(*name);
}

// Reads the rest of structure `name` (after its STRNAME), up to and
// including ENDSTR, handing each element's opening record to
// `on_element(record)`, which reads the element.
template <class OnElement>
Result<void> read_structure_body(Stream& s, const Record& begin, const std::string& name, OnElement&& on_element) {
    auto within = [&] {
        return "inside structure '" + name + "' that starts at offset " + std::to_string(begin.offset);
    };
    // Polls for an interrupt only now and then, so a structure of many elements can still be
    // cancelled.
    netlist::SparseInterruptCheck stop;
    for (;;) {
        if (stop()) return std::unexpected(netlist::interrupted_error());
        auto r = s.next(within);
        if (!r) return std::unexpected(r.error());
        switch (r->type) {
            case ENDSTR:
                return {};
            // STRCLASS is skipped without looking at its data.
            case STRCLASS:
                continue;
            case PROPATTR: {
                // Cell properties as some writers store them; not used.
                auto value = s.next([&] { return "after PROPATTR at offset " + std::to_string(r->offset); });
                if (!value) return std::unexpected(value.error());
                if (value->type != PROPVALUE)
                    return std::unexpected(error_at("PROPATTR followed by " + std::string(value->name()) +
                                                        " instead of PROPVALUE",
                                                    value->offset));
                continue;
            }
            default:
                // Any other record, including a nested BGNSTR, is an error unless it opens an
                // element.
                if (rules_for(r->type)) {
                    if (auto read = on_element(*r); !read) return std::unexpected(std::move(read.error()));
                    continue;
                }
                return std::unexpected(error_at("unexpected " + std::string(r->name()) + " record " + within(),
                                                r->offset));
        }
    }
}

// Reads one structure after its STRNAME, up to and including ENDSTR.
Result<GdsStructure> read_structure(Stream& s, const Record& begin, std::string name) {
    GdsStructure structure;
    structure.name = std::move(name);
    // Reserves for the element records ahead, so a structure with many elements grows its vector
    // once.
    structure.elements.reserve(count_ahead(s, [](uint8_t type) { return rules_for(type) != nullptr; }));
    auto read = read_structure_body(s, begin, structure.name, [&](const Record& start) -> Result<void> {
        auto element = read_element(s, start);
        if (!element) return std::unexpected(element.error());
        structure.elements.push_back(std::move(*element));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return structure;
}

// What a structure's cell is built from as the elements are read: each
// element's fields in turn, without the element itself. An array places up
// to a billion instances from a few bytes, so a structure with arrays is
// kept as read and made a cell only once the whole file is read and its
// instances are known to stay within the limits.
struct CellReader {
    // The caller's output; cells are appended in the order the file gives them.
    GdsCells& out;
    // Totals shared across all structures of the file, so the limits apply to the whole layout.
    ExpansionCount expansion;
    ElementFields fields;                                       // reused from element to element
    // Each entry holds the index of a placeholder cell in out.cells and the structure to build it
    // from.
    std::vector<std::pair<size_t, GdsStructure>> with_arrays;  // by place in out.cells

    Result<void> read(Stream& s, const Record& begin, std::string name) {
        // A structure with any AREF is read whole, its elements kept as GdsElements.
        if (count_ahead(s, [](uint8_t type) { return type == AREF; }) != 0) {
            auto structure = read_structure(s, begin, std::move(name));
            if (!structure) return std::unexpected(structure.error());
            for (const GdsElement& element : structure->elements) {
                if (const auto* r = std::get_if<GdsSref>(&element)) {
                    // Counted element by element; when one fails, `within` drops every cell kept
                    // so far.
                    within(expansion.add_reference(structure->name, r->sname, r->properties));
                } else if (const auto* a = std::get_if<GdsAref>(&element)) {
                    within(expansion.add_array(structure->name, *a));
                }
            }
            // A default cell holds the structure's place in file order until finish fills it.
            if (!expansion.overrun()) {
                out.cells.emplace_back();
                with_arrays.emplace_back(out.cells.size() - 1, std::move(*structure));
            }
            return {};
        }
        LayoutCell cell;
        cell.name = std::move(name);
        // No reserve after an overrun, since the cell will not be kept.
        if (!expansion.overrun()) cell.instances.reserve(count_ahead(s, [](uint8_t type) { return type == SREF; }));
        auto read = read_structure_body(s, begin, cell.name, [&](const Record& start) -> Result<void> {
            // Reusing one ElementFields keeps its buffers' capacity from element to element.
            clear_fields(fields);
            if (auto element = read_element_fields(s, start, fields); !element)
                return std::unexpected(std::move(element.error()));
            add(cell, start.type);
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
        // After an overrun, structures are still read through to the end, so the file is checked,
        // but no cell is kept.
        if (!expansion.overrun()) out.cells.push_back(std::move(cell));
        return {};
    }

    // The cells of the structures with arrays, once the file is read.
    void finish() {
        // Called once, after the whole file is read.
        out.overrun = expansion.overrun();
        // On an overrun, `within` emptied both lists, so this builds nothing and the result holds
        // no cells.
        for (auto& [place, structure] : with_arrays) out.cells[place] = cell_from_gds_struct(std::move(structure));
        with_arrays.clear();
    }

    // Whether the element just counted stays within the limits; from the
    // one that does not on, no cell is kept.
    bool within(bool counted) {
        // Clearing at the first failure, and keeping nothing afterwards, means an overrun leaves
        // out.cells empty.
        if (!counted) {
            out.cells.clear();
            with_arrays.clear();
        }
        return counted;
    }

    void add(LayoutCell& cell, uint8_t kind) {
        ElementFields& f = fields;
        switch (kind) {
            case SREF:
                // The reference is added only while the totals stay within the limits.
                if (within(expansion.add_reference(cell.name, f.sname, f.properties)))
                    add_reference(cell, std::move(f.sname), f.strans, f.xy[0], f.properties);
                return;
            case AREF: {
                // Only where the look-ahead missed it: the structure reads as an error.
                GdsAref array{std::move(f.sname), f.strans, f.columns, f.rows, {f.xy[0], f.xy[1], f.xy[2]},
                              std::move(f.properties)};
                if (within(expansion.add_array(cell.name, array))) add_array_reference(cell, array);
                return;
            }
            case TEXT:
                // Labels are kept only while no overrun has been found.
                if (!expansion.overrun())
                    cell.labels.push_back(CellLabel{std::move(f.string), f.xy[0].x, f.xy[0].y, f.layer, f.type});
                return;
            default:
                return;
        }
    }
};

// The library's header records, up to and including UNITS.
Result<void> read_library_header(Stream& s, GdsLibrary& library) {
    // Checked first, so an empty file gets its own message.
    if (s.size == 0) return std::unexpected(error_at("empty file, not a GDSII stream", 0));
    // Looks at the type byte before parsing, so a file that is not GDSII gets this message instead
    // of a record error.
    if (s.size < 4 || s.bytes[2] != HEADER)
        return std::unexpected(error_at("not a GDSII stream: the file does not start with a HEADER record", 0));

    auto header = s.next([] { return "in the HEADER record"; });
    if (!header) return std::unexpected(header.error());
    // At least one value is needed; extra values in HEADER are tolerated.
    if (header->count() < 1)
        return std::unexpected(error_at("HEADER record without a version number", header->offset));
    library.version = int16_at(header->data);

    auto bgnlib = s.next([] { return "after HEADER"; });
    if (!bgnlib) return std::unexpected(bgnlib.error());
    if (bgnlib->type != BGNLIB)
        return std::unexpected(
            error_at("HEADER followed by " + std::string(bgnlib->name()) + " instead of BGNLIB", bgnlib->offset));

    // LIBNAME must come once and before UNITS.
    bool have_name = false;
    for (;;) {
        auto r = s.next([] { return "in the library header, before UNITS"; });
        if (!r) return std::unexpected(r.error());
        if (r->type == UNITS) {
            if (!have_name) return std::unexpected(error_at("UNITS before LIBNAME", r->offset));
            if (auto c = expect_count(*r, 2); !c) return std::unexpected(c.error());
            // UNITS holds two REAL8 values.
            library.user_units_per_db_unit = decode_gds_real8(r->data);
            library.meters_per_db_unit = decode_gds_real8(r->data + 8);
            // Every position is scaled by this; zero or negative would put all
            // ports at one point and connect everything.
            if (!(library.meters_per_db_unit > 0) || !std::isfinite(library.meters_per_db_unit)) {
                return std::unexpected(error_at("UNITS gives a database unit that is not a positive number",
                                                r->offset));
            }
            break;
        }
        // Optional header records are skipped without reading their data.
        switch (r->type) {
            case LIBNAME:
                if (have_name) return std::unexpected(error_at("second LIBNAME", r->offset));
                have_name = true;
                library.name = read_string(*r);
                continue;
            case LIBDIRSIZE:
            case SRFNAME:
            case LIBSECUR:
            case REFLIBS:
            case FONTS:
            case ATTRTABLE:
            case GENERATIONS:
            case FORMAT:
            case MASK:
            case ENDMASKS:
                continue;
            default:
                return std::unexpected(
                    error_at("unexpected " + std::string(r->name()) + " record in the library header", r->offset));
        }
    }
    return {};
}

// Reads the library: its header, then each structure's BGNSTR and name,
// handing the rest of the structure to `on_structure(begin, name)`.
template <class OnStructure>
Result<void> read_library(Stream& s, GdsLibrary& library, OnStructure&& on_structure) {
    if (auto header = read_library_header(s, library); !header) return header;
    for (;;) {
        auto r = s.next([] { return "before ENDLIB"; });
        if (!r) return std::unexpected(r.error());
        // Bytes after ENDLIB are never read.
        if (r->type == ENDLIB) return {};
        if (r->type != BGNSTR)
            return std::unexpected(error_at("unexpected " + std::string(r->name()) +
                                                " record between structures (expected BGNSTR or ENDLIB)",
                                            r->offset));
        auto name = read_structure_name(s, *r);
        if (!name) return std::unexpected(name.error());
        // Hands on the callback's error as it is.
        if (auto structure = on_structure(*r, std::move(*name)); !structure) return structure;
    }
}

// The file's bytes; a file that cannot be read gives a GdsError naming the
// path and the system's reason.
Result<std::string> read_gds_bytes(const std::filesystem::path& path) {
    auto bytes = netlist::read_file(path);
    if (!bytes) {
        // The system's text goes into the message; the failure itself is kept
        // as the cause.
        const netlist::IoError* io = bytes.error().cause();
        // Uses the IoError's text when the read failure has one; otherwise, the error's own text.
        std::string message = "cannot read " + path.string() + ": " + (io ? io->message : bytes.error().to_string());
        return std::unexpected(io ? gds_error(std::move(message), *io) : gds_error(std::move(message)));
    }
    return std::move(*bytes);
}

}  // namespace

bool ExpansionCount::add_reference(const std::string& structure, const std::string& sname,
                                   const std::vector<GdsProperty>& properties) {
    // An SREF counts as one instance.
    return add(structure, nullptr, 1, placed_name_bytes(sname, properties, false));
}

bool ExpansionCount::add_array(const std::string& structure, const GdsAref& array) {
    // The count is the number of placements array_placement gives for the array.
    const uint64_t count = array_placement(array).size();
    return add(structure, &array, count, placed_name_bytes(array.sname, array.properties, true));
}

bool ExpansionCount::add(const std::string& structure, const GdsAref* array, uint64_t count, uint64_t name_bytes) {
    // Once the bound is passed, nothing more is counted.
    if (past_bound_) return false;
    instances_ += count;
    // Saturating, so a huge array pins the byte total at its maximum instead of wrapping.
    bytes_ = netlist::saturating_add(bytes_, expanded_instances_bytes(count, name_bytes));
    const bool too_many = instances_ > limits_.instances;
    // An overrun of memory is already recorded and the bound is still not passed: the totals keep
    // growing for the message, and the element is still refused.
    if (!too_many && overrun_) {
        // Past the memory already: the totals go on, for the message.
        overrun_->instances = instances_;
        overrun_->bytes = bytes_;
        return false;
    }
    // Within both limits, the element is accepted.
    if (!too_many && bytes_ <= limits_.bytes) return true;
    // Past the bound wins over past the memory, wherever it comes: its
    // refusal does not depend on the machine.
    overrun_ = ExpansionOverrun{structure, std::nullopt, count};
    // The copy leaves out the properties; the message needs only the name, columns and rows.
    if (array) overrun_->array = GdsAref{array->sname, array->strans, array->columns, array->rows, array->xy, {}};
    if (too_many) {
        past_bound_ = true;
    } else {
        overrun_->instances = instances_;
        overrun_->bytes = bytes_;
        overrun_->budget = limits_.bytes;
    }
    return false;
}

Result<GdsLibrary> read_gds(std::string_view bytes) {
    // Parses in place over the caller's bytes; the result holds copies of the strings it reads.
    Stream s{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    GdsLibrary library;
    auto read = read_library(s, library, [&](const Record& begin, std::string name) -> Result<void> {
        auto structure = read_structure(s, begin, std::move(name));
        if (!structure) return std::unexpected(structure.error());
        // Every structure is kept, context included, in file order.
        library.structures.push_back(std::move(*structure));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return library;
}

Result<GdsLibrary> read_gds_file(const std::filesystem::path& path) {
    auto bytes = read_gds_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return read_gds(*bytes);
}

Result<GdsCells> read_gds_cells(std::string_view bytes, ExpansionLimits limits) {
    Stream s{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
    GdsCells out;
    // The reader refers to `out`, so it must not outlive this call.
    CellReader cells{out, ExpansionCount(limits), {}, {}};
    auto read = read_library(s, out.library, [&](const Record& begin, std::string name) -> Result<void> {
        // Context-info structures are kept whole for the metadata and are the only ones placed in
        // library.structures.
        if (name != kContextInfoCell) return cells.read(s, begin, std::move(name));
        auto structure = read_structure(s, begin, std::move(name));
        if (!structure) return std::unexpected(structure.error());
        out.library.structures.push_back(std::move(*structure));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    // Deferred cells are built only after a complete read; a read error returns no cells.
    cells.finish();
    return out;
}

Result<GdsCells> read_gds_cells_file(const std::filesystem::path& path, ExpansionLimits limits) {
    auto bytes = read_gds_bytes(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return read_gds_cells(*bytes, limits);
}

}  // namespace zarvo::gds
