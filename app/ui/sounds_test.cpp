/*
 * Tests the built-in clips, the volume arithmetic, the rate limits, the stored settings and the
 * handling of custom files. The fixture replaces clock, player, stop and streaming with its own
 * members through resetForTesting, so a test sets the time by hand and judges by the WAV images
 * gathered in played. Fixture tests start with the sound settings removed and the "UISounds"
 * folder deleted. A restart drops the module's memory but keeps the settings, which is how a
 * stored value gets read again.
 */
#include "app/ui/sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/ui/sound_clips.h"
#include "app/ui/sounds_testing.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "testing/temp_dir.h"

namespace qn::sounds {
namespace {

// A 16-bit mono PCM WAV image holding the given samples.
std::string wavOf(const std::vector<int16_t>& samples, int bits = 16) {
    auto put16 = [](std::string& s, unsigned v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto put32 = [&](std::string& s, unsigned v) {
        // Low half first, as WAV is little-endian: 44100 is 0xAC44 and goes in as 44 AC 00 00.
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    const unsigned dataBytes = static_cast<unsigned>(samples.size() * (bits / 8));
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, so five
    // 16-bit samples give 46.
    put32(s, 36 + dataBytes);
    s += "WAVEfmt ";
    put32(s, 16);
    // Format 1 is PCM, the one scaleWavVolume accepts; the next field is the single channel.
    put16(s, 1);
    put16(s, 1);
    put32(s, 44100);
    put32(s, 44100 * (bits / 8));
    put16(s, bits / 8);
    put16(s, static_cast<unsigned>(bits));
    s += "data";
    put32(s, dataBytes);
    for (int16_t v : samples) {
        if (bits == 16) {
            put16(s, static_cast<uint16_t>(v));
        } else {
            // The values are meant as 0 to 255 here, and the cast keeps the low byte, so 255 is
            // stored as 0xFF.
            s.push_back(static_cast<char>(v));
        }
    }
    return s;
}

// Runs the module against a hand-set clock and a player that records instead of sounding.
class Sounds : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings is a shared instance that resetForTesting doesn't touch, so values from an
        // earlier test would otherwise be loaded again.
        for (const char* key : {"UISounds.Enabled", "UISounds.Volume", "UISounds.Retro", "UISounds.Off", "UISounds.Custom"}) {
            Settings::instance().remove(key);
        }
        removeTree(joinPath(dataFolder(), "UISounds"));
        played.clear();
        clock = 100.0;
        restart();
    }

    // A new run of the program: settings are read again, nothing of the last run is remembered.
    void restart() {
        SoundEnvironment env;
        // The callbacks read the fixture's members when they are called, so assigning clock or
        // streaming is enough to change what the module sees.
        env.now = [this] { return clock; };
        env.play = [this](const std::string& wav) { played.push_back(wav); };
        env.stop = [this] { ++stops; };
        env.streaming = [this] { return streaming; };
        resetForTesting(env);
    }

    // The event whose built-in standard clip was played, -1 for anything else.
    static int eventOf(const std::string& wav) {
        // Compares whole images, so it recognizes an event only at full volume and in the standard
        // style; a scaled, retro or custom sound gives -1.
        for (int event = 0; event < 9; ++event) {
            if (wav == builtInClip(event, false)) return event;
        }
        return -1;
    }

    std::vector<int> playedEvents() const {
        std::vector<int> events;
        for (const auto& wav : played) events.push_back(eventOf(wav));
        return events;
    }

    double clock = 100.0;
    bool streaming = false;
    int stops = 0;
    std::vector<std::string> played;
};

TEST(SoundClips, BuiltInClipsHaveTheFixedFormatAndLengths) {
    struct Case {
        int event;
        size_t standard, retro;
    };
    // Whole image sizes, header included: 4454 less 44 is 4410 bytes, which is 2205 samples or 50
    // ms at 44,100 Hz.
    const Case cases[] = {{0, 4454, 3572},   {1, 5336, 3572},   {2, 6218, 5336},   {3, 10628, 8864}, {4, 8864, 7100},
                          {5, 17684, 14156}, {6, 39734, 26504}, {7, 79424, 61782}, {8, 17684, 14156}};
    for (const Case& c : cases) {
        for (bool retro : {false, true}) {
            const std::string clip(builtInClip(c.event, retro));
            ASSERT_EQ(clip.size(), retro ? c.retro : c.standard) << c.event << " retro " << retro;
            // The canonical header: PCM, mono, 44,100 Hz, 88,200 bytes/s, block 2, 16 bits, data right after.
            const std::string expectedFmt("fmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 24);
            EXPECT_EQ(clip.substr(0, 4), "RIFF");
            EXPECT_EQ(clip.substr(8, 4), "WAVE");
            EXPECT_EQ(clip.substr(12, 24), expectedFmt);
            EXPECT_EQ(clip.substr(36, 4), "data");
            const auto le32 = [&](size_t at) {
                return static_cast<size_t>(static_cast<unsigned char>(clip[at]) | static_cast<unsigned char>(clip[at + 1]) << 8 |
                                           static_cast<unsigned char>(clip[at + 2]) << 16 |
                                           static_cast<size_t>(static_cast<unsigned char>(clip[at + 3])) << 24);
            };
            // The RIFF size covers all but the first 8 bytes: 4446 for the 4454-byte clip.
            EXPECT_EQ(le32(4), clip.size() - 8);
            // The samples start at 44, right after the "data" size, and fill the rest of the
            // image.
            EXPECT_EQ(le32(40), clip.size() - 44);
        }
        // Catches a table entry whose standard and retro halves name the same array.
        EXPECT_NE(builtInClip(c.event, false), builtInClip(c.event, true));
    }
    // 9 is the first id past the table.
    EXPECT_TRUE(builtInClip(9, false).empty());
}

TEST(SoundClips, VolumeScalesSixteenAndEightBitSamplesRoundingHalvesAwayFromZero) {
    // At 0.5 the samples 3, -3 and 1 land on 1.5, -1.5 and 0.5, the halves whose rounding matters;
    // -32768 is the lowest 16-bit value.
    std::string wav = wavOf({3, -3, 1000, -32768, 1});
    scaleWavVolume(wav, 0.5);
    EXPECT_EQ(wav, wavOf({2, -2, 500, -16384, 1}));

    // 255 is 127 above silence: 63.5 rounds to 64 and gives 192. 0 is 128 below, so -64 gives 64.
    std::string eight = wavOf({128, 131, 125, 255, 0}, 8);
    scaleWavVolume(eight, 0.5);
    EXPECT_EQ(eight, wavOf({128, 130, 126, 192, 64}, 8));

    // Not PCM: left at full level.
    std::string other = wavOf({1000});
    // Byte 20 is the low byte of the format tag: 12 bytes of RIFF header, then 8 of chunk header.
    other[20] = 3;
    const std::string before = other;
    scaleWavVolume(other, 0.5);
    EXPECT_EQ(other, before);

    // A data chunk cut short by the end of the file is scaled as far as it goes.
    std::string cut = wavOf({400, 400, 400});
    // 50 bytes become 47. The samples start at 44, so one whole sample and the low byte of the
    // second remain; the first is halved to 200 and the lone byte stays as it was.
    cut.resize(cut.size() - 3);
    scaleWavVolume(cut, 0.5);
    EXPECT_EQ(cut, wavOf({200, 400, 400}).substr(0, cut.size()));
}

TEST_F(Sounds, RateLimitsKeepRapidSoundsFromPilingUp) {
    struct Step {
        double at;
        Event event;
        bool plays;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Times are in seconds from the start of a case. The exact 0.25 case plays because the limit
    // uses a strict comparison, and 100.0 and 100.25 are exact in binary, so no rounding blurs the
    // difference.
    const Case cases[] = {
        {"same minor 20 ms apart", {{0.0, Event::GameMove, true}, {0.020, Event::GameMove, false}}},
        {"same minor 30 ms apart", {{0.0, Event::GameMove, true}, {0.030, Event::GameMove, true}}},
        {"minor 0.2 s after launch", {{0.0, Event::Launch, true}, {0.2, Event::GameMove, false}}},
        {"minor 0.3 s after launch", {{0.0, Event::Launch, true}, {0.3, Event::GameMove, true}}},
        {"minor exactly 0.25 s after", {{0.0, Event::Select, true}, {0.25, Event::Move, true}}},
        {"back 50 ms after select", {{0.0, Event::Select, true}, {0.050, Event::Back, false}}},
        {"back 100 ms after select", {{0.0, Event::Select, true}, {0.100, Event::Back, true}}},
        {"back 50 ms after back", {{0.0, Event::Back, true}, {0.050, Event::Back, true}}},
        {"back 20 ms after back", {{0.0, Event::Back, true}, {0.020, Event::Back, false}}},
    };
    for (const Case& c : cases) {
        // Clears the limits' memory and the recorded sounds; the clock goes back to 100 for each
        // case, so old times would otherwise block its first event.
        SetUp();
        std::vector<int> expected;
        for (const Step& step : c.steps) {
            clock = 100.0 + step.at;
            play(step.event);
            if (step.plays) expected.push_back(static_cast<int>(step.event));
        }
        // Compares the ids in order, so a wrong event fails as well as a missing or extra one.
        EXPECT_EQ(playedEvents(), expected) << c.name;
    }
}

TEST_F(Sounds, SwitchedOffMajorEventStillCountsForTheLimitsAndTheDeferredSelect) {
    setEventOn(static_cast<int>(Event::Launch), false);
    EXPECT_EQ(Settings::instance().get("UISounds.Off"), nlohmann::json::array({"launch"}));
    // Queued while majorCount is 0. The silent Launch then raises it to 1, so playDeferred finds a
    // difference and drops the Select.
    queueDeferred(Event::Select);
    play(Event::Launch);
    // 0.1 s after Launch is still within the 0.25 s in which minor events are held back.
    clock += 0.1;
    play(Event::GameMove);
    playDeferred();
    EXPECT_TRUE(played.empty());

    setEventOn(static_cast<int>(Event::Launch), true);  // switching on previews it
    EXPECT_EQ(playedEvents(), std::vector<int>{static_cast<int>(Event::Launch)});
    EXPECT_EQ(Settings::instance().get("UISounds.Off"), nlohmann::json::array());
}

TEST_F(Sounds, DeferredSelectPlaysAtTheEndOfTheFrameAfterAMinorEvent) {
    queueDeferred(Event::Select);
    // Move is minor and leaves majorCount alone, so the Select queued before it is still due. It
    // plays at the same clock value because the 25 ms limit concerns repeats of one event.
    play(Event::Move);
    playDeferred();
    EXPECT_EQ(playedEvents(), (std::vector<int>{0, 5}));
    playDeferred();  // nothing is left over for the next frame
    EXPECT_EQ(played.size(), 2u);
}

TEST_F(Sounds, VolumeZeroIsSilentAndHalfVolumeHalvesTheClip) {
    setVolume(0.0);
    // Silent, but its time is recorded all the same, as the volume is looked at after the limits.
    play(Event::Select);
    preview(static_cast<int>(Event::Select));
    EXPECT_TRUE(played.empty());

    setVolume(0.5);
    EXPECT_EQ(Settings::instance().getDouble("UISounds.Volume", -1), 0.5);
    // Moves past the 25 ms repeat limit that the silent Select above has started.
    clock += 1;
    play(Event::Select);
    ASSERT_EQ(played.size(), 1u);
    std::string expected(builtInClip(static_cast<int>(Event::Select), false));
    scaleWavVolume(expected, 0.5);
    EXPECT_EQ(played[0], expected);

    // 0.999 isn't below the scaling threshold, so the clip must come out byte for byte unchanged,
    // and rebuilt from the original, not from the halved image.
    setVolume(0.999);
    preview(static_cast<int>(Event::Select));
    EXPECT_EQ(played.back(), builtInClip(static_cast<int>(Event::Select), false));
}

TEST_F(Sounds, StoredSettingsAreReadWithTheirRules) {
    struct Case {
        nlohmann::json stored;
        double volume;
    };
    // 3 and -1 are clamped to the range, text falls back to the default 1.0, and 0.25 is taken as
    // it is.
    const Case cases[] = {{3, 1.0}, {-1, 0.0}, {"loud", 1.0}, {0.25, 0.25}};
    for (const Case& c : cases) {
        // Settings are read once per run, so each stored value needs a new run before it is seen.
        SetUp();
        Settings::instance().set("UISounds.Volume", c.stored);
        EXPECT_EQ(volume(), c.volume) << c.stored;
    }
    SetUp();
    // The number 7 is also the id of Launch, but entries count by their text key, so Launch stays
    // on; "nonsense" matches no event.
    Settings::instance().set("UISounds.Off", nlohmann::json::array({"edge", 7, "nonsense", "back"}));
    // Text isn't a boolean, so the default, on, applies.
    Settings::instance().set("UISounds.Enabled", "yes");
    EXPECT_FALSE(isEventOn(2));
    EXPECT_FALSE(isEventOn(8));
    EXPECT_TRUE(isEventOn(7));
    EXPECT_TRUE(isEnabled());
}

TEST_F(Sounds, StreamingSilencesEventsButNotThePreview) {
    streaming = true;
    play(Event::Select);
    EXPECT_TRUE(played.empty());
    // A preview records no time either, so the later play at the same clock value isn't taken for
    // a repeat.
    preview(static_cast<int>(Event::Select));
    EXPECT_EQ(played.size(), 1u);
    streaming = false;
    play(Event::Select);  // the streamed event left no rate-limit trace
    EXPECT_EQ(played.size(), 2u);
}

TEST_F(Sounds, MasterSwitchOffSilencesEverything) {
    setEnabled(false);
    play(Event::Launch);
    // The preview obeys the master switch too, although it ignores streaming.
    preview(static_cast<int>(Event::Launch));
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(Settings::instance().get("UISounds.Enabled"), false);
}

// Adds files for the user to choose, kept in a temporary folder apart from the data folder that
// receives the copies.
class CustomSounds : public Sounds {
protected:
    std::string chosen(const std::string& name, const std::string& bytes) {
        const std::string path = files.file(name);
        qn::test::writeTestFile(path, bytes);
        return path;
    }
    // The message of an import, "" when it was made (a refused one always says why).
    std::string importMessage(int event, const std::string& file) {
        std::string why;
        const bool imported = importCustom(event, file, why);
        EXPECT_EQ(imported, why.empty()) << file;
        return why;
    }
    qn::test::TempDir files{"quarn-sounds"};
};

TEST_F(CustomSounds, ImportChecksSizeAndWavMarks) {
    const int select = static_cast<int>(Event::Select);
    std::string atLimit = wavOf({1, 2, 3});
    // Exactly the largest size accepted. Growing the image with zeros leaves the marks at its
    // start intact, and those are what the import looks at.
    atLimit.resize(2097152, '\0');
    // One byte more is refused for its size, before its contents are read.
    std::string overLimit = atLimit + '\0';
    struct Case {
        std::string file;
        std::string error;
    };
    // The 12-byte file is just long enough to hold both marks and is accepted without any chunk;
    // the 11-byte one falls short by a letter.
    const Case cases[] = {
        {chosen("limit.wav", atLimit), ""},
        {chosen("big.wav", overLimit), "big.wav is larger than 2 MB. Sound effects can be up to 2 MB."},
        {chosen("tiny.wav", std::string("RIFF\1\2\3\4WAVE", 12)), ""},
        {chosen("eleven.wav", std::string("RIFF\1\2\3\4WAV", 11)), "eleven.wav isn't a WAV file. Quarn plays WAV sound effects."},
        {chosen("song.mp3", "ID3 not a wave file at all"), "song.mp3 isn't a WAV file. Quarn plays WAV sound effects."},
        {files.file("missing.wav"), "Couldn't read missing.wav."},
    };
    // The cases run in order for the same event: limit.wav is imported first and tiny.wav takes
    // its place, while the refused files change nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(importMessage(select, c.file), c.error) << c.file;
    }
    // The last accepted import is the event's sound: a copy in "UISounds", named by key and time.
    const std::string copy = customPath(select);
    EXPECT_EQ(parentPath(copy), joinPath(dataFolder(), "UISounds"));
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(fileName(copy).rfind("select_", 0), 0u);
    // A single entry shows that the refused files left nothing in the settings.
    EXPECT_EQ(Settings::instance().get("UISounds.Custom"), nlohmann::json({{"select", copy}}));
}

TEST_F(CustomSounds, CustomSoundPlaysWithRetroOnAndFallsBackWhenItsCopyIsGone) {
    const int back = static_cast<int>(Event::Back);
    const std::string mine = wavOf({7, 7, 7});
    ASSERT_EQ(importMessage(back, chosen("mine.wav", mine)), "");
    // Marks the buffers stale, yet the custom file must still win over the retro clip.
    setRetro(true);
    play(Event::Back);
    EXPECT_EQ(played.back(), mine);

    // Removed without the module's knowledge. The old sound is still in its buffer, so the
    // fallback shows only after a rebuild.
    std::remove(customPath(back).c_str());
    setVolume(1.0);  // any change rebuilds
    clock += 1;
    play(Event::Back);
    // The fallback follows the current style, so it is the retro clip.
    EXPECT_EQ(played.back(), builtInClip(back, true));

    // On the next start the entry whose file is gone is ignored.
    restart();
    EXPECT_EQ(customPath(back), "");
}

TEST_F(CustomSounds, ReplacingOrResettingDeletesOnlyTheCopyQuarnMade) {
    const int edge = static_cast<int>(Event::Edge);
    ASSERT_EQ(importMessage(edge, chosen("a.wav", wavOf({1}))), "");
    const std::string first = customPath(edge);
    // This clock feeds the rate limits only. Copies are named by the system time, so both imports
    // may still get the same name.
    clock += 1;
    // Importing again replaces the copy (a new name, or the same name within one second).
    ASSERT_EQ(importMessage(edge, chosen("b.wav", wavOf({2}))), "");
    const std::string second = customPath(edge);
    if (second != first) {
        EXPECT_FALSE(pathExists(first));
    }
    EXPECT_TRUE(fileExists(second));
    resetCustom(edge);
    EXPECT_FALSE(pathExists(second));
    EXPECT_EQ(customPath(edge), "");
    EXPECT_EQ(Settings::instance().get("UISounds.Custom"), nlohmann::json::object());

    // Paths edited by hand into settings.json: a file elsewhere, one reached through "..", and a
    // link inside "UISounds" are forgotten, never deleted; a folder is no sound at all.
    const std::string sounds = joinPath(dataFolder(), "UISounds");
    // Lies in the test's own folder, so its parent isn't "UISounds".
    const std::string outside = chosen("keep.wav", wavOf({3}));
    const std::string beside = joinPath(dataFolder(), "keep2.wav");
    qn::test::writeTestFile(beside, wavOf({4}));
    const std::string link = joinPath(sounds, "edge_2.wav");
    // The link's parent is the right folder, so only the check for a regular file can save it.
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    const std::string folder = joinPath(sounds, "edge_3.wav");
    ASSERT_TRUE(createDirectories(joinPath(folder, "inner")));
    // One path for each ground on which deletion is refused: a foreign parent, a parent that
    // changes once ".." is resolved, and a link in the right folder.
    for (const std::string& handEdited : {outside, joinPath(sounds, "../keep2.wav"), link}) {
        Settings::instance().set("UISounds.Custom", nlohmann::json({{"edge", handEdited}}));
        restart();
        // Makes sure the path was really loaded; if it had been ignored, the deletion check would
        // not be reached and the test would prove nothing.
        ASSERT_EQ(customPath(edge), handEdited);
        // Covers both routes to the deletion: replacing the sound by an import, and resetting it.
        if (handEdited == outside) {
            ASSERT_EQ(importMessage(edge, chosen("c.wav", wavOf({5}))), "");
        } else {
            resetCustom(edge);
        }
        EXPECT_TRUE(pathExists(handEdited)) << handEdited;
    }
    // Checked again after all three rounds, since this file is also the link's target.
    EXPECT_TRUE(fileExists(outside));
    EXPECT_TRUE(fileExists(beside));
    Settings::instance().set("UISounds.Custom", nlohmann::json({{"edge", folder}}));
    restart();
    // A folder fails the file test while the settings are loaded, so it doesn't become the event's
    // sound and no reset can reach it.
    EXPECT_EQ(customPath(edge), "");
    EXPECT_TRUE(dirExists(joinPath(folder, "inner")));
}

}  // namespace
}  // namespace qn::sounds
