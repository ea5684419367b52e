// Numbers for names: an open-addressing table over one flat array, viewing
// texts that outlive it. A name lives in a scope (a number of the caller's,
// e.g. 0 for instance names and an instance's number for its port names), so
// one table numbers instances and their ports alike without building
// (instance, port) texts.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "netlist/hash_combine.hpp"

namespace zarvo::lvs {

class NameIndex {
public:
    explicit NameIndex(size_t expected = 0) : slots_(std::bit_ceil(std::max<size_t>(2 * expected, 16))) {}

    // The number of (scope, name); a new pair takes `next`. `fresh` tells which.
    std::pair<uint32_t, bool> insert(uint32_t scope, std::string_view name, uint32_t next) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        const uint64_t h = hash(scope, name);
        Slot& s = slot_for(scope, name, h);
        if (s.tag != 0) return {s.value, false};
        s = Slot{};
        s.tag = tag(h);
        s.scope = scope;
        s.value = next;
        std::memcpy(s.head, name.data(), std::min(name.size(), sizeof s.head));
        s.size = name.size();
        s.data = name.data();
        ++size_;
        return {next, true};
    }

    // Starts loading the slot a later insert or find of (scope, name) looks
    // at first: loops over many names ask a few names ahead, so that the
    // table's cache misses overlap.
    void prefetch(uint32_t scope, std::string_view name) const {
        __builtin_prefetch(&slots_[(hash(scope, name) >> 7) & (slots_.size() - 1)]);
    }

    std::optional<uint32_t> find(uint32_t scope, std::string_view name) const {
        const Slot& s = const_cast<NameIndex*>(this)->slot_for(scope, name, hash(scope, name));
        if (s.tag == 0) return std::nullopt;
        return s.value;
    }

private:
    // A name's first bytes are kept in its slot, so that a short name (most
    // instance and port names are) compares without reading its text from
    // elsewhere in memory.
    struct Slot {
        uint32_t tag = 0;  // low half of the hash; never 0 in an occupied slot
        uint32_t scope = 0;
        uint32_t value = 0;
        char head[12] = {};
        size_t size = 0;
        const char* data = nullptr;

        std::string_view name() const { return {data, size}; }
        bool holds(uint32_t sc, std::string_view text) const {
            if (scope != sc || size != text.size()) return false;
            const size_t n = std::min(size, sizeof head);
            if (std::memcmp(head, text.data(), n) != 0) return false;
            return size <= sizeof head || std::memcmp(data + n, text.data() + n, size - n) == 0;
        }
    };

    static uint32_t tag(uint64_t h) { return static_cast<uint32_t>(h) | 1; }

    static uint64_t mix(uint64_t h) {
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return h;
    }

    static uint64_t hash(uint32_t scope, std::string_view name) {
        uint64_t h = (uint64_t{scope} + 1) * netlist::kGoldenRatio64 ^ name.size();
        const char* p = name.data();
        size_t n = name.size();
        for (; n >= 8; n -= 8, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = mix(h ^ w) * 0xff51afd7ed558ccdULL;
        }
        if (n) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            h = mix(h ^ w) * 0xff51afd7ed558ccdULL;
        }
        h = mix(h);
        return h | 1;
    }

    Slot& slot_for(uint32_t scope, std::string_view name, uint64_t h) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = (h >> 7) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.tag == 0 || (s.tag == tag(h) && s.holds(scope, name))) return s;
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(2 * old.size(), Slot{});
        for (const Slot& s : old)
            if (s.tag != 0) slot_for(s.scope, s.name(), hash(s.scope, s.name())) = s;
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

}  // namespace zarvo::lvs
