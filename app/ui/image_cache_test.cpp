/*
 * Drives the cache's steps one at a time on a single thread, with a clock, decoded pixels and a
 * texture maker supplied by the tests, so no worker or OpenGL context is needed. The fixture's
 * helpers follow a key along its path: ask queues it, decodeNext plays the worker for the newest
 * pending key, and upload turns decoded entries into textures. That order matters, as each step
 * acts on the state the one before left in the shared cache. The last test leaves the cache aside
 * and runs decodeKey on real files in a temporary directory.
 */
#include "app/ui/image_cache_core.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn::images {
namespace {

DecodedImage solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, 255});
    return image;
}

std::string pngFile(const std::string& path, const DecodedImage& image) {
    std::string bytes;
    // The writer may hand over its output in pieces, so the callback appends to the string rather
    // than assigning it.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
        &bytes, image.width, image.height, 4, image.pixels.data(), image.width * 4);
    qn::test::writeTestFile(path, bytes);
    return path;
}

class ImageCache : public ::testing::Test {
protected:
    Lookup ask(const std::string& key, double now = 0.0) {
        bool queued = false;
        // The queued flag is dropped: no job has to be started here, because the tests take the
        // pending keys themselves.
        return requestIn(cache, key, now, queued);
    }
    // A worker's whole turn with a made-up image of the given size (or a failure).
    void decodeNext(std::optional<DecodedImage> image = solid(4, 2, 1, 2, 3)) {
        std::optional<std::string> key = nextDecodeKey(cache);
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(key.has_value());
        finishWork(cache, *key, std::move(image));
    }
    int upload() { return uploadIn(cache, maker); }

    Cache cache;
    std::vector<std::string> uploadedKeys;
    int created = 0;
    std::vector<uintptr_t> destroyed;
    bool textureFails = false;
    TextureMaker maker{[this](int, int, const std::vector<uint8_t>&) -> uintptr_t {
                           // Counting up from 1 gives each texture its own handle and keeps clear
                           // of 0, which means failure.
                           return textureFails ? 0 : static_cast<uintptr_t>(++created);
                       },
                       [this](uintptr_t texture) { destroyed.push_back(texture); }};
};

TEST_F(ImageCache, BlankKeysFailWithoutAnEntry) {
    for (const char* key : {"", "   "}) {
        EXPECT_TRUE(ask(key).failed);
    }
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.pending.empty());
}

TEST_F(ImageCache, AnImageGoesFromQueuedToReadyAndItsGreyCopyIsAnotherEntry) {
    EXPECT_EQ(ask("/covers/a.png").texture, nullptr);
    EXPECT_EQ(ask("gray:/covers/a.png").texture, nullptr);
    ASSERT_EQ(cache.pending.front(), "gray:/covers/a.png");  // newest first
    // The grey key was asked for last, so this turn decodes it and the next one the plain key. The
    // aspect is 8 / 4 = 2.
    decodeNext(solid(8, 4, 0, 0, 0));
    EXPECT_FLOAT_EQ(cache.aspects["/covers/a.png"], 2.0f);  // the grey copy also sets the plain key's aspect
    EXPECT_EQ(cache.entries["gray:/covers/a.png"].state, EntryState::Decoded);
    decodeNext(solid(8, 4, 0, 0, 0));
    EXPECT_EQ(upload(), 2);
    const Lookup plain = ask("/covers/a.png");
    const Lookup grey = ask("gray:/covers/a.png");
    EXPECT_NE(plain.texture, nullptr);
    EXPECT_NE(grey.texture, nullptr);
    EXPECT_NE(plain.texture, grey.texture);
    EXPECT_EQ(plain.width, 8);
    EXPECT_EQ(plain.height, 4);
    EXPECT_TRUE(cache.entries["/covers/a.png"].pixels.empty());
}

TEST_F(ImageCache, FailuresReportFailedAndAFailedTextureToo) {
    ask("/missing.png");
    decodeNext(std::nullopt);
    EXPECT_TRUE(ask("/missing.png").failed);
    ask("/b.png");
    decodeNext();
    // Set only after the decode succeeded, so the failure can come from nothing but the upload.
    textureFails = true;
    upload();
    EXPECT_TRUE(ask("/b.png").failed);
}

TEST_F(ImageCache, AtMostTwelveUploadsPerFrameInKeyOrder) {
    for (int i = 0; i < 30; ++i) {
        char key[16];
        // Keys are made from 29 down to 0, so uploading in the order of arrival would fail the
        // test. The two digits make text order equal number order.
        std::snprintf(key, sizeof key, "/img%02d.png", 29 - i);
        ask(key);
        decodeNext();
    }
    // Thirty images take three frames, 12 + 12 + 6; the first covers img00 to img11.
    EXPECT_EQ(upload(), 12);
    EXPECT_NE(ask("/img11.png").texture, nullptr);
    EXPECT_EQ(ask("/img12.png").texture, nullptr);
    EXPECT_EQ(upload(), 12);
    EXPECT_EQ(upload(), 6);
    EXPECT_EQ(upload(), 0);
}

