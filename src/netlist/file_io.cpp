#include "netlist/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::netlist {

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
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

// A name beside the target that nobody can guess or plant beforehand.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string suffix = ".zarvo-tmp-";
    for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    std::filesystem::path tmp = target;
    tmp += suffix;
    return tmp;
}

// Creates a new temporary file beside the target. O_EXCL makes the open fail
// on anything already there (a file, a planted link, dangling or not) instead
// of writing through it; a fresh name is tried then.
Result<std::pair<Fd, std::filesystem::path>> create_temporary(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path tmp = temporary_name(target);
        Fd f;
        do {
            f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd >= 0) return std::pair{std::move(f), std::move(tmp)};
        if (errno != EEXIST) return std::unexpected(io_error_from_errno(errno));
    }
    return std::unexpected(io_error_from_errno(EEXIST));
}

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
    // Devices and pipes (/dev/stdout, a FIFO) cannot be replaced by a rename:
    // they are written in place. What the descriptor turns out to be decides,
    // so a regular file swapped in after the stat is still replaced whole.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        Fd f;
        do {
            f.fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd < 0) return std::unexpected(io_error_from_errno(errno));
        if (::fstat(f.fd, &st) == 0 && !S_ISREG(st.st_mode)) return write_all(f.fd, text);
    }
    auto created = create_temporary(path);
    if (!created) return std::unexpected(std::move(created.error()));
    auto& [f, tmp] = *created;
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
