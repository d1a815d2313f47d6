#pragma once
// Waiting less on memory. A scan's passes go over tens of thousands of records (the library's
// games, the path index, what earlier scans remembered) whose texts lie wherever the heap put
// them, and a pass that reads them in order waits for each to arrive. Asked for a few records
// ahead, and in stages where one read leads to the next (a slot of a hash table, then the entry
// it names, then that entry's text), they are at hand by the time the pass gets there. The
// passes hand their stages to visitAhead and otherwise read as the rule they implement; asking
// for memory changes nothing but the timing.
//
// Measured with bench/scan_bench's tree (100,000 files, 82,500 games): an unchanged rescan's own
// thread took 127 ms of CPU with the stages against 157 ms without them, and the first rescan
// after a start 150 ms against 324 ms (medians of 25 and 11 rescans, three runs each; wall time on
// the shared machine was too noisy to tell them apart).
#include <cstddef>

namespace qn::scanner {

// How far apart the stages of a pass run: enough to cover a trip to memory, near enough that
// what arrives is still in the cache when it is read.
constexpr size_t kLookaheadStride = 4;

// Asks for the first bytes of each text; a text is anything with data().
template <class... Texts>
inline void prefetchTexts(const Texts&... texts) {
    (__builtin_prefetch(texts.data()), ...);
}

// Calls visit(i) for i = 0 .. count-1, in order. Before each visit it calls the stages for items
// further on: of N stages the first for the item N strides ahead, the next for N-1 strides ahead,
// the last for the item one stride ahead, so that what one stage asked for has arrived when the
// next one (or the visit) reads it. Items near the end get no stages. Stages only ask for memory:
// a visit must not depend on them having run.
template <class Visit, class... Stages>
void visitAhead(size_t count, Visit&& visit, Stages&&... stages) {
    constexpr size_t kLead = sizeof...(Stages) * kLookaheadStride;
    for (size_t i = 0; i < count; ++i) {
        size_t ahead = i + kLead;
        ((ahead < count ? stages(ahead) : void(), ahead -= kLookaheadStride), ...);
        visit(i);
    }
}

}  // namespace qn::scanner
