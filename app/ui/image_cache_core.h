#pragma once
// The cache's state and the steps that change it, apart from threads, files and OpenGL, so tests
// can drive them one by one with their own clock, decoder and texture maker.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/image_lookup.h"
#include "app/ui/image_decode.h"
#include "platform/mutex.h"

namespace qn::images {

enum class EntryState : int { Queued = 0, Decoding = 1, Decoded = 2, Ready = 3, Failed = 4 };

struct Entry {
    EntryState state = EntryState::Queued;
    uintptr_t texture = 0;  // owned; 0 until ready
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA rows, freed once the upload was tried
    double lastUsed = 0.0;
};

constexpr size_t kMaxPending = 600;
constexpr int kUploadsPerFrame = 12;
constexpr size_t kEvictAbove = 700;
constexpr size_t kEvictTo = 500;
constexpr int kMaxSide = 720;
constexpr int kDecodeJobs = 4;  // decode jobs at once

struct Cache {
    Mutex mutex;
    std::map<std::string, Entry> entries QN_GUARDED_BY(mutex);
    std::map<std::string, float> aspects QN_GUARDED_BY(mutex);
    std::deque<std::string> pending QN_GUARDED_BY(mutex);
    int decodeJobs QN_GUARDED_BY(mutex) = 0;  // started and not yet out of work
};

// The texture side, OpenGL in the program.
struct TextureMaker {
    std::function<uintptr_t(int width, int height, const std::vector<uint8_t>& pixels)> create;  // 0 on failure
    std::function<void(uintptr_t)> destroy;
};

// The steps take the cache's mutex themselves.
// The request step. newlyQueued tells the caller to see that a decode job runs.
Lookup requestIn(Cache& cache, const std::string& key, double now, bool& newlyQueued) QN_EXCLUDES(cache.mutex);
// After a key was queued: true when one more decode job is to start (it counts from now on);
// false when kDecodeJobs already run and will get to it.
bool claimDecodeJob(Cache& cache) QN_EXCLUDES(cache.mutex);
// A decode job takes the newest pending key that is still queued and marks it decoding. None
// when nothing is pending: the job no longer counts then, and ends.
std::optional<std::string> nextDecodeKey(Cache& cache) QN_EXCLUDES(cache.mutex);
// A decode job hands back its result (none on failure).
void finishWork(Cache& cache, const std::string& key, std::optional<DecodedImage> image) QN_EXCLUDES(cache.mutex);
// The per-frame upload of at most 12 decoded images in key order, then eviction above 700
// entries. Returns the number of textures tried.
int uploadIn(Cache& cache, const TextureMaker& maker) QN_EXCLUDES(cache.mutex);

// Decoding a key's file: the source after "gray:", web addresses through the local copy, decoded
// by decodeImage with the longer side capped at 720, then grey when asked. None when the file
// cannot be had (a file over 64 MiB is not read) or decoded, or has no pixels.
std::optional<DecodedImage> decodeKey(const std::string& key,
                                      const std::function<std::string(const std::string&)>& webCopy);
void toGrey(DecodedImage& image);

}  // namespace qn::images
