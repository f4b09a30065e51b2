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

    bool isInitialized() const { return initialized_; }
    int masterVolume() const { return master_sfx_volume_; }
    // Volume of a stored sample, or -1 when the id is not stored.
    int soundEffectVolume(const std::string& id) const;
    // How many times the sample has been started on a channel since init.
    int playCount(const std::string& id) const;

private:
    bool initialized_ = false;
    std::map<std::string, Mix_Chunk*> sound_effects_;
    int master_sfx_volume_ = 128;
    std::map<std::string, int> play_counts_;
};

}  // namespace ROZUdeduz::Core
