#include "netlist/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::netlist {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    Fd f;
    do {
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return std::unexpected(io_error_from_errno(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(io_error_from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(io_error_from_errno(EISDIR));
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error_from_errno(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

namespace {

Result<void> write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error_from_errno(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
    // Devices and pipes (/dev/stdout, a FIFO) cannot be replaced by a rename.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        Fd f;
        do {
            f.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd < 0) return std::unexpected(io_error_from_errno(errno));
        return write_all(f.fd, text);
    }
    std::filesystem::path tmp = path;
    tmp += ".zarvo-tmp-" + std::to_string(::getpid());
    Fd f;
    do {
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return std::unexpected(io_error_from_errno(errno));
    if (auto w = write_all(f.fd, text); !w) {
        ::unlink(tmp.c_str());
        return w;
    }
    int rc = ::close(f.fd);
    f.fd = -1;
    if (rc != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(io_error_from_errno(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(io_error_from_errno(err));
    }
    return {};
}

}  // namespace zarvo::netlist
