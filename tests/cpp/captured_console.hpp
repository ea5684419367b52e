// A Console whose standard output and standard error are two temporary
// files, for tests of what the command line prints.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/console.hpp"

// Owns a per-test temporary directory holding the two files behind the console's descriptors. The
// destructor closes both descriptors and deletes the directory, which is why copying is deleted
// below.
struct CapturedConsole {
    std::filesystem::path dir;
    zarvo::cli::Console console;

    CapturedConsole() {
        // The process id and the running test's name keep tests apart, so this object must be
        // built while a gtest test is running.
        dir = std::filesystem::temp_directory_path() /
              ("zarvo_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears files left by an earlier run with the same process id and test
        // name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        console.out_fd = ::open((dir / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        console.err_fd = ::open((dir / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    ~CapturedConsole() {
        ::close(console.out_fd);
        ::close(console.err_fd);
        std::filesystem::remove_all(dir);
    }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    // Reads the whole file back in binary mode, so the test sees exactly the bytes written through
    // the descriptors.
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string out() const { return slurp(dir / "stdout"); }
    std::string err() const { return slurp(dir / "stderr"); }
};
