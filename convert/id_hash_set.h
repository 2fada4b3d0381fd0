// A compact hash set of 32-bit ids whose keys live elsewhere: the owner
// gives each id's key hash when it adds the id, and a test that says whether
// an id's key is the one looked for. Eight bytes a slot, at most seven
// eighths full (linear probing, a 32-bit hash kept beside each id, so that few
// keys are ever looked at): about ten bytes an id, where a node-based set
// costs tens.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class IdHashSet {
public:
    // Adds id under hash; the caller knows no equal key is in the set.
    void Add(uint64_t hash, uint32_t id) {
        if ((m_count + 1) * 8 > m_slots.size() * 7) {
            Grow();
        }
        Place(Slot{id + 1, uint32_t(hash)});
        ++m_count;
    }
    // The first id under hash whose key `same` accepts; -1 when there is none.
    template <typename Same>
    int64_t Find(uint64_t hash, Same same) const {
        if (m_slots.empty()) {
            return -1;
        }
        const size_t mask = m_slots.size() - 1;
        for (size_t at = uint32_t(hash) & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.id == 0) {
                return -1;
            }
            if (slot.hash == uint32_t(hash) && same(slot.id - 1)) {
                return slot.id - 1;
            }
        }
    }
    // Room for count ids without growing.
    void Reserve(size_t count) {
        size_t slots = m_slots.empty() ? 16 : m_slots.size();
        while (count * 8 > slots * 7) {
            slots *= 2;
        }
        if (slots != m_slots.size()) {
            Rehash(slots);
        }
    }
    void Clear() {
        m_slots = {};
        m_count = 0;
    }

private:
    struct Slot {
        uint32_t id;  // the id + 1; 0: empty
        uint32_t hash;
    };

    void Place(Slot slot) {
        const size_t mask = m_slots.size() - 1;
        size_t at = slot.hash & mask;
        while (m_slots[at].id != 0) {
            at = (at + 1) & mask;
        }
        m_slots[at] = slot;
    }
    void Grow() { Rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }
    void Rehash(size_t slots) {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.id != 0) {
                Place(slot);
            }
        }
    }

    std::vector<Slot> m_slots;  // a power of two long
    size_t m_count = 0;
};

// FNV-1a over the bytes, for the set's hashes.
inline uint64_t HashBytes(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    return hash;
}
