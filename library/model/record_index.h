#pragma once
// Where in one of the store's lists the record with an id stands: the first record with it (ids
// compared exactly, or ignoring letter case). The index follows appends and removals; it builds
// itself anew when the list is no longer the one it was built for, so lookups stay right when
// callers edit the list.
//
// Speed: one flat table of (hash of the id, place) pairs, the ids themselves read from the list.
// A first scan adds 82,500 games, each looked up and indexed; a map of id copies cost two
// allocations per game, a fifth of the scan's own work besides SQLite's (scan_bench, first scan).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace qn {

template <class Record, bool kIgnoreCase>
class RecordIndex {
public:
    // The record with the id, or null (also for an empty list).
    Record* lookup(std::vector<Record>& list, const std::string& id) {
        if (!matches(list)) rebuild(list);
        const uint64_t hash = hashOf(id);
        bool stale = false;
        size_t place = find(list, id, hash, stale);
        if (stale) {
            rebuild(list);  // a caller changed an id in place: an earlier record may have the id
            place = find(list, id, hash, stale);
        }
        return place == kNone ? nullptr : &list[place];
    }

    // Whether the index describes the list as it is (it may not after the list was changed by hand).
    bool matches(const std::vector<Record>& list) const {
        return valid && data_ == list.data() && size_ == list.size();
    }

    void rebuild(const std::vector<Record>& list) {
        // Sized for the list's room: a list given room for a scan's new games fills it next.
        slots_.assign(tableSizeFor(std::max(list.size(), list.capacity())), Slot{});
        used_ = 0;
        for (size_t i = 0; i < list.size(); ++i) insert(list, i);
        follow(list);
    }

    // Appends the record to the list (moved from when handed over) and indexes it. `absent`: the
    // caller looked its id up just now and found none, so the index need not look again.
    template <class Given>
    void append(std::vector<Record>& list, Given&& record, bool absent = false) {
        const bool wasValid = matches(list);
        list.push_back(std::forward<Given>(record));
        if (!wasValid) return;
        insert(list, list.size() - 1, absent);
        follow(list);
    }

    // Room for this many records without the table growing.
    void reserve(size_t records) {
        if (tableSizeFor(records) > slots_.size()) regrow(tableSizeFor(records));
    }

    // The list moved to another place in memory, its records in the same order.
    void followMove(const std::vector<Record>& list) {
        if (valid) follow(list);
    }

    // Takes out the records at the given places (ascending), which are all the records with their
    // ids, and erases them from the list; the places of the others follow.
    void erase(std::vector<Record>& list, const std::vector<size_t>& places) {
        if (places.empty()) return;
        const bool wasValid = matches(list);
        size_t kept = places.front();
        for (size_t i = places.front(), next = 0; i < list.size(); ++i) {
            if (next < places.size() && places[next] == i) {
                ++next;
                continue;
            }
            list[kept++] = std::move(list[i]);
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        if (!wasValid) {
            valid = false;
            return;
        }
        for (Slot& slot : slots_) {
            if (slot.place == kFree || slot.place == kGone) continue;
            const size_t place = slot.place - 1;
            const auto below = std::lower_bound(places.begin(), places.end(), place);
            if (below != places.end() && *below == place) {
                slot.place = kGone;
            } else {
                slot.place -= static_cast<uint32_t>(below - places.begin());
            }
        }
        follow(list);
    }

    // False makes the next lookup build the index anew.
    bool valid = false;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kGone = UINT32_MAX;  // a removed record; lookups pass over it
    struct Slot {
        uint64_t hash = 0;
        uint32_t place = kFree;  // 1 + the record's place
    };

    static uint64_t hashOf(const std::string& id) {
        if constexpr (kIgnoreCase) {
            return std::hash<std::string>{}(toLower(id));
        } else {
            return std::hash<std::string_view>{}(id);
        }
    }
    static bool sameId(const std::string& stored, const std::string& wanted) {
        if constexpr (kIgnoreCase) {
            return equalsIgnoreCase(stored, wanted);
        } else {
            return stored == wanted;
        }
    }
    // At most half full.
    static size_t tableSizeFor(size_t records) {
        size_t size = 16;
        while (size < 2 * records + 2) size *= 2;
        return size;
    }

    // The place of the first record with the id; `stale` when a slot of the id's hash before it
    // held a record with another id (an id changed in place, or in all likelihood never, two ids
    // of one hash).
    size_t find(const std::vector<Record>& list, const std::string& id, uint64_t hash, bool& stale) const {
        if (slots_.empty()) return kNone;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.place == kFree) return kNone;
            if (slot.place == kGone || slot.hash != hash) continue;
            const size_t place = slot.place - 1;
            if (place < list.size() && sameId(list[place].id, id)) return place;
            stale = true;
        }
    }

    // Indexes the record at the place unless an earlier one has its id (known to be none when
    // `absent`).
    void insert(const std::vector<Record>& list, size_t place, bool absent = false) {
        if (2 * (used_ + 1) > slots_.size()) regrow(std::max<size_t>(16, 2 * slots_.size()));
        const uint64_t hash = hashOf(list[place].id);
        bool stale = false;
        if (!absent && find(list, list[place].id, hash, stale) != kNone) return;
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].place != kFree) i = (i + 1) & mask;
        slots_[i] = Slot{hash, static_cast<uint32_t>(place + 1)};
        ++used_;
    }

    // A larger table from the hashes kept, dropping the removed records.
    void regrow(size_t size) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        used_ = 0;
        const size_t mask = size - 1;
        for (const Slot& slot : old) {
            if (slot.place == kFree || slot.place == kGone) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].place != kFree) i = (i + 1) & mask;
            slots_[i] = slot;
            ++used_;
        }
    }

    void follow(const std::vector<Record>& list) {
        data_ = list.data();
        size_ = list.size();
        valid = true;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;  // slots not free (gone ones included)
    const Record* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace qn
