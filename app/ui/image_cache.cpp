/*
 * Turns picture keys (a file path or web address, with "gray:" in front for a grey version) into
 * GL textures without making the UI thread wait for decoding. request() queues an unknown key and
 * starts a background job if one is free; jobs decode files to pixels; uploadPending() makes
 * textures of them on the UI thread. An entry goes from Queued through Decoding and Decoded to
 * Ready, or ends as Failed. Jobs and UI thread share one Cache under its mutex, which is not held
 * while a file is read and decoded.
 */
#include "app/ui/image_cache.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/ui/image_cache_core.h"
#include "app/ui/kit_services.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/web_address.h"

namespace qn::images {
namespace {

constexpr const char* kGrayPrefix = "gray:";

Cache& sharedCache() {
    static Cache cache;
    return cache;
}

// With no service installed the path is empty, which decodeKey reports as no image, so the entry
// ends as Failed.
std::string webCopyOf(const std::string& source) {
    const auto cachedImagePath = ui::kitServices().cachedImagePath;
    return cachedImagePath != nullptr ? cachedImagePath(source, true) : std::string();
}

// Decodes queued images until none is left; at shutdown it ends after the image in hand.
void decodeJob() {
    Cache& cache = sharedCache();
    // When the list is empty nextDecodeKey has already given back this job's slot, so the normal
    // end must not count it down again; the early return below must.
    while (std::optional<std::string> key = nextDecodeKey(cache)) {
        std::optional<DecodedImage> image;
        // An exception leaves image empty and finishWork marks the entry Failed. If it escaped,
        // the entry would stay Decoding and the slot would stay taken.
        try {
            image = decodeKey(*key, webCopyOf);
        } catch (...) {
            // Out of memory for a huge picture: that image fails, the others go on.
        }
        finishWork(cache, *key, std::move(image));
        if (currentJobCancelled()) {
            MutexLock lock(cache.mutex);
            --cache.decodeJobs;
            return;
        }
    }
}

uintptr_t createGlTexture(int width, int height, const std::vector<uint8_t>& pixels) {
    // Clears errors left by earlier GL calls, so that the check after the upload speaks for this
    // texture alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // No mipmaps are supplied, and GL's default minifying filter needs them: without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are packed without padding. Under an alignment of 8, a row of 3 pixels (12 bytes) would
    // be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (!ok) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

void destroyGlTexture(uintptr_t texture) {
    const GLuint name = static_cast<GLuint>(texture);
    glDeleteTextures(1, &name);
}

constexpr uint64_t kLargestImageFile = 64ull * 1024 * 1024;

std::optional<DecodedImage> decodeFile(const std::string& path) {
    std::string bytes;
    if (!readFile(path, bytes, kLargestImageFile) || bytes.empty()) return std::nullopt;
    std::string refusal;
    std::optional<DecodedImage> image = decodeImage(bytes, kMaxSide, refusal);
    // A refusal is a reason the decoder gives; a picture that is merely damaged fails without a
    // log line.
    if (!refusal.empty()) log("Cover not shown: " + path + " is " + refusal);
    return image;
}

}  // namespace

bool showablePicture(const std::string& path, std::string& why) {
    std::string bytes;
    if (!readFile(path, bytes, kLargestImageFile) || bytes.empty()) {
        why = "it cannot be read, or it is larger than " + std::to_string(kLargestImageFile >> 20) + " MiB";
        return false;
    }
    if (imageFormat(bytes).empty()) {
        why = "no picture format Quarn reads";
        return false;
    }
    std::string refusal;
    // At a small size: cheap, and a picture its decoder refuses, or cannot afford, fails here.
    if (!decodeImage(bytes, 16, refusal)) {
        why = refusal.empty() ? "the picture is damaged" : refusal;
        return false;
    }
    return true;
}

// Until the picture is Ready or Failed the result has neither a texture nor the failed flag, so
// callers can ask again each frame. Asking also renews lastUsed, which delays eviction.
Lookup requestIn(Cache& cache, const std::string& key, double now, bool& newlyQueued) {
    newlyQueued = false;
    Lookup result;
    if (trim(key).empty()) {
        result.failed = true;
        return result;
    }
    MutexLock lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end()) {
        Entry entry;
        entry.lastUsed = now;
        cache.entries.emplace(key, std::move(entry));
        // Newest first: jobs take from the front, so what was asked for last is decoded before
        // older requests.
        cache.pending.push_front(key);
        if (cache.pending.size() > kMaxPending) {
            // The oldest request falls out of the list; its entry goes too, so asking for it again
            // queues it afresh instead of leaving it queued for ever.
            const std::string dropped = cache.pending.back();
            cache.pending.pop_back();
            auto droppedEntry = cache.entries.find(dropped);
            if (droppedEntry != cache.entries.end() && droppedEntry->second.state == EntryState::Queued &&
                std::find(cache.pending.begin(), cache.pending.end(), dropped) == cache.pending.end()) {
                cache.entries.erase(droppedEntry);
            }
        }
        newlyQueued = true;
        return result;
    }
    Entry& entry = it->second;
    entry.lastUsed = now;
    if (entry.state == EntryState::Ready) {
        result.texture = reinterpret_cast<void*>(entry.texture);
        result.width = entry.width;
        result.height = entry.height;
    } else if (entry.state == EntryState::Failed) {
        result.failed = true;
    }
    return result;
}

// A refusal loses no key: a job that still holds its slot has not yet found the list empty and,
// short of shutdown, will reach the new key.
bool claimDecodeJob(Cache& cache) {
    MutexLock lock(cache.mutex);
    if (cache.decodeJobs >= kDecodeJobs) return false;
    ++cache.decodeJobs;
    return true;
}

std::optional<std::string> nextDecodeKey(Cache& cache) {
    MutexLock lock(cache.mutex);
    while (!cache.pending.empty()) {
        std::string key = std::move(cache.pending.front());
        cache.pending.pop_front();
        auto it = cache.entries.find(key);
        if (it == cache.entries.end() || it->second.state != EntryState::Queued) continue;
        // Set under the lock, so a second job cannot take the same key.
        it->second.state = EntryState::Decoding;
        return key;
    }
    // Under the same lock as the request's queueing: a key queued after this sees the job gone.
    --cache.decodeJobs;
    return std::nullopt;
}

void finishWork(Cache& cache, const std::string& key, std::optional<DecodedImage> image) {
    MutexLock lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end()) return;
    Entry& entry = it->second;
    if (!image) {
        entry.state = EntryState::Failed;
        return;
    }
    const float ratio = static_cast<float>(image->width) / static_cast<float>(image->height);
    // Kept apart from the entries, so the shape of a picture stays known after its texture is
    // evicted.
    cache.aspects[key] = ratio;
    // The grey version has the same shape, so the plain key learns it too; 5 is the length of
    // "gray:".
    if (startsWith(key, kGrayPrefix)) cache.aspects[key.substr(5)] = ratio;
    entry.pixels = std::move(image->pixels);
    entry.width = image->width;
    entry.height = image->height;
    entry.state = EntryState::Decoded;
}

