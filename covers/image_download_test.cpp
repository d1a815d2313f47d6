/*
 * Runs the cover download against the fixture's servers, media and api. A reply is set for a path,
 * the cover is asked for through cachedImagePath, and then the returned path, the cache file and
 * its ".part" neighbour are compared with what the reply deserved. The servers' recorded requests
 * show whether the network was used at all, and with which address. The picture deadline and the
 * picture check belong to the whole process and not to one test, so a test that sets one puts it
 * back before it ends.
 */
#include "covers/image_download.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "covers/test_support/cover_test_fixture.h"
#include "covers/test_support/test_images.h"
#include "foundation/encoding.h"
#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn::covers {
namespace {

using test::Reply;

class ImageDownload : public test::CoverServiceTest {
protected:
    // Stands in for any real picture and doubles as the expected file content. It has to be longer
    // than 64 bytes, because a body of that size is refused whatever it holds.
    std::string png = test::solidPng(8, 8, 200, 60, 60);
};

TEST_F(ImageDownload, KeepsOnlyWhatLooksLikeAWholeImage) {
    // Announces 1000 bytes and delivers 100. Those 100 would be enough to be kept, so only the
    // missing rest can be the reason for the refusal.
    Reply cut = test::bytesReply(std::string(100, 'x'));
    cut.announcedLength = 1000;
    struct Case {
        const char* path;
        Reply reply;
        bool kept;
    };
    // 65 and 64 bytes pin the size limit from both sides. The 65 are plain 'x', so unknown first
    // bytes do not refuse a file. The SVG and the JSON are padded with 100 spaces to get past the
    // size limit and be refused for what they are, and the 404 carries a good picture so that the
    // status alone decides.
    const Case cases[] = {
        {"/img/65.png", test::bytesReply(std::string(65, 'x')), true},
        {"/img/png.png", test::bytesReply(png), true},
        {"/img/64.png", test::bytesReply(std::string(64, 'x')), false},
        {"/img/svg.svg", test::bytesReply("<svg xmlns='http://www.w3.org/2000/svg'>" + std::string(100, ' ') + "</svg>",
                                          "image/svg+xml"),
         false},
        {"/img/json.png", test::jsonReply("{\"error\":\"quota\"," + std::string(100, ' ') + "}"), false},
        {"/img/missing.png", [&] { Reply r = test::bytesReply(png); r.status = 404; return r; }(), false},
        {"/img/cut.png", cut, false},
    };
    for (const Case& c : cases) {
        media.reply(c.path, c.reply);
        const std::string source = media.url(c.path);
        const std::string cache = cacheFilePath(source);
        EXPECT_EQ(cachedImagePath(source, true), c.kept ? cache : "") << c.path;
        EXPECT_EQ(fileExists(cache), c.kept) << c.path;
        EXPECT_FALSE(pathExists(cache + ".part")) << c.path << ": no partial file is left";
        if (c.kept) {
            std::string bytes;
            ASSERT_TRUE(readFile(cache, bytes));
            EXPECT_EQ(bytes, c.reply.body);
        }
    }
    const std::vector<test::RecordedRequest> seen = media.requests();
    // One request for each case means that a refused download is not tried again within the call.
    // This has to be an ASSERT, since the next line reads the first element.
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen[0].method, "GET");
}

TEST_F(ImageDownload, CachedFilesAreNamedByTheAddressAndFetchedOnce) {
    // The replies are used up in order: the first request gets the 503, the second the picture.
    media.reply("/box.png", {test::jsonReply("busy", 503), test::bytesReply(png)});
    const std::string source = media.url("/box.png");
    // The expected name is put together by hand, so a change of the naming, which would leave
    // existing caches unfound, fails here. This address carries no login, so its key is the whole
    // address.
    const std::string cache = joinPath(coversFolder(), sha1Hex(source) + ".img");
    EXPECT_EQ(cacheFilePath(source), cache);

    EXPECT_EQ(cachedImagePath(source, false), "");
    EXPECT_TRUE(media.requests().empty()) << "no download allowed, no request";
    EXPECT_EQ(cachedImagePath(source, true), "") << "the service was busy";
    EXPECT_EQ(cachedImagePath(source, true), cache) << "a failure is not remembered";
    EXPECT_EQ(cachedImagePath(source, false), cache);
    EXPECT_EQ(ensureLocalImage(source), cache);
    // The two are the 503 and the success. The two calls after the success were answered from the
    // cache file.
    EXPECT_EQ(media.requests().size(), 2u);
}

