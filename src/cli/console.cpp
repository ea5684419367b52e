/*
 * Writes text to raw descriptors in a loop until every byte is out, and ends the process with
 * _exit after flushing C stdio.
 */
#include "cli/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zarvo::cli {

std::expected<void, StreamError> write_stream(int fd, std::string_view text, const char* name) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text; the loop resumes just past what was written.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before the message is built, since building it can change errno.
            int err = errno;
            return std::unexpected(StreamError{std::string("failed to write to ") + name + ": " +
                                               std::strerror(err)});
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

void end_process(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace zarvo::cli
