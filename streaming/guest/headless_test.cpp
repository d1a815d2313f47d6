/*
 * Runs the headless guest end to end against a fake host in the same process, once with real H.264
 * pictures and then with two joins that never play. Output goes to a temporary file that is read
 * back whole for its status lines. The exit code, the requests the host received and the PNG on
 * disk show the rest.
 */
#include "streaming/guest/headless.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include "foundation/paths.h"
#include "streaming/guest/test_support/fake_host.h"
#include "streaming/guest/invite_line.h"
#include "streaming/guest/test_support/log_capture.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "platform/linux/video_encoder/test_support/test_units.h"

namespace qn::guest {
namespace {

std::string readAll(std::FILE* file) {
    // The runner wrote through this same stream, so it must be repositioned before reading can
    // start, and from the beginning.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// The headless runner against a host whose picture connection carries real H.264: it leaves after
// the pictures asked for, writes the last one, and says what happened on its output.
TEST(Headless, PlaysTheAskedNumberOfPicturesAndWritesTheLast) {
    // SDL's dummy driver lets the session open its sound on a machine without a sound device.
    test::ScopedEnvironment sound("SDL_AUDIODRIVER", std::string("dummy"));
    test::TempDir dir;
    test::FakeHost host;
    // The first quadrant is red and the last white, which the pixel checks at the end rely on.
    const test::Yuv quadrants[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    test::TestUnits encoder(320, 240);
    const auto picture = test::quadrantPicture(320, 240, quadrants);
    // Five units for three asked pictures, so leaving comes from the count and not from the stream
    // running out. Only the first is a keyframe.
    for (int n = 0; n < 5; ++n) {
        const auto unit = encoder.encode(picture, n == 0);
        host.videoMessages.push_back(net::makeVideoMessage(n == 0, 320, 240, unit.data(), unit.size()));
    }
    host.holdVideo = true;
    host.pairAnswer = "{\"ok\":true,\"status\":\"paired\"}";
    test::LogCapture log;

    std::FILE* out = std::tmpfile();
    HeadlessOptions options;
    options.joinText = "127.0.0.1";
    options.seat = 3;
    options.frames = 3;
    options.dumpFramePath = dir.file("last.png");
    options.writeLog = true;
    options.hostPorts = [&host](GuestApp& app) { host.serve(app); };
    EXPECT_EQ(runHeadless(options, out), 0);
    const std::string text = readAll(out);
    std::fclose(out);
    EXPECT_NE(text.find("Asking the host to pair\u2026\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Playing as Player 2. I flips the picture. Esc leaves.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Disconnected.\n"), std::string::npos) << text;
    // The seat asked for is a preference: 3 is sent here, while the status above names Player 2.
    EXPECT_NE(host.body("/quarn/v1/stream/start").find("\"preferredSeat\":3"), std::string::npos);
    // One stop only, although the runner calls leave both on the third picture and after its loop.
    EXPECT_EQ(host.count("/quarn/v1/stream/stop"), 1);
    EXPECT_TRUE(log.has("Quarn Linux guest started (headless)"));

    int width = 0, height = 0, channels = 0;
    unsigned char* png = stbi_load(dir.file("last.png").c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // The middle of the top left quadrant, x 80 and y 60: byte (60 * 320 + 80) * 4 = 77120.
    const unsigned char* topLeft = png + (60 * 320 + 80) * 4;
    const unsigned char* bottomRight = png + (180 * 320 + 240) * 4;
    // Limits instead of exact values, because the video coding is lossy. Red in byte 0 also shows
    // that the blue and red bytes were swapped.
    EXPECT_GT(topLeft[0], 200);  // red
    EXPECT_LT(topLeft[2], 60);
    EXPECT_GT(bottomRight[1], 200);  // white
    stbi_image_free(png);
}

TEST(Headless, ASessionThatNeverPlayedEndsWithOne) {
    test::TempDir dir;
    test::FakeHost host;
    host.pairStatuses = {"denied"};
    std::FILE* out = std::tmpfile();
    HeadlessOptions options;
    options.joinText = "127.0.0.1";
    options.dumpFramePath = dir.file("none.png");
    options.hostPorts = [&host](GuestApp& app) { host.serve(app); };
    EXPECT_EQ(runHeadless(options, out), 1);
    const std::string text = readAll(out);
    std::fclose(out);
    // The two lines follow each other because the last statuses are printed before the picture is
    // saved.
    EXPECT_NE(text.find("The host denied pairing.\nNo picture arrived to save.\n"), std::string::npos) << text;
    EXPECT_FALSE(fileExists(dir.file("none.png")));

    std::FILE* invite = std::tmpfile();
    HeadlessOptions byInvite;
    byInvite.joinText = "QUARN1 ABC123";
    EXPECT_EQ(runHeadless(byInvite, invite), 1);
    // No line about a missing picture here, since this run names no file to write.
    EXPECT_EQ(readAll(invite), std::string(kIncompleteInviteText) + "\n");
    std::fclose(invite);
}

}  // namespace
}  // namespace qn::guest
