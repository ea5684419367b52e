// GDS layers as short detection and its callers name them.
#pragma once

#include <cstdint>

namespace zarvo::shorts {

struct LayerSpec {
    int32_t layer = 0;
    int32_t datatype = 0;

    bool operator==(const LayerSpec&) const = default;
};

// Two layers whose shapes count as touching across layers.
struct LayerPair {
    LayerSpec first;
    LayerSpec second;

    bool operator==(const LayerPair&) const = default;
};

}  // namespace zarvo::shorts
