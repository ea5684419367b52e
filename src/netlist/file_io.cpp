#include "netlist/file_io.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netlist/interrupt.hpp"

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
        if (auto stop = interruption()) return std::unexpected(std::move(*stop));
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
Result<std::pair<Fd, std::filesystem::path>> create_temporary(const std::filesystem::path& target, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path tmp = temporary_name(target);
        Fd f;
        do {
            f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd >= 0) return std::pair{std::move(f), std::move(tmp)};
        if (errno != EEXIST) return std::unexpected(io_error_from_errno(errno));
    }
    return std::unexpected(io_error_from_errno(EEXIST));
}

// Gives the new file the owner, group and permissions of the one it
// replaces, as far as the caller may. A group that cannot be kept takes its
// permissions along, so that no one is let in who was not before; set-id
// bits are never carried over to what is now a text of ours.
void keep_access(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & 0777;
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(0070);
    }
    ::fchmod(fd, mode);
}

// Writes the text to a new file and renames it over `path`; `old`, the
// regular file found there, lends the new one its access.
Result<void> replace_file(const std::filesystem::path& path, std::string_view text, const struct stat* old) {
    // Readable by the caller alone until it has the old file's access.
    auto created = create_temporary(path, old ? 0600 : 0666);
    if (!created) return std::unexpected(std::move(created.error()));
    auto& [f, tmp] = *created;
    if (old) keep_access(f.fd, *old);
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
    // Stopped while writing: the target is left as it was.
    if (interrupted()) {
        ::unlink(tmp.c_str());
        return std::unexpected(interrupted_error());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(io_error_from_errno(err));
    }
    return {};
}

// Whether `path` names, through links, one of this process's own open
// descriptors (/dev/stdout, /dev/fd/3 of a shell's process substitution,
// /proc/self/fd/2), and which: nothing when it does not, the descriptor, or
// an error when it is not open for writing. Only names are followed: a
// planted link may lead to a FIFO or a device, whose opening alone would
// block or act.
std::optional<Result<int>> own_descriptor(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path descriptors = "/proc/" + std::to_string(::getpid()) + "/fd";
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        const fs::path parent = at.has_parent_path() ? at.parent_path() : fs::path(".");
        fs::path dir = fs::canonical(parent, ec);
        if (ec) dir = parent.lexically_normal();  // no /proc: the names still tell
        if (dir == descriptors || dir == "/proc/self/fd" || dir == "/dev/fd") {
            const std::string name = at.filename().native();
            int fd = -1;
            auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), fd);
            if (err != std::errc() || end != name.data() + name.size() || fd < 0) return std::nullopt;
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return std::unexpected(io_error_from_errno(EBADF));
            return fd;
        }
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) return std::nullopt;
        at = target.is_absolute() ? target : dir / target;
    }
    return std::nullopt;
}

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return replace_file(path, text, nullptr);
    if (S_ISREG(st.st_mode)) return replace_file(path, text, &st);
    if (S_ISLNK(st.st_mode)) {
        // A link is replaced, never written through, wherever it leads: only
        // the process's own descriptors, where the caller sent the text on
        // purpose, are written in place.
        if (auto own = own_descriptor(path)) {
            if (!*own) return std::unexpected(std::move(own->error()));
            return write_all(**own, text);
        }
        return replace_file(path, text, nullptr);
    }
    if (!S_ISDIR(st.st_mode)) {
        // The path itself names a device or a FIFO (/dev/null, a pipe the
        // user made): a rename cannot replace it, so it is written in place.
        // What the descriptor turns out to be decides: a link or regular
        // file swapped in after the lstat is replaced instead.
        Fd f;
        do {
            f.fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        } while (f.fd < 0 && errno == EINTR);
        if (f.fd < 0 && errno != ELOOP) return std::unexpected(io_error_from_errno(errno));
        if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && !S_ISREG(st.st_mode)) return write_all(f.fd, text);
        return replace_file(path, text, nullptr);
    }
    return replace_file(path, text, nullptr);
}

}  // namespace zarvo::netlist
