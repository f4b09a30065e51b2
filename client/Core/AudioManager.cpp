/*
 * Keeps loaded sound samples by id and starts them on mixer channels. init() opens the decoders
 * and the audio device and sets initialized_, which loading, playing and the volume setters check
 * first; quit() undoes that and also runs from the destructor. The map owns the samples, which are
 * freed when an id is loaded again or in quit(). Mute, hold and master volume are plain state that
 * quit() leaves alone, so they still apply after a new init().
 */
#include "Core/AudioManager.h"

#include <algorithm>
#include <iostream>

namespace ROZUdeduz::Core {

AudioManager::~AudioManager() { quit(); }

bool AudioManager::init() {
    if (initialized_) {
        std::cout << "AudioManager already initialized." << std::endl;
        return true;
    }
    const int wanted = MIX_INIT_MP3 | MIX_INIT_OGG;
    // A decoder that fails to start is only reported; whether init() succeeds depends on the audio
    // device alone.
    if ((Mix_Init(wanted) & wanted) != wanted) {
        std::cerr << "AudioManager Error: Mix_Init failed to initialize required decoders! Error: " << SDL_GetError() << std::endl;
    }
    if (!Mix_OpenAudio()) {
        std::cerr << "AudioManager Error: Mix_OpenAudio failed! Error: " << SDL_GetError() << std::endl;
        // Undoes Mix_Init; initialized_ is still false, so init() can be tried again.
        Mix_Quit();
        return false;
    }
    std::cout << "AudioManager initialized successfully." << std::endl;
    initialized_ = true;
    return true;
}

void AudioManager::quit() {
    if (!initialized_) return;
    std::cout << "AudioManager quitting..." << std::endl;
    for (auto& [id, chunk] : sound_effects_) Mix_FreeChunk(chunk);
    sound_effects_.clear();
    play_counts_.clear();
    Mix_CloseAudio();
    while (Mix_Init(0) != 0) Mix_Quit();
    initialized_ = false;
}

bool AudioManager::loadSoundEffect(const std::string& id, const std::string& filepath) {
    if (!initialized_) {
        std::cerr << "AudioManager Error: Cannot load sound effect, AudioManager not initialized." << std::endl;
        return false;
    }
    if (auto it = sound_effects_.find(id); it != sound_effects_.end()) {
        std::cout << "AudioManager Warning: Sound effect with ID '" << id << "' already loaded. Overwriting." << std::endl;
        // The old sample goes before the new one is read, so a load that fails below leaves the id
        // unknown.
        Mix_FreeChunk(it->second);
        sound_effects_.erase(it);
    }
    Mix_Chunk* chunk = Mix_LoadWAV(filepath.c_str());
    if (!chunk) {
        std::cerr << "AudioManager Error: Failed to load sound effect '" << filepath << "'. Error: " << SDL_GetError() << std::endl;
        return false;
    }
    sound_effects_[id] = chunk;
    // A fresh sample starts at the master volume; a volume set for this id before a reload does
    // not carry over.
    Mix_VolumeChunk(chunk, master_sfx_volume_);
    std::cout << "AudioManager: Loaded sound effect '" << id << "' from " << filepath << std::endl;
    return true;
}

void AudioManager::playSoundEffect(const std::string& id, int loops, int channel) {
    if (!initialized_) return;
    if (auto it = sound_effects_.find(id); it != sound_effects_.end()) {
        // Checked after the lookup, so an unknown id is reported even while muted or held.
        if (muted_ || held_) return;
        // Only a play that got a channel counts; the mixer returns a negative number when it could
        // not start one.
        if (Mix_PlayChannel(channel, it->second, loops) >= 0) ++play_counts_[id];
    } else {
        std::cerr << "AudioManager Warning: Sound effect with ID '" << id << "' not found or null." << std::endl;
    }
}

void AudioManager::setSoundEffectVolume(const std::string& id, int volume) {
    if (!initialized_) return;
    if (auto it = sound_effects_.find(id); it != sound_effects_.end()) {
        // Clamped because the mixer takes a negative volume as a question and changes nothing: -5
        // becomes 0, and 200 becomes MIX_MAX_VOLUME.
        Mix_VolumeChunk(it->second, std::max(std::min(volume, MIX_MAX_VOLUME), 0));
    } else {
        std::cerr << "AudioManager Warning: Sound effect ID '" << id << "' not found for setting volume." << std::endl;
    }
}

void AudioManager::setMasterVolumeSFX(int volume) {
    if (!initialized_) return;
    master_sfx_volume_ = std::max(std::min(volume, MIX_MAX_VOLUME), 0);
    // Replaces the volumes set per sample, so setSoundEffectVolume() has to come after this to
    // have a lasting effect.
    for (auto& [id, chunk] : sound_effects_) Mix_VolumeChunk(chunk, master_sfx_volume_);
    std::cout << "AudioManager: Master SFX volume set to " << master_sfx_volume_ << std::endl;
}

void AudioManager::setMute(bool mute) {
    if (mute == muted_) return;
    muted_ = mute;
    // Channel -1 means all channels. Halted sounds do not resume on unmute.
    if (muted_ && initialized_) Mix_HaltChannel(-1);
    std::cout << (muted_ ? "AudioManager: Sound effects muted." : "AudioManager: Sound effects unmuted.") << std::endl;
}

int AudioManager::playCount(const std::string& id) const {
    auto it = play_counts_.find(id);
    return it == play_counts_.end() ? 0 : it->second;
}

int AudioManager::soundEffectVolume(const std::string& id) const {
    auto it = sound_effects_.find(id);
    return it == sound_effects_.end() ? -1 : it->second->volume;
}

}  // namespace ROZUdeduz::Core
