#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "netlist/core_error.hpp"
#include "netlist/file_io.hpp"
#include "netlist/interrupt.hpp"

using namespace zarvo::netlist;

TEST(CoreError, DisplayTextsCarryTheirPrefix) {
    struct Case {
        CoreError error;
        const char* text;
    };
    const Case cases[] = {
        {gds_error("bad header"), "GDS file error: bad header"},
        {metadata_parse_error("x"), "Failed to parse metadata: x"},
        {cell_not_found("No cells found in GDS"), "Cell not found: No cells found in GDS"},
        {serialization_error("oops"), "Serialization error: oops"},
        {parse_error("line 1"), "Parse error: line 1"},
        {interrupted_error(), "Interrupted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(c.error.cause(), nullptr);
    }
}

TEST(CoreError, IoErrorKeepsItsCause) {
    auto r = read_file("/nonexistent/zarvo/file.gds");
    ASSERT_FALSE(r.has_value());
    const CoreError& e = r.error();
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->code.value(), ENOENT);
    EXPECT_EQ(e.to_string(), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(e.debug_string().rfind("IoError(", 0), 0u);
    EXPECT_EQ(gds_error("a\"b").debug_string(), "GdsError(\"a\\\"b\")");
}

TEST(FileIo, WriteThenReadRoundTrips) {
    auto dir = std::filesystem::temp_directory_path() / "zarvo_file_io_test";
    std::filesystem::create_directories(dir);
    auto path = dir / "out.txt";
    ASSERT_TRUE(write_file(path, "hello\n").has_value());
    auto back = read_file(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "hello\n");
    // A directory cannot be read as a file, nor written to.
    EXPECT_FALSE(read_file(dir).has_value());
    EXPECT_FALSE(write_file(dir / "missing" / "x.txt", "x").has_value());
    std::filesystem::remove_all(dir);
}

TEST(FileIo, WritesNothingThroughPlantedLinks) {
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("zarvo_file_io_links_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto victim = dir / "victim.txt";
    std::ofstream(victim) << "precious\n";
    auto target = dir / "out.yml";
    // Links at the names a predictable temporary file would take.
    for (const std::string& suffix : {".zarvo-tmp-" + std::to_string(::getpid()), std::string(".tmp"), std::string("~")}) {
        fs::path planted = target;
        planted += suffix;
        fs::create_symlink(victim, planted);
    }
    ASSERT_TRUE(write_file(target, "netlist\n").has_value());
    EXPECT_EQ(*read_file(target), "netlist\n");
    EXPECT_EQ(*read_file(victim), "precious\n");
    EXPECT_FALSE(fs::is_symlink(target));

    // A link at the target itself is replaced, not written through.
    auto link = dir / "link.yml";
    fs::create_symlink(victim, link);
    ASSERT_TRUE(write_file(link, "report\n").has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(*read_file(link), "report\n");
    EXPECT_EQ(*read_file(victim), "precious\n");

    // A failed rename (a non-empty directory in the way) leaves no temporary file.
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_FALSE(write_file(dir / "taken", "x").has_value());
    size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        temporaries += entry.path().filename().string().find(".zarvo-tmp-") != std::string::npos &&
                       !fs::is_symlink(entry.path());
    EXPECT_EQ(temporaries, 0u);
    fs::remove_all(dir);
}

// What lies at the target decides how it is written: replaced by a new file
// (a regular file keeping its access, a link wherever it leads) or, for a
// FIFO named directly and the process's own output, written in place.
TEST(FileIo, TargetsOfEveryKind) {
    namespace fs = std::filesystem;
    auto dir = fs::temp_directory_path() / ("zarvo_file_io_kinds_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const bool root = ::geteuid() == 0;
    // The read end of a FIFO, opened first so that a wrong write through it
    // lands there instead of blocking.
    auto fifo_reader = [&](const fs::path& fifo) {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    };
    auto drain = [](int fd) {
        std::string got;
        char buf[256];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    };
    struct Case {
        const char* name;
        std::function<int(const fs::path&)> plant;  // makes the target; a descriptor to read back, or -1
        bool stays_special;                          // still a FIFO or link after the write
        std::string through;                         // what the planted thing receives
        mode_t mode;                                 // of the new regular file, when replaced
    };
    const Case cases[] = {
        {"link to a FIFO",
         [&](const fs::path& t) {
             int fd = fifo_reader(dir / "fifo_a");
             fs::create_symlink(dir / "fifo_a", t);
             return fd;
         },
         false, "", 0644},
        {"dangling link", [&](const fs::path& t) { fs::create_symlink(dir / "nothing", t); return -1; }, false, "",
         0644},
        {"link to a device", [&](const fs::path& t) { fs::create_symlink("/dev/null", t); return -1; }, false, "", 0644},
        {"FIFO named directly", [&](const fs::path& t) { return fifo_reader(t); }, true, "text\n", 0},
        {"private file",
         [&](const fs::path& t) {
             std::ofstream(t) << "old\n";
             fs::permissions(t, fs::perms::owner_read | fs::perms::owner_write);
             return -1;
         },
         false, "", 0600},
        {"read-only shared file",
         [&](const fs::path& t) {
             std::ofstream(t) << "old\n";
             ::chmod(t.c_str(), 0444);
             return -1;
         },
         false, "", 0444},
    };
    ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / (std::string(c.name) + ".yml");
        const int reader = c.plant(target);
        ASSERT_TRUE(write_file(target, "text\n").has_value());
        if (reader >= 0) {
            EXPECT_EQ(drain(reader), c.through);
            ::close(reader);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        if (c.stays_special) {
            EXPECT_FALSE(S_ISREG(st.st_mode));
            continue;
        }
        ASSERT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(*read_file(target), "text\n");
    }

    // Another user's file keeps its owner where the caller may give it one
    // (root), and its mode; set-id bits are not carried over.
    if (root) {
        const fs::path theirs = dir / "theirs.yml";
        std::ofstream(theirs) << "old\n";
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), 04640), 0);
        ASSERT_TRUE(write_file(theirs, "text\n").has_value());
        struct stat st {};
        ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    // The process's own descriptors, named through links: written through,
    // whatever they are; one not open for writing is an error, never replaced.
    {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const fs::path write_end = "/dev/fd/" + std::to_string(pipe_fds[1]);  // as a shell's >(...) gives it
        EXPECT_TRUE(write_file(write_end, "substituted\n").has_value());
        ::close(pipe_fds[1]);
        EXPECT_EQ(drain(pipe_fds[0]), "substituted\n");
        auto read_only = write_file("/dev/fd/" + std::to_string(pipe_fds[0]), "x");
        ASSERT_FALSE(read_only.has_value());
        EXPECT_EQ(read_only.error().cause()->code.value(), EBADF);
        ::close(pipe_fds[0]);
    }
    for (const fs::path& name : {fs::path("/dev/stdout"), dir / "to_stdout"}) {
        SCOPED_TRACE(name.string());
        if (name != "/dev/stdout") fs::create_symlink("/dev/stdout", name);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        const bool ok = write_file(name, "to the stream\n").has_value();
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(pipe_fds[1]);
        EXPECT_TRUE(ok);
        EXPECT_EQ(drain(pipe_fds[0]), "to the stream\n");
        ::close(pipe_fds[0]);
        EXPECT_TRUE(fs::is_symlink(name));
    }
    fs::remove_all(dir);
}