TEST_F(ImageDownload, LocalPathsAreUsedWhereTheyLie) {
    test::TempDir dir;
    const std::string file = dir.file("cover.png");
    test::writeTestFile(file, png);
    EXPECT_EQ(cachedImagePath(file, true), file);
    // With the same missing file the two functions differ: cachedImagePath looks at the disk and
    // gives "", ensureLocalImage returns the path untested.
    EXPECT_EQ(cachedImagePath(dir.file("gone.png"), true), "");
    EXPECT_EQ(cachedImagePath(dir.path(), true), "") << "a folder is no image";
    EXPECT_EQ(ensureLocalImage(dir.file("gone.png")), dir.file("gone.png")) << "left to the image reader";
    EXPECT_EQ(ensureLocalImage("HTTP://" + file), "HTTP://" + file) << "the scheme test is case-sensitive";
    EXPECT_EQ(cachedImagePath("", true), "");
    EXPECT_TRUE(media.requests().empty());
}

TEST_F(ImageDownload, ASecondCallerWaitsForTheSameDownload) {
    Reply held = test::bytesReply(png);
    // Keeps the first download open until release(), which gives the second caller a download to
    // wait for.
    held.hold = true;
    media.reply("/slow.png", held);
    const std::string source = media.url("/slow.png");

    auto first = std::async(std::launch::async, [&] { return cachedImagePath(source, true); });
    ASSERT_TRUE(media.waitForRequests("/slow.png", 1));
    // The first download is under way, so the second caller finds it in flight.
    auto second = std::async(std::launch::async, [&] { return cachedImagePath(source, true); });
    // Has to come before the get() calls: the first download cannot end while its reply is held,
    // so get() would block.
    media.release();
    EXPECT_EQ(first.get(), cacheFilePath(source));
    EXPECT_EQ(second.get(), cacheFilePath(source)) << "the waiting caller takes the stored file";
    EXPECT_EQ(media.requests().size(), 1u);
}

// A hostile or broken server: an answer without end, and a small gzip answer that unpacks to
// 256 MiB. Each is cut once it passes the bound, and nothing of it stays in the covers folder;
// a picture within the bound is still taken.
TEST_F(ImageDownload, ARunawayAnswerIsCutAtTheBoundAndLeavesNothing) {
    Reply endless = test::bytesReply(std::string(65536, '\x89'));
    endless.endless = true;
    // Eight times the bound once unpacked but far below it as sent, so counting the received bytes
    // would not stop it. The bound has to be applied to the unpacked ones.
    Reply bomb = test::bytesReply(test::gzipOfZeros(size_t{256} << 20));
    bomb.headers = {{"Content-Encoding", "gzip"}};
    // Unpacks to exactly 33554432 bytes, which shows that the bound itself is still allowed and
    // only a byte more is cut.
    Reply largest = test::bytesReply(test::gzipOfZeros(kLargestPicture));
    largest.headers = {{"Content-Encoding", "gzip"}};
    struct Case {
        const char* path;
        Reply reply;
        bool kept;
    };
    const Case cases[] = {
        {"/endless.png", endless, false},
        {"/bomb.png", bomb, false},
        {"/largest.png", largest, true},
    };
    for (const Case& c : cases) {
        media.reply(c.path, c.reply);
        const std::string source = media.url(c.path);
        EXPECT_EQ(cachedImagePath(source, true), c.kept ? cacheFilePath(source) : "") << c.path;
        EXPECT_FALSE(pathExists(cacheFilePath(source) + ".part")) << c.path;
        EXPECT_EQ(fileExists(cacheFilePath(source)), c.kept) << c.path;
        if (c.kept) {
            std::string bytes;
            ASSERT_TRUE(readFile(cacheFilePath(source), bytes));
            // Only the size is compared, because the reply's body is the gzip form while the cache
            // file holds the unpacked bytes.
            EXPECT_EQ(bytes.size(), kLargestPicture);
        }
    }
}

