#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <vector>

// A small sound-effect mixer over SDL3's core audio: one playback device, MIX_CHANNELS channels
// (one SDL_AudioStream each, bound to the device, which mixes them), whole samples decoded into
// memory from WAV, OGG Vorbis or MP3 files. The function names follow the classic mixer API.
namespace ROZUdeduz::Core {

inline constexpr int MIX_CHANNELS = 8;
inline constexpr int MIX_MAX_VOLUME = 128;
inline constexpr int MIX_INIT_OGG = 0x10;
inline constexpr int MIX_INIT_MP3 = 0x08;

// One decoded sample in its own format. `volume` is 0..MIX_MAX_VOLUME.
struct Mix_Chunk {
    SDL_AudioSpec format{};
    std::vector<uint8_t> data;
    int volume = MIX_MAX_VOLUME;
};

// Reports which of the requested decoders are available (0 requested: the ones initialised).
int Mix_Init(int flags);
// Shuts the decoders down one level.
void Mix_Quit();
// Opens the default playback device and its channels; false with SDL_GetError() set on failure.
bool Mix_OpenAudio();
void Mix_CloseAudio();
// Decodes a whole file (WAV, OGG or MP3, recognised by content); null with SDL_GetError() set.
Mix_Chunk* Mix_LoadWAV(const char* file);
void Mix_FreeChunk(Mix_Chunk* chunk);
// Starts `chunk` on `channel` (-1: the first free one) played loops + 1 times.
// Returns the channel, or -1 when none is free or the device is closed.
int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops);
// Sets the chunk's volume (clamped to 0..128) when volume >= 0; returns the previous volume.
int Mix_VolumeChunk(Mix_Chunk* chunk, int volume);
// True while `channel` still has queued audio.
bool Mix_Playing(int channel);
// Stops `channel` at once, dropping what it still had to play (-1: every channel).
void Mix_HaltChannel(int channel);
// The device's own format, valid while the device is open.
bool Mix_QuerySpec(SDL_AudioSpec* format);

}  // namespace ROZUdeduz::Core
