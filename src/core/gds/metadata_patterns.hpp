// The regular expressions that pick kfactory metadata out of text.
#pragma once

#include <re2/re2.h>

namespace zarvo::gds {

struct MetadataPatterns {
    RE2 port_header;           // kfactory:ports:N')={
    RE2 name;                  // 'name'=>'...'
    RE2 trans;                 // 'trans'=>[trans:rR X,Y], or mA: mirrored about the axis at A
    RE2 port_type;             // 'port_type'=>'...'
    RE2 cross_section;         // 'cross_section'=>'...'
    RE2 pin_header;            // kfactory:pins:N')={
    RE2 pin_type;              // 'pin_type'=>'...'
    RE2 pin_ports;             // 'ports'=>(...)
    RE2 pin_port_index;        // #lN, or 'N' as kfactory 2.6 writes it
    RE2 cross_section_header;  // kfactory:cross_section:NAME')={
    RE2 width;                 // 'width'=>#lN, or #N as kfactory 2.6 writes it
    RE2 dcplx_trans;           // 'dcplx_trans'=>[dcplxtrans:rA *M X,Y], micrometres
    RE2 function_name;         // kfactory:function_name')='...'

    MetadataPatterns();
};

// The patterns, compiled on first use by exactly one thread (others wait for
// it) and shared read-only for the rest of the process; RE2 searches are
// safe from several threads at once.
const MetadataPatterns& metadata_patterns();

}  // namespace zarvo::gds
