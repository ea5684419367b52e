// Layout extraction of generated layouts with 10,000, 100,000 and 1,000,000
// placed instances: load (read, parse, cells, metadata) and extraction
// (placement, grid, matching) timed apart, with each size's peak resident
// memory measured in a child process of its own.
//
//   bench_extract                all three sizes
//   bench_extract N [N...]       the given instance counts
//   bench_extract FILE.gds ...   layouts written elsewhere (bench/gen_gf_layouts.py)
//
// Each layout is rows of 1,000 chained two-port waveguides, every other one
// turned 180 degrees, with the chain's two ends exported as top-cell ports.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/cpp/gds_builder.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/gds/gds_layout.hpp"
#include "netlist/file_io.hpp"

namespace {

constexpr int64_t kLength = 10000;  // database units (10 um at 1 nm)
constexpr size_t kRow = 1000;

std::string generate(size_t n) {
    gdsb::Writer w;
    w.bytes.reserve(n * 48 + 4096);
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("straight_L10_N2_CSxs_sc",
                  {gdsb::cross_section_entry("xs_sc", 500), gdsb::port_entry(0, "o1", 180, 0, 0, "xs_sc"),
                   gdsb::port_entry(1, "o2", 0, kLength, 0, "xs_sc")});
    const size_t rows = (n + kRow - 1) / kRow;
    w.context_ref("chip", {gdsb::port_entry(0, "in", 180, 0, 0),
                           gdsb::port_entry(1, "out", 0, static_cast<int64_t>(n <= kRow ? n : kRow) * kLength,
                                            static_cast<int64_t>(rows - 1) * 5000)});
    w.endstr();
    w.bgnstr("straight_L10_N2_CSxs_sc");
    w.boundary(1, 0, {{0, -250}, {kLength, -250}, {kLength, 250}, {0, 250}, {0, -250}});
    w.endstr();
    w.bgnstr("chip");
    gdsb::Placement turned;
    turned.angle = 180.0;
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<int64_t>(i % kRow) * kLength;
        const auto y = static_cast<int64_t>(i / kRow) * 5000;
        if (i % 2 == 0)
            w.sref("straight_L10_N2_CSxs_sc", x, y);
        else
            w.sref("straight_L10_N2_CSxs_sc", x + kLength, y, turned);
    }
    w.endstr();
    w.endlib();
    return std::move(w.bytes);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs in the child: prints one result line, returns the exit status. With
// `check`, the generated layout's net count is verified.
int measure(const std::filesystem::path& path, size_t n, int runs, bool check) {
    double best_load = 1e300, best_extract = 1e300;
    size_t nets = 0, open = 0, ports = 0, instances = 0;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        auto layout = zarvo::gds::load_gds_layout(path);
        double load = seconds_since(t0);
        if (!layout) {
            std::fprintf(stderr, "load failed: %s\n", layout.error().to_string().c_str());
            return 1;
        }
        auto t1 = std::chrono::steady_clock::now();
        auto x = zarvo::extract::extract_loaded_layout(std::move(*layout), 1, {});
        double extract = seconds_since(t1);
        if (!x) {
            std::fprintf(stderr, "extract failed: %s\n", x.error().to_string().c_str());
            return 1;
        }
        best_load = std::min(best_load, load);
        best_extract = std::min(best_extract, extract);
        nets = x->netlist.nets.size();
        instances = x->netlist.instances.size();
        open = x->open_ports.size();
        ports = x->netlist.ports.size();
    }
    const size_t rows = (n + kRow - 1) / kRow;
    if (check && nets != n - rows) {
        std::fprintf(stderr, "expected %zu nets, got %zu\n", n - rows, nets);
        return 1;
    }
    if (n == 0) n = instances;
    const double total = best_load + best_extract;
    std::printf("%10zu  %9.3f  %9.3f  %9.3f  %8.0f  %8zu  %6zu  %5zu", n, best_load, best_extract, total,
                total / static_cast<double>(n) * 1e9, nets, open, ports);
    std::fflush(stdout);
    return 0;
}

// Measures one layout file in a child process and prints its peak memory.
bool run_child(const std::filesystem::path& path, size_t n, bool check) {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) std::_Exit(measure(path, n, n >= 1000000 ? 1 : 3, check));
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // ru_maxrss is in KiB on Linux.
    std::printf("  %9.1f   (file %.1f MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024.0,
                static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".gds") == 0)
            files.emplace_back(arg);
        else
            sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty() && files.empty()) sizes = {10000, 100000, 1000000};

    std::printf("%10s  %9s  %9s  %9s  %8s  %8s  %6s  %5s  %9s\n", "instances", "load s", "extract s", "total s",
                "ns/inst", "nets", "open", "ports", "peak MiB");
    for (size_t n : sizes) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("zarvo_bench_extract_" + std::to_string(n) + "_" + std::to_string(::getpid()) + ".gds");
        {
            std::string bytes = generate(n);
            if (auto w = zarvo::netlist::write_file(path, bytes); !w) {
                std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), w.error().to_string().c_str());
                return 1;
            }
        }
        bool ok = run_child(path, n, true);
        std::filesystem::remove(path);
        if (!ok) {
            std::fprintf(stderr, "run of %zu instances failed\n", n);
            return 1;
        }
    }
    for (const auto& path : files) {
        if (!run_child(path, 0, false)) {
            std::fprintf(stderr, "run of %s failed\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
