// The process's own standard streams (the descriptors, not Python's
// sys.stdout and sys.stderr) and the immediate end of the process.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarvo::cli {

// A standard stream that could not be written (a full disk, a closed
// descriptor): the command stops there with "Error: ..." and status 1.
struct StreamError {
    std::string message;
};

struct Console {
    int out_fd = 1;
    int err_fd = 2;
};

// Writes all of `text` unbuffered, so nothing is held back when the process
// ends without its normal shutdown.
// `name` says which stream it is in the failure text.
std::expected<void, StreamError> write_stream(int fd, std::string_view text, const char* name);

inline std::expected<void, StreamError> write_out(const Console& console, std::string_view text) {
    return write_stream(console.out_fd, text, "standard output");
}
inline std::expected<void, StreamError> write_err(const Console& console, std::string_view text) {
    return write_stream(console.err_fd, text, "standard error");
}

// Ends the process at once with `status`: no exit handlers, no flushing of
// Python's streams. Our own output is written unbuffered and so already out;
// C stdio is flushed in case a library wrote through it.
[[noreturn]] void end_process(int status);

}  // namespace zarvo::cli
