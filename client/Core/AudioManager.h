#pragma once

#include <map>
#include <string>

#include "Core/Mixer.h"

namespace ROZUdeduz::Core {

// Sound-effect cache with playback on the mixer's free channels.
class AudioManager {
public:
    AudioManager() = default;
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    bool init();
    void quit();
    bool loadSoundEffect(const std::string& id, const std::string& filepath);
    void playSoundEffect(const std::string& id, int loops, int channel);
    void setSoundEffectVolume(const std::string& id, int volume);
    void setMasterVolumeSFX(int volume);
    // While muted nothing is played (a play is a silent no-op) and what was playing stops; the
    // master and per-sample volumes are kept for when the sound comes back. Works before init too.
    void setMute(bool mute);
    // While held, plays asked for are skipped silently (a replay catching up); nothing else changes.
    void setHeld(bool held) { held_ = held; }

    bool isInitialized() const { return initialized_; }
    int masterVolume() const { return master_sfx_volume_; }
    bool isMuted() const { return muted_; }
    // The volume effects are heard at: 0 while muted, else the master volume.
    int effectiveVolume() const { return muted_ ? 0 : master_sfx_volume_; }
    // Volume of a stored sample, or -1 when the id is not stored.
    int soundEffectVolume(const std::string& id) const;
    // How many times the sample has been started on a channel since init.
    int playCount(const std::string& id) const;

private:
    bool initialized_ = false;
    std::map<std::string, Mix_Chunk*> sound_effects_;
    int master_sfx_volume_ = 128;
    std::map<std::string, int> play_counts_;
    bool muted_ = false;
    bool held_ = false;
};

}  // namespace ROZUdeduz::Core
