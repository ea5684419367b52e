/*
 * Tests the GDSII stream reader and its 8-byte real decoder against byte streams assembled with
 * the gdsb::Writer helper. One library from every_element_library is reused throughout: a
 * structure holding each element kind and a structure placing it by both reference kinds. It backs
 * the round-trip, trailing-padding, truncation and single-byte-garbling checks. failure_of reduces
 * a failed read to its GdsError message, so most checks search that text for the fault and for "
 * at offset N". The last test goes through the file-path entry point, first with a missing file
 * and then with a temporary copy of the library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "core/gds/gds_reader.hpp"
#include "core/gds/gds_real.hpp"
#include "gds_builder.hpp"
#include "netlist/file_io.hpp"

using namespace zarvo::gds;
using zarvo::netlist::CoreError;
using zarvo::netlist::GdsError;

namespace {

// Each int is narrowed to char, keeping its low 8 bits, so raw record bytes such as 0xc1 can be
// written as plain numbers and read back by the decoder as the same unsigned byte.
std::string bytes_of(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The string's storage is handed to the decoder as unsigned bytes; every literal input in the
// tests below is eight bytes long.
double real8(const std::string& b) { return decode_gds_real8(reinterpret_cast<const unsigned char*>(b.data())); }

// The GdsError message of a failed read, or a note that it did not fail as one.
std::string failure_of(std::string_view bytes) {
    // Each of the three outcomes gives a different string, so a check that expects a GdsError
    // still prints something useful when the read succeeds or fails with another kind of error.
    auto r = read_gds(bytes);
    if (r) return "<read succeeded>";
    const auto* e = std::get_if<GdsError>(&r.error().value);
    if (!e) return "<not a GdsError: " + r.error().debug_string() + ">";
    return e->message;
}

// A library exercising every element kind the reader keeps.
std::string every_element_library() {
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("leaf");
    w.boundary(1, 0, {{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}});
    // PATH with every optional record, plus ELFLAGS and PLEX
    w.record(gdsb::PATH, gdsb::NO_DATA);
    // The tests below never check the ELFLAGS and PLEX values; the reader only has to get past
    // them without losing the rest of the element.
    w.int16s(gdsb::ELFLAGS, {0}, gdsb::BIT_ARRAY);
    w.int32s(gdsb::PLEX, {7});
    w.int16s(gdsb::LAYER, {2}).int16s(gdsb::DATATYPE, {3}).int16s(gdsb::PATHTYPE, {4});
    // A negative width is written on purpose; KeepsEveryElementKind expects -500 back unchanged.
    w.int32s(gdsb::WIDTH, {-500});
    // These two records are given by raw type number, and KeepsEveryElementKind reads 11 and 12
    // back as begin_extension and end_extension.
    w.int32s(0x30, {11}).int32s(0x31, {12});
    w.int32s(gdsb::XY, {0, 0, 100, 0});
    w.props({{5, "path prop"}});
    w.endel();
    // The arguments are layer 10, texttype 1 and the point (-3, 4), matching what
    // KeepsEveryElementKind checks for the text element.
    w.text(10, 1, -3, 4, "label");
    w.record(gdsb::NODE, gdsb::NO_DATA).int16s(gdsb::LAYER, {5}).int16s(gdsb::NODETYPE, {6});
    w.int32s(gdsb::XY, {1, 2}).endel();
    w.record(gdsb::BOX, gdsb::NO_DATA).int16s(gdsb::LAYER, {7}).int16s(gdsb::BOXTYPE, {8});
    // Five points that close back on the first, matching the 5-point size checked for the box.
    w.int32s(gdsb::XY, {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}).endel();
    w.endstr();
    w.bgnstr("top");
    gdsb::Placement p;
    p.mirror = true;
    p.angle = 90.0;
    p.magnification = 2.5;
    // "odd" has an odd length, so the writer pads it with a NUL; KeepsEveryElementKind expects it
    // read back as "odd".
    p.props = {{0, "inst"}, {1, "odd"}};
    w.sref("leaf", 100, -20, p);
    // No Placement is passed here, so this AREF carries no STRANS, which KeepsEveryElementKind
    // checks. It has 2 columns and 3 rows, and its second and third points are (20, 0) and (0,
    // 30).
    w.aref("leaf", 2, 3, {0, 0}, {20, 0}, {0, 30});
    w.endstr();
    w.endlib();
    return w.bytes;
}

}  // namespace

TEST(GdsReal, DecodesKnownEncodings) {
    // Exactly representable values are compared with EXPECT_EQ; the unit pair below uses
    // EXPECT_DOUBLE_EQ because 1e-3 and 1e-9 have no exact binary form.
    EXPECT_EQ(real8(bytes_of({0x41, 0x10, 0, 0, 0, 0, 0, 0})), 1.0);
    EXPECT_EQ(real8(bytes_of({0xc1, 0x10, 0, 0, 0, 0, 0, 0})), -1.0);
    EXPECT_EQ(real8(bytes_of({0x42, 0x5a, 0, 0, 0, 0, 0, 0})), 90.0);
    EXPECT_EQ(real8(bytes_of({0, 0, 0, 0, 0, 0, 0, 0})), 0.0);
    // The UNITS pair every GDSFactory layout carries.
    EXPECT_DOUBLE_EQ(real8(bytes_of({0x3e, 0x41, 0x89, 0x37, 0x4b, 0xc6, 0xa7, 0xf0})), 1e-3);
    EXPECT_DOUBLE_EQ(real8(bytes_of({0x39, 0x44, 0xb8, 0x2f, 0xa0, 0x9b, 0x5a, 0x54})), 1e-9);
    // Largest exponent and fraction: finite.
    EXPECT_TRUE(std::isfinite(real8(bytes_of({0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))));
    // Round trip through the builder's encoder over both signs and several magnitudes, from 1e-6
    // to 12345.678.
    for (double v : {0.5, 2.5, -45.7, 360.0, 1e-6, 12345.678})
        EXPECT_DOUBLE_EQ(real8(gdsb::encode_real8(v)), v) << v;
}

TEST(GdsReader, KeepsEveryElementKind) {
    // The header, library name and units all come from begin_library, so these expectations are
    // fixed by the builder.
    auto lib = read_gds(every_element_library());
    ASSERT_TRUE(lib.has_value()) << lib.error().to_string();
    EXPECT_EQ(lib->version, 600);
    EXPECT_EQ(lib->name, "LIB");
    EXPECT_DOUBLE_EQ(lib->user_units_per_db_unit, 1e-3);
    EXPECT_DOUBLE_EQ(lib->meters_per_db_unit, 1e-9);
    ASSERT_EQ(lib->structures.size(), 2u);

    const GdsStructure& leaf = lib->structures[0];
    EXPECT_EQ(leaf.name, "leaf");
    // Elements must stay in file order: boundary, path, text, node, box.
    ASSERT_EQ(leaf.elements.size(), 5u);
    const auto& b = std::get<GdsBoundary>(leaf.elements[0]);
    EXPECT_EQ(b.layer, 1);
    EXPECT_EQ(b.xy.size(), 5u);
    EXPECT_EQ(b.xy[2], (GdsPoint{10, 5}));
    const auto& path = std::get<GdsPath>(leaf.elements[1]);
    EXPECT_EQ(path.layer, 2);
    EXPECT_EQ(path.datatype, 3);
    EXPECT_EQ(path.pathtype, 4);
    EXPECT_EQ(path.width, -500);
    EXPECT_EQ(path.begin_extension, 11);
    EXPECT_EQ(path.end_extension, 12);
    ASSERT_EQ(path.properties.size(), 1u);
    EXPECT_EQ(path.properties[0].value, "path prop");
    const auto& t = std::get<GdsText>(leaf.elements[2]);
    EXPECT_EQ(t.string, "label");
    EXPECT_EQ(t.layer, 10);
    EXPECT_EQ(t.texttype, 1);
    EXPECT_EQ(t.xy, (GdsPoint{-3, 4}));
    EXPECT_EQ(std::get<GdsNode>(leaf.elements[3]).nodetype, 6);
    EXPECT_EQ(std::get<GdsBox>(leaf.elements[4]).xy.size(), 5u);

    const GdsStructure& top = lib->structures[1];
    const auto& s = std::get<GdsSref>(top.elements[0]);
    EXPECT_EQ(s.sname, "leaf");
    EXPECT_EQ(s.xy, (GdsPoint{100, -20}));
    ASSERT_TRUE(s.strans.has_value());
    EXPECT_TRUE(s.strans->reflection);
    EXPECT_EQ(s.strans->angle, 90.0);
    EXPECT_EQ(s.strans->magnification, 2.5);
    ASSERT_EQ(s.properties.size(), 2u);
    EXPECT_EQ(s.properties[0].attribute, 0);
    EXPECT_EQ(s.properties[0].value, "inst");
    EXPECT_EQ(s.properties[1].value, "odd");  // padded to even length, read back without the NUL
    const auto& a = std::get<GdsAref>(top.elements[1]);
    EXPECT_FALSE(a.strans.has_value());
    EXPECT_EQ(a.columns, 2);
    EXPECT_EQ(a.rows, 3);
    EXPECT_EQ(a.xy[1], (GdsPoint{20, 0}));
    EXPECT_EQ(a.xy[2], (GdsPoint{0, 30}));
}

TEST(GdsReader, LayerNumbersAreUnsigned) {
    // As GDS tools show them: 40000, not -25536.
    gdsb::Writer w;
    w.begin_library();
    w.bgnstr("c");
    // 65535 is the largest unsigned 16-bit value, and 32768 below is the first one with the sign
    // bit set.
    w.boundary(40000, 65535, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    w.text(32768, 40001, 0, 0, "t");
    w.endstr();
    w.endlib();
    auto lib = read_gds(w.bytes);
    ASSERT_TRUE(lib.has_value()) << lib.error().to_string();
    const auto& b = std::get<GdsBoundary>(lib->structures[0].elements[0]);
    EXPECT_EQ(b.layer, 40000);
    EXPECT_EQ(b.datatype, 65535);
    const auto& t = std::get<GdsText>(lib->structures[0].elements[1]);
    EXPECT_EQ(t.layer, 32768);
    EXPECT_EQ(t.texttype, 40001);
}

TEST(GdsReader, IgnoresPaddingAfterEndlib) {
    std::string bytes = every_element_library();
    auto plain = read_gds(bytes);
    // Pads up to the next multiple of 2048 bytes, adding a full 2048 when the size is already a
    // multiple. For example, 1000 bytes get 1048 zeros.
    bytes += std::string(2048 - bytes.size() % 2048, '\0');
    auto padded = read_gds(bytes);
    ASSERT_TRUE(plain && padded);
    // Whole libraries compare equal, so the trailing zeros must add nothing to the result.
    EXPECT_EQ(*plain, *padded);
}

TEST(GdsReader, EveryTruncationFailsWithAnOffset) {
    const std::string bytes = every_element_library();
    // Every proper prefix, from empty up to one byte short, must fail; the empty prefix is the
    // "empty file at offset 0" case.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::string message = failure_of(std::string_view(bytes).substr(0, n));
        EXPECT_NE(message.find(" at offset "), std::string::npos) << "prefix " << n << ": " << message;
    }
}

TEST(GdsReader, GarbledBytesNeverCrash) {
    // Every byte overwritten with a few values: each read either succeeds or
    // fails as a GdsError with an offset. Run under the sanitizers this is the
    // out-of-bounds check.
    const std::string bytes = every_element_library();
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (int v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
            // A fresh copy for each value, so exactly one byte differs from the valid stream; a
            // change inside coordinate data can still read, which is why success is allowed.
            std::string garbled = bytes;
            garbled[i] = static_cast<char>(v);
            auto r = read_gds(garbled);
            if (r) continue;
            const auto* e = std::get_if<GdsError>(&r.error().value);
            ASSERT_NE(e, nullptr) << i;
            EXPECT_NE(e->message.find(" at offset "), std::string::npos) << i << ": " << e->message;
        }
    }
}

TEST(GdsReader, CorruptionsNameTheFaultAndItsOffset) {
    gdsb::Writer lib;
    lib.begin_library().bgnstr("c");
    // head is a library header plus an open structure "c", and at is where each injected record
    // starts.
    const std::string head = lib.bytes;  // the bad record goes right after this
    const size_t at = head.size();
    const size_t lib_head = gdsb::Writer{}.begin_library().bytes.size();
    // This sentinel is replaced by the byte count of the case at the check below.
    const size_t end = SIZE_MAX;  // the offset is the end of the bytes
    // Size of an SREF opener with a one-character SNAME, so a fault in the next record is reported
    // at at + sref_head.
    const size_t sref_head = gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").bytes.size();
    const size_t one_point = gdsb::Writer{}.int32s(0x10, {0, 0}).bytes.size();
    // A 4-byte record header plus one 2-byte integer.
    const size_t int16_record = 6;
    // Closes the structure and the library after the injected bytes, so the read stops only at the
    // planted fault.
    auto tail = [](gdsb::Writer w) { return w.endstr().endlib().bytes; };

    struct Case {
        const char* what;
        std::string bytes;
        size_t offset;
        const char* message;
    };
    // In "partial point" the element opener takes 4 bytes and two single-value int16 records take
    // 6 each, so the XY record sits 16 bytes past at. Its length of 16 leaves 12 data bytes, one
    // and a half 8-byte points. In "PROPATTR without PROPVALUE" the fault is reported at the
    // ENDEL, which follows the SREF head, one point and the 6-byte PROPATTR.
    const Case cases[] = {
        {"empty file", "", 0, "empty file"},
        {"text file", "hello, this is not a layout\n", 0, "not a GDSII stream"},
        {"length below the header", head + bytes_of({0x00, 0x02, 0x08, 0x00}) + tail({}), at,
         "record length 2 is shorter than the 4-byte record header"},
        {"odd length", head + bytes_of({0x00, 0x05, 0x08, 0x00, 0x00}) + tail({}), at, "odd record length 5"},
        {"unknown record type", head + bytes_of({0x00, 0x04, 0x60, 0x00}) + tail({}), at,
         "unknown record type 0x60"},
        {"unknown data type", head + bytes_of({0x00, 0x04, 0x08, 0x09}) + tail({}), at, "unknown data type 9"},
        {"length past the end", head + bytes_of({0x10, 0x00, 0x08, 0x00}), at, "runs past the end of the file"},
        {"end of file in a structure", head, at, "file ends inside structure 'c'"},
        {"wrong data type", head + gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").int16s(0x10, {0, 0}).bytes, at + sref_head,
         "record XY has data type 2-byte integer, expected 4-byte integer"},
        {"data on a no-data record", head + bytes_of({0x00, 0x06, 0x08, 0x00, 0x00, 0x00}) + tail({}), at,
         "record BOUNDARY carries 2 data bytes"},
        {"partial point", head + gdsb::Writer{}.record(0x08, 0).int16s(0x0d, {1}).int16s(0x0e, {0}).bytes +
                              bytes_of({0x00, 0x10, 0x10, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         at + 4 + 2 * int16_record, "XY holds 12 bytes, not a whole number of points"},
        {"SREF with two points",
         head + gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").int32s(0x10, {0, 0, 1, 1}).endel().bytes + tail({}),
         at + sref_head, "SREF XY holds 2 points, expected 1"},
        {"BOUNDARY without LAYER",
         head + gdsb::Writer{}.record(0x08, 0).int16s(0x0e, {0}).int32s(0x10, {0, 0, 1, 1, 0, 0}).endel().bytes +
             tail({}),
         at, "BOUNDARY element without LAYER"},
        {"PROPATTR without PROPVALUE",
         head + gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").int32s(0x10, {0, 0}).int16s(0x2b, {0}).endel().bytes +
             tail({}),
         at + sref_head + one_point + int16_record, "PROPATTR followed by ENDEL instead of PROPVALUE"},
        {"MAG without STRANS",
         head + gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").real8s(0x1b, {2.0}).int32s(0x10, {0, 0}).endel().bytes +
             tail({}),
         at + sref_head, "MAG without a preceding STRANS"},
        {"structure inside a structure", head + gdsb::Writer{}.bgnstr("d").bytes + tail({}), at,
         "unexpected BGNSTR record inside structure 'c'"},
        {"second XY", head + gdsb::Writer{}.record(0x0a, 0).str(0x12, "x").int32s(0x10, {0, 0}).int32s(0x10, {0, 0})
                                 .endel().bytes + tail({}),
         at + sref_head + one_point, "second XY in a SREF element"},
        {"missing ENDLIB", gdsb::Writer{}.begin_library().bgnstr("c").endstr().bytes, end, "file ends before ENDLIB"},
        {"one UNITS value", gdsb::Writer{}.header().bgnlib().libname().real8s(0x03, {1e-3}).endlib().bytes,
         gdsb::Writer{}.header().bgnlib().libname().bytes.size(), "record UNITS holds 1 values, expected 2"},
        {"no BGNLIB", gdsb::Writer{}.header().libname().bytes, 6, "HEADER followed by LIBNAME instead of BGNLIB"},
        {"element outside a structure", gdsb::Writer{}.begin_library().record(0x08, 0).bytes, lib_head,
         "unexpected BOUNDARY record between structures"},
        {"truncated header", head + bytes_of({0x00, 0x04, 0x07}), at, "truncated record header (3 of 4 bytes)"},
    };
    for (const auto& c : cases) {
        std::string message = failure_of(c.bytes);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // The SIZE_MAX sentinel means the error is reported at the very end of the bytes.
        size_t expected_offset = c.offset == end ? c.bytes.size() : c.offset;
        EXPECT_NE(message.find(" at offset " + std::to_string(expected_offset)), std::string::npos)
            << c.what << ": " << message;
    }
}

TEST(GdsReader, FileThatCannotBeReadIsAGdsErrorThatKeepsItsCause) {
    auto r = read_gds_file("/nonexistent/zarvo/layout.gds");
    ASSERT_FALSE(r);
    const auto* e = std::get_if<GdsError>(&r.error().value);
    ASSERT_NE(e, nullptr);
    // The expected text includes the platform's wording for ENOENT and its number 2, and the cause
    // keeps the std::errc code for callers to test.
    EXPECT_EQ(r.error().to_string(),
              "GDS file error: cannot read /nonexistent/zarvo/layout.gds: No such file or directory (os error 2)");
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->code, std::errc::no_such_file_or_directory);

    auto path = std::filesystem::temp_directory_path() / "zarvo_gds_reader_test.gds";
    ASSERT_TRUE(zarvo::netlist::write_file(path, every_element_library()));
    auto ok = read_gds_file(path);
    // Removed before the assertions, because a failing ASSERT returns from the test and would
    // leave the temporary file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(ok->structures.size(), 2u);
}
