// SPDX-License-Identifier: MIT
// A table of values by file name, for the run's tables that hold one entry per rebuilt file.
// A run of 10^5 small files meets each of them a few times a file, cold (the file's system
// calls came between), so a look costs its cache misses: the index is a flat array of
// (hash, entry) slots, probed in place, and an entry's name is read only when its hash
// matches; growing moves only the slots. Entries keep their addresses for the table's life.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kq {

template <class T>
class NameTable {
public:
    // The value at name, or nullptr.
    [[nodiscard]] T* find(std::string_view name) { return const_cast<T*>(std::as_const(*this).find(name)); }
    [[nodiscard]] const T* find(std::string_view name) const {
        if (slots_.empty()) return nullptr;
        const std::size_t hash = hashOf(name);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.entry == 0) return nullptr;
            const Entry& entry = entries_[slot.entry - 1];
            if (slot.hash == static_cast<std::uint32_t>(hash) && entry.name == name) return &entry.value;
        }
    }
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The value at name, a value-initialised one made first when there is none.
    T& operator[](std::string_view name) {
        if (T* found = find(name)) return *found;
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        entries_.push_back(Entry{std::string(name), T{}});
        place(hashOf(name), static_cast<std::uint32_t>(entries_.size()));
        return entries_.back().value;
    }

    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;
        T value;
    };
    struct Slot {
        std::uint32_t hash = 0;   // the low bits of the name's hash
        std::uint32_t entry = 0;  // its index in entries_ plus one; 0: free
    };

    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
    [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }

    void place(std::size_t hash, std::uint32_t entry) {
        std::size_t at = hash & mask();
        while (slots_[at].entry != 0) at = (at + 1) & mask();
        slots_[at] = Slot{static_cast<std::uint32_t>(hash), entry};
    }

    // Twice the slots (at least 16), at most half of them used. The slots keep only the hash's
    // low 32 bits, so with more than 2^32 slots the upper index bits would come from nowhere:
    // the entries' names are hashed again then.
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
        old.swap(slots_);
        const bool hashesSuffice = slots_.size() <= (std::size_t{1} << 31);
        for (const Slot& slot : old) {
            if (slot.entry == 0) continue;
            place(hashesSuffice ? slot.hash : hashOf(entries_[slot.entry - 1].name), slot.entry);
        }
    }

    std::deque<Entry> entries_;  // in the order they were made
    std::vector<Slot> slots_;     // a power of two of them, or none
};

}  // namespace kq
