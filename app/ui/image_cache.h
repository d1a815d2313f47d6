#pragma once
// The cover image cache: image keys (local paths and web addresses, optionally prefixed "gray:" for
// a greyscale copy) become OpenGL textures. Up to four background jobs decode; the UI thread uploads a
// few finished images per frame and evicts the least recently used ones when the cache grows.
#include <string>

#include "app/ui/image_lookup.h"
#include "foundation/contracts.h"

namespace qn::images {

// UI thread, every frame the image is wanted: queues it the first time, then returns the texture
// once it is ready, or failed.
Lookup request(const std::string& key) QN_REQUIRES(uiThread);
// Width / height of the decoded image, 0 until it is known. Kept after the image is evicted.
float aspect(const std::string& key);
// UI thread, once per frame after the task queue ran and before the UI frame begins.
void uploadPending() QN_REQUIRES(uiThread);

// Whether the file holds a picture the cache can show (it is read and decoded, small); when not,
// `why` says why. The cover downloads keep no other. Any thread.
bool showablePicture(const std::string& path, std::string& why);

}  // namespace qn::images
