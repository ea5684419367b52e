// Disjoint sets over the indexes 0..n-1, with path halving and union by
// rank: the one structure every pass uses to join ports, chains, owners and
// polygons.
#pragma once

#include <cstdint>
#include <vector>

namespace zarvo::shorts {

struct UnionFind {
    std::vector<uint64_t> parent;  // parent[i] == i for a root
    std::vector<uint64_t> rank;    // only grows

    // n singletons.
    explicit UnionFind(uint64_t n);

    uint64_t size() const { return parent.size(); }

    // The root of i's set; halves the path on the way. i < size().
    uint64_t find(uint64_t i);

    // Joins the sets of a and b (`union` is a keyword). On equal ranks the
    // root of a stays the root.
    void unite(uint64_t a, uint64_t b);
};

}  // namespace zarvo::shorts
