// GDS layers as short detection and its callers name them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

namespace zarvo::shorts {

struct LayerSpec {
    int32_t layer = 0;
    int32_t datatype = 0;

    bool operator==(const LayerSpec&) const = default;
};

// Both numbers in one key, for hashing and lookups.
inline uint64_t layer_key(const LayerSpec& l) {
    return uint64_t{static_cast<uint32_t>(l.layer)} << 32 | static_cast<uint32_t>(l.datatype);
}

// Two layers whose shapes count as touching across layers.
struct LayerPair {
    LayerSpec first;
    LayerSpec second;

    bool operator==(const LayerPair&) const = default;
};

// Every short layer and both sides of every pair, each once, in the order
// they are first named.
inline std::vector<LayerSpec> layer_set(std::span<const LayerSpec> short_layers, std::span<const LayerPair> pairs) {
    std::vector<LayerSpec> layers;
    std::unordered_set<uint64_t> named;
    auto use = [&](const LayerSpec& l) {
        if (named.insert(layer_key(l)).second) layers.push_back(l);
    };
    for (const LayerSpec& l : short_layers) use(l);
    for (const LayerPair& p : pairs) {
        use(p.first);
        use(p.second);
    }
    return layers;
}

}  // namespace zarvo::shorts
