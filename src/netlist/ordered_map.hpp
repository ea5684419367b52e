// Insertion-ordered map used for every netlist map: iteration follows first
// insertion, and re-inserting a key replaces its value in place
// (use insert_or_assign for that rule).
//
// The entries live in a vector rather than tsl's default deque: a deque
// allocates a block of its own even when empty, and netlists hold millions
// of small maps (instance settings, placements). As with any vector,
// inserting may move the entries: hold positions, not references, across
// inserts.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

namespace zarvo::netlist {

template <class K, class V, class Hash = std::hash<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash, std::equal_to<K>, std::allocator<std::pair<K, V>>,
                                    std::vector<std::pair<K, V>>>;

namespace detail {

// What a map's serialization gives of its index: the sizes, then a
// position and a hash for each bucket. Its entries are not kept.
template <class Source>
struct IndexCopy {
    uint64_t header[3] = {};  // protocol version, entries, buckets
    unsigned headers = 0;
    float max_load = 0.0f;
    std::vector<uint32_t> buckets;
    void operator()(const uint64_t& v) {
        if (headers < 3) header[headers++] = v;
        else buckets.push_back(static_cast<uint32_t>(v));
    }
    void operator()(const float& v) { max_load = v; }
    void operator()(const typename Source::value_type&) {}
};

// Gives back an IndexCopy's index, with `entries` for the entries.
template <class Source, class Entry>
struct IndexFill {
    IndexCopy<Source>& copy;
    std::vector<Entry>& entries;
    size_t header = 0, bucket = 0, entry = 0;
    template <class T>
    T operator()() {
        if constexpr (std::is_same_v<T, uint64_t>) return header < 3 ? copy.header[header++] : copy.buckets[bucket++];
        else if constexpr (std::is_same_v<T, float>) return copy.max_load;
        else return std::move(entries[entry++]);
    }
};

}  // namespace detail

// A map of `entries` whose keys are those of `keys`, in the same order: the
// index of `keys` is copied through the maps' serialization instead of every
// key being hashed again. Both maps hash their keys alike, and the index
// holds only positions and hashes, so it fits.
template <class Target, class Source>
Target with_index_of(const Source& keys, std::vector<typename Target::value_type>& entries) {
    static_assert(std::is_same_v<typename Source::key_type, typename Target::key_type> &&
                  std::is_same_v<typename Source::hasher, typename Target::hasher>);
    if (entries.size() != keys.size()) throw std::logic_error("with_index_of: entries and keys differ in number");
    detail::IndexCopy<Source> copy;
    copy.buckets.reserve(2 * keys.bucket_count());
    keys.serialize(copy);
    detail::IndexFill<Source, typename Target::value_type> fill{copy, entries};
    return Target::deserialize(fill, true);
}

}  // namespace zarvo::netlist
