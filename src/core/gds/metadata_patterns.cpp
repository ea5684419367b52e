#include "core/gds/metadata_patterns.hpp"

#include <cstdio>
#include <cstdlib>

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

}  // namespace

// "\d" is written as \p{Nd}: RE2's \d is ASCII-only, and the metadata's digit
// classes take any Unicode decimal digit (which then fails integer conversion).
MetadataPatterns::MetadataPatterns()
    : port_header(R"(kfactory:ports:(\p{Nd}+)'\)=\{)", options()),
      name(R"('name'=>'([^']+)')", options()),
      trans(R"('trans'=>\[trans:r(\p{Nd}+) (-?\p{Nd}+),(-?\p{Nd}+)\])", options()),
      port_type(R"('port_type'=>'([^']+)')", options()),
      cross_section(R"('cross_section'=>'([^']+)')", options()),
      pin_header(R"(kfactory:pins:(\p{Nd}+)'\)=\{)", options()),
      pin_type(R"('pin_type'=>'([^']+)')", options()),
      pin_ports(R"('ports'=>\(([^)]+)\))", options()),
      pin_port_index(R"(#l(\p{Nd}+))", options()),
      cross_section_header(R"(kfactory:cross_section:([^']+)'\)=\{)", options()),
      width(R"('width'=>#l(\p{Nd}+))", options()) {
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
}

const MetadataPatterns& metadata_patterns() {
    static const MetadataPatterns patterns;
    return patterns;
}

}  // namespace zarvo::gds
