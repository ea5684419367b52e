/*
 * Disjoint-set operations: find climbs parent links to a root while shortening them, and unite
 * links two roots by rank.
 */
#include "core/shorts/union_find.hpp"

#include <numeric>

namespace zarvo::shorts {

UnionFind::UnionFind(uint64_t n) : parent(n), rank(n, 0) { std::iota(parent.begin(), parent.end(), uint64_t{0}); }

uint64_t UnionFind::find(uint64_t i) {
    while (parent[i] != i) {
        // Pointing i at its grandparent before stepping halves the path that later finds must
        // walk.
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void UnionFind::unite(uint64_t a, uint64_t b) {
    uint64_t ra = find(a);
    uint64_t rb = find(b);
    if (ra == rb) return;
    if (rank[ra] == rank[rb]) {
        parent[rb] = ra;
        ++rank[ra];
    } else if (rank[ra] > rank[rb]) {
        parent[rb] = ra;
    } else {
        parent[ra] = rb;
    }
}

}  // namespace zarvo::shorts
