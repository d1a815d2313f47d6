#pragma once
// A pass over tens of thousands of records that reads a few texts of each spends most of its
// time waiting for those texts to arrive from memory: they lie wherever the heap put them. A
// pass that asks for the texts of a record a few places ahead has them at hand when it gets
// there. Asking changes nothing but the timing.
#include <cstddef>
#include <vector>

namespace qn {

// How many records ahead a pass asks: enough to cover a trip to memory, few enough that what
// arrives is still in the cache when it is read.
constexpr size_t kPrefetchAhead = 8;

template <class... Texts>
inline void prefetchTexts(const Texts&... texts) {
    (__builtin_prefetch(texts.data()), ...);
}

// For the record at `place` of a pass in list order: asks for the texts `pick` names of the
// record kPrefetchAhead places further on, when there is one.
template <class Record, class Pick>
inline void prefetchAhead(const std::vector<Record>& records, size_t place, Pick pick) {
    if (place + kPrefetchAhead < records.size()) pick(records[place + kPrefetchAhead]);
}

}  // namespace qn
