#include <gtest/gtest.h>

#include "core/shorts/union_find.hpp"

using zarvo::shorts::UnionFind;

TEST(UnionFind, UnionByRankKeepsTheFirstRootOnTies) {
    UnionFind u(3);
    EXPECT_EQ(u.find(2), 2u);
    u.unite(0, 1);
    EXPECT_EQ(u.parent[1], 0u);
    EXPECT_EQ(u.rank[0], 1u);
    // The lower rank goes under the higher, whichever comes first.
    u.unite(2, 0);
    EXPECT_EQ(u.parent[2], 0u);
    EXPECT_EQ(u.rank[0], 1u);
    u.unite(1, 2);  // already one set
    EXPECT_EQ(u.rank[0], 1u);
}

TEST(UnionFind, LongChainsHalveTheirPaths) {
    // A chain built by hand: every find shortens it.
    UnionFind u(6);
    for (uint64_t i = 1; i < 6; ++i) u.parent[i] = i - 1;
    EXPECT_EQ(u.find(5), 0u);
    EXPECT_EQ(u.parent[5], 3u);
    EXPECT_EQ(u.parent[3], 1u);
    EXPECT_EQ(u.find(5), 0u);
    EXPECT_EQ(u.parent[5], 1u);
    // Sets join transitively.
    UnionFind w(5);
    w.unite(0, 1);
    w.unite(3, 4);
    EXPECT_NE(w.find(1), w.find(4));
    w.unite(1, 4);
    EXPECT_EQ(w.find(0), w.find(3));
    EXPECT_NE(w.find(2), w.find(0));
}