TEST_F(ImageCache, EvictionAbove700KeepsTheRecentAndTheUnfinished) {
    struct Case {
        int finished;
        size_t evicted;
    };
    // With 650 finished, 701 - 500 = 201 entries go. With 50 finished only those 50 can go, and
    // the cache stays above its target at 651.
    for (const Case c : {Case{650, 201}, Case{50, 50}}) {
        Cache fresh;
        std::swap(cache.entries, fresh.entries);
        cache.pending.clear();
        destroyed.clear();
        for (int i = 0; i < 701; ++i) {
            Entry entry;
            entry.lastUsed = 1000 - i;  // later keys were used longer ago
            if (i < c.finished) {
                // Odd entries are ready and own the texture i + 1, never 0; even ones failed and
                // own none.
                entry.state = i % 2 ? EntryState::Ready : EntryState::Failed;
                entry.texture = entry.state == EntryState::Ready ? static_cast<uintptr_t>(i + 1) : 0;
            }
            cache.entries["/k" + std::to_string(i)] = std::move(entry);
        }
        upload();
        EXPECT_EQ(cache.entries.size(), 701 - c.evicted) << c.finished;
        for (int i = 0; i < 701; ++i) {
            // The finished entries used longest ago have the highest indexes: 449 to 649 in the
            // first case, 0 to 49 in the second.
            const bool gone = i < c.finished && i >= c.finished - static_cast<int>(c.evicted);
            EXPECT_EQ(cache.entries.count("/k" + std::to_string(i)), gone ? 0u : 1u) << i;
        }
        // Only the odd entries among the evicted had a texture to destroy: 101 of 201, then 25 of
        // 50.
        EXPECT_EQ(destroyed.size(), c.evicted / 2 + (c.evicted % 2));
    }
    // A failed image that was evicted is tried again on its next request.
    ask("/k0");
    EXPECT_EQ(cache.entries["/k0"].state, EntryState::Queued);
    EXPECT_EQ(cache.pending.front(), "/k0");
}

TEST_F(ImageCache, TheOldestOf601PendingKeysIsDroppedAndQueuesAgainWhenAskedFor) {
    for (int i = 0; i < 601; ++i) ask("/p" + std::to_string(i));
    EXPECT_EQ(cache.pending.size(), 600u);
    EXPECT_EQ(cache.pending.back(), "/p1");
    // The dropped key loses its entry as well as its place in the queue, so the next request
    // starts it afresh.
    EXPECT_EQ(cache.entries.count("/p0"), 0u);
    ask("/p0");
    EXPECT_EQ(cache.pending.front(), "/p0");
}

TEST_F(ImageCache, DecodingCapsTheLongerSideConvertsToGreyAndFetchesWebImagesThroughTheCopy) {
    qn::test::TempDir dir("quarn-images");
    const std::string wide = pngFile(dir.file("wide.png"), solid(1440, 900, 200, 100, 50));
    // The web copy function is empty, and calling it would throw, so a local path must never reach
    // it.
    std::optional<DecodedImage> image = decodeKey(wide, {});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 720);
    EXPECT_EQ(image->height, 450);
    EXPECT_EQ(image->pixels[0], 200);

    const std::string line = pngFile(dir.file("line.png"), solid(2000, 1, 0, 0, 0));
    image = decodeKey(line, {});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 720);
    // In proportion the height would be 720 / 2000 = 0.36, but a side never shrinks below one
    // pixel.
    EXPECT_EQ(image->height, 1);

    // "gray:" with a web address: the copy is decoded, then greyed ((200*299 + 100*587 + 50*114) / 1000 = 124).
    std::string asked;
    image = decodeKey("gray:https://example.org/c.png", [&](const std::string& url) {
        asked = url;
        return wide;
    });
    EXPECT_EQ(asked, "https://example.org/c.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels[0], 124);
    EXPECT_EQ(image->pixels[1], 124);
    EXPECT_EQ(image->pixels[3], 255);

    // WebP covers decode too; a web image without a copy, a damaged file and a missing file fail.
    DecodedImage small = solid(6, 3, 10, 20, 30);
    uint8_t* webp = nullptr;
    // The stride is 6 * 4 = 24 bytes. Lossless coding lets the blue value below be compared
    // exactly.
    const size_t size = WebPEncodeLosslessRGBA(small.pixels.data(), 6, 3, 24, &webp);
    ASSERT_GT(size, 0u);
    qn::test::writeTestFile(dir.file("c.webp"), std::string(reinterpret_cast<char*>(webp), size));
    WebPFree(webp);
    image = decodeKey(dir.file("c.webp"), {});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->pixels[2], 30);
    EXPECT_FALSE(decodeKey("http://example.org/none.png", [](const std::string&) { return std::string(); }));
    // The text breaks off from the PNG signature after its first four bytes, so no decoder takes
    // the file.
    qn::test::writeTestFile(dir.file("bad.png"), "\x89PNG not really");
    EXPECT_FALSE(decodeKey(dir.file("bad.png"), {}));
    EXPECT_FALSE(decodeKey(dir.file("absent.png"), {}));
}

}  // namespace
}  // namespace qn::images
