// Our GDSII stream reader. It checks every record header and length against
// the bytes it has, so a truncated, garbled or foreign file gives a GdsError
// naming what was wrong and the byte offset of the offending record.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/gds/gds_library.hpp"
#include "netlist/core_error.hpp"

namespace zarvo::gds {

// Reads a whole library from the bytes of a stream file. Records after
// ENDLIB (tape padding) are not read.
netlist::Result<GdsLibrary> read_gds(std::string_view bytes);

// Reads the file whole, then parses it. A file that cannot be read gives a
// GdsError too, naming the path and the system's reason.
netlist::Result<GdsLibrary> read_gds_file(const std::filesystem::path& path);

}  // namespace zarvo::gds
