#pragma once
// What the cover image cache (image_cache.h) answers for one image in a frame.

namespace qn::images {

struct Lookup {
    void* texture = nullptr;  // an ImTextureID once the image is ready
    int width = 0;
    int height = 0;
    bool failed = false;
};

}  // namespace qn::images
