#include "netlist/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

namespace zarvo::netlist {

namespace {

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// The first number in a file of /proc or /sys, or nothing ("max" and absent
// files included).
uint64_t number_in(const char* path) {
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v)) return kUnlimited;
    return static_cast<uint64_t>(v);
}

// What the machine can give without swapping: the kernel's estimate of free
// and reclaimable memory, else all of it.
uint64_t machine_memory() {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kilobytes) == 1)
            return static_cast<uint64_t>(kilobytes) * 1024;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kUnlimited;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

// The limit of the process's control group (v2, else v1). What the group
// uses is not taken off: much of it is reclaimable cache.
uint64_t group_limit() {
    return std::min(number_in("/sys/fs/cgroup/memory.max"), number_in("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
}

uint64_t address_space_left() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    const uint64_t mapped_pages = number_in("/proc/self/statm");
    const long page = ::sysconf(_SC_PAGESIZE);
    const uint64_t mapped =
        mapped_pages == kUnlimited || page <= 0 ? 0 : mapped_pages * static_cast<uint64_t>(page);
    const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
    return cap > mapped ? cap - mapped : 0;
}

}  // namespace

uint64_t memory_budget() { return std::min({machine_memory(), group_limit(), address_space_left()}); }

std::string byte_size_text(uint64_t bytes) {
    // In integers: the text does not follow the locale.
    if (bytes >= 1'000'000'000) {
        const uint64_t tenths = bytes / 100'000'000 + (bytes % 100'000'000 >= 50'000'000);
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
    }
    return std::to_string(bytes / 1'000'000 + (bytes % 1'000'000 >= 500'000)) + " MB";
}

}  // namespace zarvo::netlist