int uploadIn(Cache& cache, const TextureMaker& maker) {
    MutexLock lock(cache.mutex);
    int tried = 0;
    for (auto& [key, entry] : cache.entries) {
        if (entry.state != EntryState::Decoded) continue;
        if (tried == kUploadsPerFrame) break;
        entry.texture = maker.create(entry.width, entry.height, entry.pixels);
        ++tried;
        // Swapping with an empty vector frees the memory at once; clear() would keep it allocated.
        std::vector<uint8_t>().swap(entry.pixels);
        entry.state = entry.texture != 0 ? EntryState::Ready : EntryState::Failed;
    }
    if (cache.entries.size() > kEvictAbove) {
        std::vector<std::pair<double, std::string>> finished;
        for (const auto& [key, entry] : cache.entries) {
            // Entries still waiting, decoding or not yet uploaded are spared, as work on them is
            // under way. An evicted Failed entry gets a new try when asked for again.
            if (entry.state == EntryState::Ready || entry.state == EntryState::Failed) {
                finished.emplace_back(entry.lastUsed, key);
            }
        }
        std::sort(finished.begin(), finished.end());
        // Least recently used go first. With 30 entries above kEvictTo but 20 finished, 20 go and
        // the cache stays larger for now.
        const size_t count = std::min(cache.entries.size() - kEvictTo, finished.size());
        for (size_t i = 0; i < count; ++i) {
            auto it = cache.entries.find(finished[i].second);
            if (it->second.texture != 0) maker.destroy(it->second.texture);
            cache.entries.erase(it);
        }
    }
    return tried;
}

void toGrey(DecodedImage& image) {
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        // Weighted by how bright each colour looks; the weights add up to 1000, so white stays 255
        // and pure red becomes 76. Alpha is left alone.
        const int y = (image.pixels[i] * 299 + image.pixels[i + 1] * 587 + image.pixels[i + 2] * 114) / 1000;
        image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = static_cast<uint8_t>(y);
    }
}

std::optional<DecodedImage> decodeKey(const std::string& key,
                                      const std::function<std::string(const std::string&)>& webCopy) {
    const bool grey = startsWith(key, kGrayPrefix);
    const std::string source = grey ? key.substr(5) : key;
    const std::string path = isWebAddress(source) ? webCopy(source) : source;
    if (path.empty()) return std::nullopt;
    std::optional<DecodedImage> image = decodeFile(path);
    if (image && grey) toGrey(*image);
    return image;
}

Lookup request(const std::string& key) {
    QN_ASSERT(onUiThread(), "UI thread");
    Cache& cache = sharedCache();
    bool queued = false;
    Lookup result = requestIn(cache, key, nowSeconds(), queued);
    // Claim second: a claimed slot is given back by the job alone, so claiming without starting
    // one would lose it.
    if (queued && claimDecodeJob(cache)) runAsync(decodeJob);
    return result;
}

// 0 means the shape is not known, because the picture has not been decoded so far.
float aspect(const std::string& key) {
    Cache& cache = sharedCache();
    MutexLock lock(cache.mutex);
    auto it = cache.aspects.find(key);
    return it != cache.aspects.end() ? it->second : 0.0f;
}

void uploadPending() {
    QN_ASSERT(onUiThread(), "UI thread");
    // Without a current context GL calls have no target; decoded pixels simply wait for a later
    // call.
    if (SDL_GL_GetCurrentContext() == nullptr) return;
    static const TextureMaker gl{createGlTexture, destroyGlTexture};
    uploadIn(sharedCache(), gl);
}

}  // namespace qn::images
