#include "core/gds/metadata_patterns.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zarvo::gds {

namespace {

RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    return o;
}

void require(const RE2& re, const char* message) {
    if (re.ok()) return;
    // The patterns are fixed text; a failure here is a defect in this file.
    std::fprintf(stderr, "%s: %s\n", message, re.error().c_str());
    std::abort();
}

// 'dcplx_trans'=>[dcplxtrans:rA *M X,Y]; groups: 1 "r" or "m", 2 the angle,
// 3 x, 4 y. A mirrored placement is written "m" and the angle of its mirror
// axis; the magnification is optional and not used.
std::string dcplx_trans_pattern() {
    // A decimal number as KLayout prints a double ("%.12g": "10", "-2.5", "1e-05").
    const std::string number = R"(-?\p{Nd}+(?:\.\p{Nd}+)?(?:[eE][-+]?\p{Nd}+)?)";
    return R"('dcplx_trans'=>\[dcplxtrans:([rm])()" + number + R"()(?: \*)" + number + R"()? ()" + number + "),(" +
           number + R"()\])";
}

}  // namespace

// "\d" is written as \p{Nd}: RE2's \d is ASCII-only, and the metadata's digit
// classes take any Unicode decimal digit (which then fails integer conversion).
MetadataPatterns::MetadataPatterns()
    : port_header(R"(kfactory:ports:(\p{Nd}+)'\)=\{)", options()),
      name(R"('name'=>'([^']+)')", options()),
      trans(R"('trans'=>\[trans:([rm])(\p{Nd}+) (-?\p{Nd}+),(-?\p{Nd}+)\])", options()),
      port_type(R"('port_type'=>'([^']+)')", options()),
      cross_section(R"('cross_section'=>'([^']+)')", options()),
      pin_header(R"(kfactory:pins:(\p{Nd}+)'\)=\{)", options()),
      pin_type(R"('pin_type'=>'([^']+)')", options()),
      pin_ports(R"('ports'=>\(([^)]+)\))", options()),
      pin_port_index(R"(#l(\p{Nd}+)|'(\p{Nd}+)')", options()),
      cross_section_header(R"(kfactory:cross_section:([^']+)'\)=\{)", options()),
      width(R"('width'=>#l?(\p{Nd}+))", options()),
      dcplx_trans(dcplx_trans_pattern(), options()),
      function_name(R"(kfactory:function_name'\)='([^']+)')", options()) {
    require(port_header, "Invalid port header regex");
    require(name, "Invalid name regex");
    require(trans, "Invalid trans regex");
    require(port_type, "Invalid port_type regex");
    require(cross_section, "Invalid cross_section regex");
    require(pin_header, "Invalid pin header regex");
    require(pin_type, "Invalid pin_type regex");
    require(pin_ports, "Invalid pin ports regex");
    require(pin_port_index, "Invalid pin port index regex");
    require(cross_section_header, "Invalid cross_section header regex");
    require(width, "Invalid width regex");
    require(dcplx_trans, "Invalid dcplx_trans regex");
    require(function_name, "Invalid function_name regex");
}

const MetadataPatterns& metadata_patterns() {
    static const MetadataPatterns patterns;
    return patterns;
}

}  // namespace zarvo::gds
