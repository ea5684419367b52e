// A GDSII library as read from a stream file: its structures in file order,
// each with its elements in stored order. Kept whole by a loaded layout so
// that later stages (short detection) can read the drawn shapes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zarvo::gds {

struct GdsPoint {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const GdsPoint&) const = default;
};

// One PROPATTR/PROPVALUE pair of an element.
struct GdsProperty {
    int16_t attribute = 0;
    std::string value;

    bool operator==(const GdsProperty&) const = default;
};

// STRANS with its optional MAG and ANGLE records.
struct GdsStrans {
    bool reflection = false;               // about the x axis, before rotation
    bool absolute_magnification = false;
    bool absolute_angle = false;
    std::optional<double> magnification;
    std::optional<double> angle;           // degrees, counter-clockwise

    bool operator==(const GdsStrans&) const = default;
};

struct GdsBoundary {
    uint16_t layer = 0;  // 0 to 65535, as GDS tools show layer numbers
    uint16_t datatype = 0;
    std::vector<GdsPoint> xy;              // as stored: the closing point repeats the first
    std::vector<GdsProperty> properties;

    bool operator==(const GdsBoundary&) const = default;
};

struct GdsPath {
    uint16_t layer = 0;
    uint16_t datatype = 0;
    std::optional<int16_t> pathtype;
    std::optional<int32_t> width;
    std::optional<int32_t> begin_extension;
    std::optional<int32_t> end_extension;
    std::vector<GdsPoint> xy;
    std::vector<GdsProperty> properties;

    bool operator==(const GdsPath&) const = default;
};

// Structure reference.
struct GdsSref {
    std::string sname;
    std::optional<GdsStrans> strans;
    GdsPoint xy;
    std::vector<GdsProperty> properties;

    bool operator==(const GdsSref&) const = default;
};

// Array reference: origin, column-displacement point, row-displacement point.
struct GdsAref {
    std::string sname;
    std::optional<GdsStrans> strans;
    int16_t columns = 0;
    int16_t rows = 0;
    std::array<GdsPoint, 3> xy{};
    std::vector<GdsProperty> properties;

    bool operator==(const GdsAref&) const = default;
};

struct GdsText {
    uint16_t layer = 0;
    uint16_t texttype = 0;
    std::optional<uint16_t> presentation;
    std::optional<int16_t> pathtype;
    std::optional<int32_t> width;
    std::optional<GdsStrans> strans;
    GdsPoint xy;
    std::string string;
    std::vector<GdsProperty> properties;

    bool operator==(const GdsText&) const = default;
};

struct GdsNode {
    uint16_t layer = 0;
    uint16_t nodetype = 0;
    std::vector<GdsPoint> xy;
    std::vector<GdsProperty> properties;

    bool operator==(const GdsNode&) const = default;
};

struct GdsBox {
    uint16_t layer = 0;
    uint16_t boxtype = 0;
    std::vector<GdsPoint> xy;
    std::vector<GdsProperty> properties;

    bool operator==(const GdsBox&) const = default;
};

using GdsElement = std::variant<GdsBoundary, GdsPath, GdsSref, GdsAref, GdsText, GdsNode, GdsBox>;

struct GdsStructure {
    std::string name;                      // STRNAME
    std::vector<GdsElement> elements;      // stored order

    bool operator==(const GdsStructure&) const = default;
};

struct GdsLibrary {
    int16_t version = 0;                   // HEADER
    std::string name;                      // LIBNAME
    double user_units_per_db_unit = 0.0;   // first UNITS value
    double meters_per_db_unit = 0.0;       // second UNITS value
    std::vector<GdsStructure> structures;  // file order

    bool operator==(const GdsLibrary&) const = default;
};

}  // namespace zarvo::gds