// A server that keeps the picture's connection alive with a byte now and then, never long enough
// apart for the stall time-out: the download ends at its deadline and leaves nothing.
TEST_F(ImageDownload, ATrickleEndsAtThePicturesDeadlineAndLeavesNothing) {
    // One second in place of 120 keeps the test short.
    setPictureDeadline(1);
    Reply trickle = test::bytesReply("");
    trickle.trickle = true;
    media.reply("/trickle.png", trickle);
    const std::string source = media.url("/trickle.png");
    EXPECT_EQ(cachedImagePath(source, true), "");
    // No ASSERT stands between the two calls, so a failed expectation still gets here. Without
    // this line later tests would run with a deadline of one second.
    setPictureDeadline(kPictureDeadlineSeconds);
    EXPECT_FALSE(pathExists(cacheFilePath(source) + ".part"));
    EXPECT_FALSE(fileExists(cacheFilePath(source)));
}

// Start-up hands in the image decoder's check: a download it cannot show is not kept.
TEST_F(ImageDownload, APictureThatCannotBeShownIsNotKept) {
    // PictureCheck is a plain function pointer, so the lambda can capture nothing. It cannot reach
    // the fixture's png and makes the same picture again.
    setPictureCheck([](const std::string& path, std::string& why) {
        std::string bytes;
        readFile(path, bytes);
        why = "not the test's picture";
        return bytes == test::solidPng(8, 8, 200, 60, 60);
    });
    media.reply("/png.png", test::bytesReply(png));
    // By size and first bytes this would be kept, as the 65 'x' of the first test are, so the
    // refusal comes from the check.
    media.reply("/noise.png", test::bytesReply(std::string(100, 'x')));
    EXPECT_EQ(cachedImagePath(media.url("/png.png"), true), cacheFilePath(media.url("/png.png")));
    EXPECT_EQ(cachedImagePath(media.url("/noise.png"), true), "");
    EXPECT_FALSE(fileExists(cacheFilePath(media.url("/noise.png"))));
    EXPECT_FALSE(pathExists(cacheFilePath(media.url("/noise.png")) + ".part"));
    // Other tests store plain 'x' bytes or zeros, which this check would turn down.
    setPictureCheck(nullptr);
}

TEST_F(ImageDownload, ScreenScraperMediaIsFetchedWithTodaysLoginAndCachedWithout) {
    signInScreenScraper();
    media.reply("/api2/mediaJeu.php", test::bytesReply(png));
    // An address as it may have been saved earlier, with an old login and an output parameter in
    // it.
    const std::string stored = media.url(
        "/api2/mediaJeu.php?devid=old&devpassword=oldpw&softname=QuarnWin&ssid=olduser&sspassword=olduserpw"
        "&output=json&systemeid=1&jeuid=3&media=box-2D(us)");
    const std::string cache = cachedImagePath(stored, true);
    ASSERT_FALSE(cache.empty());
    // The key drops the login, softname and output, and keeps the three parameters that choose the
    // picture in their order. A new password therefore does not lose the cached cover.
    EXPECT_EQ(fileName(cache), sha1Hex(media.url("/api2/mediaJeu.php?systemeid=1&jeuid=3&media=box-2D(us)")) + ".img");
    // The current login replaces the stored one at the front, escaped for an address: a space
    // becomes %20 and an & becomes %26, which would otherwise start a new parameter.
    EXPECT_EQ(media.requests()[0].target,
              "/api2/mediaJeu.php?devid=devel&devpassword=dev%20pw%262&softname=QuarnWin&ssid=player"
              "&sspassword=user%20pw%261&systemeid=1&jeuid=3&media=box-2D(us)");

    // Different login values and no ssid at all, yet the same three remaining parameters, hence
    // the same cache file and no second request.
    const std::string otherLogin = media.url(
        "/api2/mediaJeu.php?devid=x&devpassword=y&softname=QuarnWin&systemeid=1&jeuid=3&media=box-2D(us)");
    EXPECT_EQ(cachedImagePath(otherLogin, true), cache) << "one cover, one file, whoever logged in";
    EXPECT_EQ(media.requests().size(), 1u);

    // Another origin gets the address exactly as stored: none of the user's passwords.
    api.reply("/api2/mediaJeu.php", test::bytesReply(png));
    // The path is the same as on media, so it is the origin that decides whether the login is put
    // in.
    const std::string elsewhere = api.url("/api2/mediaJeu.php?devid=old&jeuid=3");
    ASSERT_FALSE(cachedImagePath(elsewhere, true).empty());
    EXPECT_EQ(api.requests()[0].target, "/api2/mediaJeu.php?devid=old&jeuid=3");
    // The old passwords and the signed-in ones all contain "pw", so one search covers them.
    EXPECT_EQ(settingsFileText().find("pw"), std::string::npos) << "no password reaches settings.json";
}

}  // namespace
}  // namespace qn::covers
