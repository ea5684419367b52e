// The machine's own growth for work that is linear by construction: making
// instance-like names ("t12_3~mzi~straight7") and a hash table of them, then
// looking a third of them up, at 80,000, 800,000 and 8,000,000 names. The
// cost per name grows once the table leaves the caches; bench_growth.py's
// wall-time growth of lvs and short detection is to be read against it.
//
//   bench_hash_growth
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_timing.hpp"

int main() {
    for (size_t n : {80'000ul, 800'000ul, 8'000'000ul}) {
        long found = 0;
        const int runs = static_cast<int>(std::max<size_t>(1, 8'000'000 / n));
        const double seconds = best_of(runs, [&] {
            std::vector<std::string> names;
            names.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                names.push_back("t" + std::to_string(i / 1280) + "_" + std::to_string(i / 160 % 8) + "~mzi~straight" +
                                std::to_string(i % 160));
            }
            std::unordered_map<std::string, size_t> table;
            for (size_t i = 0; i < n; ++i) table.emplace(names[i], i);
            for (size_t i = 0; i < n; i += 3) found += static_cast<long>(table.find(names[i * 7919 % n])->second);
        });
        std::printf("%9zu names  %8.4f s  %7.1f ns per name\n", n, seconds, seconds / static_cast<double>(n) * 1e9);
        if (found < 0) std::puts("");  // keeps the lookups
    }
}
