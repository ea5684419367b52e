// Whole-file reading and writing shared by every loader and writer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "netlist/core_error.hpp"

namespace zarvo::netlist {

// Reads the whole file; an IoError carries the system's text for the failure.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes the text to a new temporary file beside the target (created
// exclusively under an unpredictable name, so nothing planted there is
// written through) and renames it into place, so a failure never leaves a
// partial file behind. A regular file replaced so keeps its permissions and,
// where the caller may, its owner and group. A link at the target is
// replaced, wherever it leads, unless it names one of the process's own
// descriptors (/dev/stdout, /dev/fd/N), which is written through. Only a
// device or FIFO named by the path itself is written in place. A call
// interrupted by the time the text is written renames nothing: Interrupted.
Result<void> write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zarvo::netlist
