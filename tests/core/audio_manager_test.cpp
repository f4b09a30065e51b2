/*
 * Tests the sound effect manager without listening to it: results are read from return values,
 * printed messages, stored volumes, play counts and the state of the mixing channels. The fixture
 * starts an initialised manager for the tests of loading, volume, channels and mute, while
 * standalone tests cover use before init. Samples are loaded under an id, and later calls refer to
 * that id. The last test routes SDL's audio output into a file and inspects its bytes to show that
 * a played effect reaches the device.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "Core/AudioManager.h"
#include "support/OutputCapture.h"

namespace {

using ROZUdeduz::Core::AudioManager;

constexpr const char* kConfirm = "./assets/sounds/command_confirm.wav";
constexpr const char* kKeypress = "./assets/sounds/keypress.wav";

// Before init, loading fails with an error, while playing, setting volumes and quitting do nothing
// and print nothing. The master volume of 5 is dropped too: it still reads 128 afterwards.
TEST(AudioManagerNotInitialised, EverythingIsRefusedOrSilent) {
    AudioManager audio;
    orbitra_test::OutputCapture capture;
    EXPECT_FALSE(audio.loadSoundEffect("keypress", kKeypress));
    EXPECT_EQ(capture.err(), "AudioManager Error: Cannot load sound effect, AudioManager not initialized.\n");
    capture.clear();
    audio.playSoundEffect("keypress", 0, -1);
    audio.setMasterVolumeSFX(5);
    audio.setSoundEffectVolume("keypress", 5);
    audio.quit();
    EXPECT_EQ(capture.out() + capture.err(), "");
    EXPECT_EQ(audio.masterVolume(), 128);
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This capture ends with SetUp, so the init message does not show up in the output a test
        // body captures for itself.
        orbitra_test::OutputCapture capture;
        ASSERT_TRUE(audio_.init());
        EXPECT_EQ(capture.out(), "AudioManager initialized successfully.\n");
    }
    AudioManager audio_;
};

// A repeated init still counts as success and only changes the message. A repeated quit is silent,
// so two calls leave a single line.
TEST_F(AudioManagerTest, InitTwiceAndQuitTwice) {
    orbitra_test::OutputCapture capture;
    EXPECT_TRUE(audio_.init());
    EXPECT_EQ(capture.out(), "AudioManager already initialized.\n");
    capture.clear();
    audio_.quit();
    audio_.quit();
    EXPECT_EQ(capture.out(), "AudioManager quitting...\n");
    EXPECT_FALSE(audio_.isInitialized());
}

TEST_F(AudioManagerTest, LoadOverwriteAndFailedOverwrite) {
    orbitra_test::OutputCapture capture;
    ASSERT_TRUE(audio_.loadSoundEffect("click", kKeypress));
    EXPECT_EQ(capture.out(), "AudioManager: Loaded sound effect 'click' from ./assets/sounds/keypress.wav\n");
    capture.clear();
    ASSERT_TRUE(audio_.loadSoundEffect("click", kConfirm));
    EXPECT_EQ(capture.out(),
              "AudioManager Warning: Sound effect with ID 'click' already loaded. Overwriting.\n"
              "AudioManager: Loaded sound effect 'click' from ./assets/sounds/command_confirm.wav\n");
    capture.clear();
    // The old sample is freed before the new file is read: a failed load leaves no sample.
    EXPECT_FALSE(audio_.loadSoundEffect("click", "./assets/sounds/none.wav"));
    // Searches for the fixed part only, since the reason after "Error: " comes from outside the
    // manager.
    EXPECT_NE(capture.err().find("AudioManager Error: Failed to load sound effect './assets/sounds/none.wav'. Error: "), std::string::npos);
    capture.clear();
    // The id was loaded twice with success, yet after the failed overwrite it plays nothing, and
    // the play count reads 0 instead of the call failing.
    audio_.playSoundEffect("click", 0, -1);
    EXPECT_EQ(capture.err(), "AudioManager Warning: Sound effect with ID 'click' not found or null.\n");
    EXPECT_EQ(audio_.playCount("click"), 0);
}

// Volumes are held within 0 to 128, so 200 becomes 128 and -5 becomes 0. Setting the master writes
// its value into the loaded samples, and a later per-sample call replaces that value again: the
// last call wins.
TEST_F(AudioManagerTest, VolumesAreClampedAndMasterOverridesPerSample) {
    ASSERT_TRUE(audio_.loadSoundEffect("a", kKeypress));
    ASSERT_TRUE(audio_.loadSoundEffect("b", kConfirm));
    orbitra_test::OutputCapture capture;
    audio_.setMasterVolumeSFX(200);
    EXPECT_EQ(audio_.masterVolume(), 128);
    audio_.setMasterVolumeSFX(-5);
    EXPECT_EQ(audio_.masterVolume(), 0);
    EXPECT_EQ(audio_.soundEffectVolume("a"), 0);
    EXPECT_EQ(capture.out(), "AudioManager: Master SFX volume set to 128\nAudioManager: Master SFX volume set to 0\n");
    capture.clear();
    // The master is 0 at this point, yet 300 is stored as 128 and 77 as 77: a sample's stored
    // volume is neither capped nor scaled by the master.
    audio_.setSoundEffectVolume("a", 300);
    EXPECT_EQ(audio_.soundEffectVolume("a"), 128);
    audio_.setSoundEffectVolume("a", -1);
    EXPECT_EQ(audio_.soundEffectVolume("a"), 0);
    audio_.setSoundEffectVolume("a", 77);
    EXPECT_EQ(audio_.soundEffectVolume("a"), 77);
    EXPECT_EQ(audio_.masterVolume(), 0);  // per-sample volume leaves the master alone
    EXPECT_EQ(capture.out() + capture.err(), "");
    audio_.setSoundEffectVolume("nope", 3);
    EXPECT_EQ(capture.err(), "AudioManager Warning: Sound effect ID 'nope' not found for setting volume.\n");
    // Replaces the 77 set on "a" above, and the 0 that "b" got from the earlier master call.
    audio_.setMasterVolumeSFX(64);
    EXPECT_EQ(audio_.soundEffectVolume("a"), 64);
    EXPECT_EQ(audio_.soundEffectVolume("b"), 64);
    // A newly loaded sample takes the master volume.
    ASSERT_TRUE(audio_.loadSoundEffect("c", kKeypress));
    EXPECT_EQ(audio_.soundEffectVolume("c"), 64);
}

TEST_F(AudioManagerTest, PlaysOnFreeChannelsUntilAllAreBusy) {
    // The sample has to outlast the loop below. If one ended early, its channel would be free
    // again and the count would rise past the number of channels.
    ASSERT_TRUE(audio_.loadSoundEffect("long", "./assets/sounds/alert.wav"));
    // Three more requests than channels: with eight channels, 11 requests give a count of 8,
    // because a dropped play is not counted.
    for (int i = 0; i < ROZUdeduz::Core::MIX_CHANNELS + 3; ++i) audio_.playSoundEffect("long", 0, -1);
    // Each play takes the first free channel; with all eight busy further plays are dropped.
    EXPECT_EQ(audio_.playCount("long"), ROZUdeduz::Core::MIX_CHANNELS);
}

TEST_F(AudioManagerTest, MuteStopsAndSilencesEveryEffectAndKeepsTheVolumes) {
    ASSERT_TRUE(audio_.loadSoundEffect("long", "./assets/sounds/alert.wav"));
    ASSERT_TRUE(audio_.loadSoundEffect("click", kKeypress));
    // Differs from the master's 128, so the check further down can tell a kept volume from one
    // that was reset.
    audio_.setSoundEffectVolume("click", 90);
    for (int i = 0; i < 3; ++i) audio_.playSoundEffect("long", 0, -1);
    ASSERT_EQ(audio_.playCount("long"), 3);

    orbitra_test::OutputCapture capture;
    // Only a change of state is announced, so the second call adds no line.
    audio_.setMute(true);
    audio_.setMute(true);
    EXPECT_EQ(capture.out(), "AudioManager: Sound effects muted.\n");
    EXPECT_TRUE(audio_.isMuted());
    for (int channel = 0; channel < ROZUdeduz::Core::MIX_CHANNELS; ++channel) {
        EXPECT_FALSE(ROZUdeduz::Core::Mix_Playing(channel)) << "what was playing stops, channel " << channel;
    }
    audio_.playSoundEffect("long", 0, -1);
    audio_.playSoundEffect("click", 0, -1);
    // Still the three plays from before the mute: a request made while muted is not counted.
    EXPECT_EQ(audio_.playCount("long"), 3);
    EXPECT_EQ(audio_.playCount("click"), 0);
    EXPECT_FALSE(ROZUdeduz::Core::Mix_Playing(0));
    // The effective volume is 0 while muted and equals the master otherwise; the stored master and
    // sample volumes stay readable unchanged.
    EXPECT_EQ(audio_.effectiveVolume(), 0);
    EXPECT_EQ(audio_.masterVolume(), 128);
    EXPECT_EQ(audio_.soundEffectVolume("click"), 90);
    // A missing id is still reported while muted.
    audio_.playSoundEffect("nope", 0, -1);
    EXPECT_NE(capture.err().find("Sound effect with ID 'nope' not found"), std::string::npos);
    // The master volume can be set while muted; it applies once the sound is back.
    audio_.setMasterVolumeSFX(40);
    // The stored sample volume moves from 90 to 40 at once, even though nothing is audible until
    // the mute is lifted.
    EXPECT_EQ(audio_.soundEffectVolume("click"), 40);
    EXPECT_EQ(audio_.effectiveVolume(), 0);

    capture.clear();
    audio_.setMute(false);
    EXPECT_EQ(capture.out(), "AudioManager: Sound effects unmuted.\n");
    EXPECT_EQ(audio_.effectiveVolume(), 40);
    audio_.playSoundEffect("click", 0, -1);
    EXPECT_EQ(audio_.playCount("click"), 1);
}

// Unlike the master volume, which is ignored before init, the mute flag is kept, and init must not
// reset it.
TEST(AudioManagerMute, SetBeforeInitHoldsAfterIt) {
    AudioManager audio;
    audio.setMute(true);
    ASSERT_TRUE(audio.init());
    ASSERT_TRUE(audio.loadSoundEffect("click", kKeypress));
    audio.playSoundEffect("click", 0, -1);
    EXPECT_EQ(audio.playCount("click"), 0);
    EXPECT_TRUE(audio.isMuted());
}

// The disk driver writes exactly what the device mixed into a file.
TEST(AudioMixing, SoundReachesTheDevice) {
    // The process id keeps test programs that run at the same time from writing to the same file.
    const auto out = std::filesystem::temp_directory_path() / ("orbitra_mix_" + std::to_string(getpid()) + ".raw");
    // A file left by an earlier process with the same id must not be taken for this run's output.
    std::filesystem::remove(out);
    // The hints have to be in place before init, because SDL picks its driver when audio starts.
    // Override priority also beats a driver chosen through the environment.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.1");  // ten times faster than real time
    {
        // The inner scope ends the manager's life before the file is read back.
        AudioManager audio;
        ASSERT_TRUE(audio.init());
        ASSERT_TRUE(audio.loadSoundEffect("confirm", kConfirm));
        audio.playSoundEffect("confirm", 0, -1);
        // Without this check, a play that never started would pass the wait below, since an idle
        // channel looks the same as a drained one.
        ASSERT_EQ(audio.playCount("confirm"), 1);
        // Wait until the channel has drained into the device.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Channel 0 is the one to watch, as the first play on a new manager takes the first free
        // channel. The deadline keeps a stuck device from hanging the test, and the check after
        // the loop tells the two endings apart.
        while (ROZUdeduz::Core::Mix_Playing(0) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling a state with a deadline
        }
        EXPECT_FALSE(ROZUdeduz::Core::Mix_Playing(0));
        audio.quit();
    }
    // Hints are process-wide, so later tests would otherwise also play into a file.
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    ASSERT_GT(bytes.size(), 1000u);
    // Counts non-zero bytes, as silence is taken to be zeros. More than a twentieth must be
    // non-zero: for 100000 bytes, more than 5000.
    std::size_t loud = 0;
    for (char b : bytes) loud += (b != 0);
    EXPECT_GT(loud, bytes.size() / 20) << "the mixed output is silent";
}

}  // namespace
