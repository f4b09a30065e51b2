/*
 * Decodes whole sound files into memory and plays them by queueing their bytes on one of a fixed
 * set of SDL streams bound to a single device. Mix_LoadWAV picks a decoder by the leading bytes
 * and returns a chunk the caller owns; Mix_PlayChannel copies its samples into a stream, where SDL
 * converts and mixes them. The device, the streams and the decoder count live in one global state.
 * MP3 files need a successful Mix_Init first and playing needs Mix_OpenAudio, but loading needs no
 * open device.
 */
#include "Core/Mixer.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace ROZUdeduz::Core {
namespace {

struct MixerState {
    int decoderInitCount = 0;
    bool mpg123Ready = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec deviceFormat{};
    std::array<SDL_AudioStream*, MIX_CHANNELS> channels{};
};

MixerState g_mixer;

bool decodeWav(SDL_IOStream* io, Mix_Chunk& out) {
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV_IO(io, true, &out.format, &buf, &len)) return false;
    out.data.assign(buf, buf + len);
    SDL_free(buf);
    return true;
}

// OGG Vorbis through libvorbisfile reading from memory.
struct MemReader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

// Follows fread's contract: the result counts whole items, and 0 means the end. `pos` never passes
// the size, so `left` cannot wrap below zero.
size_t memRead(void* ptr, size_t size, size_t nmemb, void* src) {
    auto* r = static_cast<MemReader*>(src);
    size_t want = size * nmemb;
    size_t left = r->bytes->size() - r->pos;
    size_t n = std::min(want, left);
    std::memcpy(ptr, r->bytes->data() + r->pos, n);
    r->pos += n;
    return size ? n / size : 0;
}

int memSeek(void* src, ogg_int64_t offset, int whence) {
    auto* r = static_cast<MemReader*>(src);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->pos)
                                            : static_cast<ogg_int64_t>(r->bytes->size());
    ogg_int64_t target = base + offset;
    // The end itself is a valid target, since vorbisfile seeks there to learn the length; a
    // refused seek leaves `pos` as it was.
    if (target < 0 || target > static_cast<ogg_int64_t>(r->bytes->size())) return -1;
    r->pos = static_cast<size_t>(target);
    return 0;
}

long memTell(void* src) { return static_cast<long>(static_cast<MemReader*>(src)->pos); }

bool decodeOgg(const std::vector<uint8_t>& file, Mix_Chunk& out) {
    MemReader reader{&file};
    OggVorbis_File vf;
    // With no close callback, ov_clear leaves the source alone: the reader is on this stack and
    // the bytes belong to the caller.
    ov_callbacks cb{memRead, memSeek, nullptr, memTell};
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, cb) != 0) return SDL_SetError("not a valid Ogg Vorbis stream");
    vorbis_info* info = ov_info(&vf, -1);
    out.format = SDL_AudioSpec{SDL_AUDIO_S16LE, info->channels, static_cast<int>(info->rate)};
    char buf[4096];
    int section = 0;
    for (;;) {
        // The arguments ask for little-endian, two-byte, signed samples, which must agree with the
        // SDL_AUDIO_S16LE set above. A call may return less than the buffer holds, so only 0 means
        // the end.
        long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
        if (n == 0) break;
        if (n < 0) {
            ov_clear(&vf);
            return SDL_SetError("corrupt Ogg Vorbis stream");
        }
        out.data.insert(out.data.end(), buf, buf + n);
    }
    ov_clear(&vf);
    return true;
}

bool decodeMp3(const std::vector<uint8_t>& file, Mix_Chunk& out) {
    if (!g_mixer.mpg123Ready) return SDL_SetError("MP3 decoder not initialised");
    int err = 0;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> mh(mpg123_new(nullptr, &err), &mpg123_delete);
    if (!mh) return SDL_SetError("mpg123: %s", mpg123_plain_strerror(err));
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing the format table and then allowing only signed 16-bit output keeps the decoder from
    // choosing another encoding, which the chunk's format below relies on.
    mpg123_format_none(mh.get());
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh.get()) != MPG123_OK) return SDL_SetError("mpg123: %s", mpg123_strerror(mh.get()));
    unsigned char buf[8192];
    size_t done = 0;
    // The whole file is fed in this first call; the later calls pass no input and only drain what
    // is left, so MPG123_NEED_MORE means the file is used up.
    int rc = mpg123_decode(mh.get(), file.data(), file.size(), buf, sizeof buf, &done);
    long rate = 0;
    int channels = 0, encoding = 0;
    for (;;) {
        if (rc == MPG123_NEW_FORMAT) mpg123_getformat(mh.get(), &rate, &channels, &encoding);
        out.data.insert(out.data.end(), buf, buf + done);
        if (rc == MPG123_ERR) return SDL_SetError("mpg123: %s", mpg123_strerror(mh.get()));
        if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
        rc = mpg123_decode(mh.get(), nullptr, 0, buf, sizeof buf, &done);
    }
    // A rate of 0 means no format was ever announced, hence no frame was found. Files of an
    // unknown kind are turned down here, since Mix_LoadWAV sends them to this decoder.
    if (rate == 0 || out.data.empty()) return SDL_SetError("not a valid MP3 stream");
    out.format = SDL_AudioSpec{SDL_AUDIO_S16LE, channels, static_cast<int>(rate)};
    return true;
}

bool readWholeFile(const char* path, std::vector<uint8_t>& out) {
    size_t size = 0;
    void* data = SDL_LoadFile(path, &size);
    if (!data) return false;
    auto* bytes = static_cast<const uint8_t*>(data);
    out.assign(bytes, bytes + size);
    SDL_free(data);
    return true;
}

}  // namespace

int Mix_Init(int flags) {
    if (flags == 0) return g_mixer.decoderInitCount > 0 ? (MIX_INIT_OGG | (g_mixer.mpg123Ready ? MIX_INIT_MP3 : 0)) : 0;
    if (g_mixer.decoderInitCount == 0) {
        g_mixer.mpg123Ready = mpg123_init() == MPG123_OK;
    }
    // Each call with nonzero flags raises the count, even when a decoder is missing, and needs its
    // own Mix_Quit: mpg123 is started by the first and stopped by the last.
    ++g_mixer.decoderInitCount;
    int have = MIX_INIT_OGG | (g_mixer.mpg123Ready ? MIX_INIT_MP3 : 0);
    if ((flags & have) != flags) SDL_SetError("decoder not available");
    return flags & have;
}

void Mix_Quit() {
    if (g_mixer.decoderInitCount == 0) return;
    if (--g_mixer.decoderInitCount == 0) {
        if (g_mixer.mpg123Ready) mpg123_exit();
        g_mixer.mpg123Ready = false;
    }
}

bool Mix_OpenAudio() {
    if (g_mixer.device) return true;
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    if (!device) {
        // The message is copied because shutting the subsystem down could replace SDL's own text
        // before the caller reads it.
        std::string err = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetError("%s", err.c_str());
        return false;
    }
    SDL_AudioSpec format{};
    if (!SDL_GetAudioDeviceFormat(device, &format, nullptr)) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Set before the channels are made, because Mix_CloseAudio returns early without a device and
    // could not undo a half-built set.
    g_mixer.device = device;
    g_mixer.deviceFormat = format;
    for (auto& stream : g_mixer.channels) {
        stream = SDL_CreateAudioStream(&format, &format);
        if (!stream || !SDL_BindAudioStream(device, stream)) {
            Mix_CloseAudio();
            return false;
        }
    }
    return true;
}

void Mix_CloseAudio() {
    if (!g_mixer.device) return;
    for (auto& stream : g_mixer.channels) {
        if (stream) SDL_DestroyAudioStream(stream);  // also unbinds it
        stream = nullptr;
    }
    SDL_CloseAudioDevice(g_mixer.device);
    g_mixer.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Mix_QuerySpec(SDL_AudioSpec* format) {
    if (!g_mixer.device) return false;
    *format = g_mixer.deviceFormat;
    return true;
}

Mix_Chunk* Mix_LoadWAV(const char* file) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes)) return nullptr;
    auto chunk = std::make_unique<Mix_Chunk>();
    bool ok = false;
    // MP3 data has no single signature, as it may start with a tag or a frame, so it takes
    // whatever the other two tests leave.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) {
        SDL_IOStream* io = SDL_IOFromConstMem(bytes.data(), bytes.size());
        ok = io && decodeWav(io, *chunk);
    } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) {
        ok = decodeOgg(bytes, *chunk);
    } else {
        ok = decodeMp3(bytes, *chunk);
    }
    if (!ok) return nullptr;
    return chunk.release();
}

void Mix_FreeChunk(Mix_Chunk* chunk) {
    if (!chunk) return;
    // A channel may still be playing it: the streams hold their own copy of the data.
    delete chunk;
}

bool Mix_Playing(int channel) {
    if (channel < 0 || channel >= MIX_CHANNELS || !g_mixer.channels[channel]) return false;
    return SDL_GetAudioStreamQueued(g_mixer.channels[channel]) > 0;
}

void Mix_HaltChannel(int channel) {
    for (int i = 0; i < MIX_CHANNELS; ++i) {
        if ((channel < 0 || channel == i) && g_mixer.channels[i]) SDL_ClearAudioStream(g_mixer.channels[i]);
    }
}

int Mix_PlayChannel(int channel, Mix_Chunk* chunk, int loops) {
    if (!g_mixer.device || !chunk) return -1;
    if (channel < 0) {
        for (int i = 0; i < MIX_CHANNELS; ++i) {
            if (!Mix_Playing(i)) {
                channel = i;
                break;
            }
        }
        if (channel < 0) return -1;
    } else if (channel >= MIX_CHANNELS) {
        return -1;
    }
    SDL_AudioStream* stream = g_mixer.channels[channel];
    // Old audio goes first, so naming a busy channel cuts its sound off instead of queueing behind
    // it.
    SDL_ClearAudioStream(stream);
    SDL_SetAudioStreamFormat(stream, &chunk->format, nullptr);
    SDL_SetAudioStreamGain(stream, static_cast<float>(chunk->volume) / MIX_MAX_VOLUME);
    // The repeats are queued as full copies: loops 2 puts three in, and a negative value still
    // plays once.
    for (int i = 0; i <= std::max(loops, 0); ++i) {
        SDL_PutAudioStreamData(stream, chunk->data.data(), static_cast<int>(chunk->data.size()));
    }
    // Without a flush a resampling stream holds back its tail and never reports itself empty.
    SDL_FlushAudioStream(stream);
    return channel;
}

int Mix_VolumeChunk(Mix_Chunk* chunk, int volume) {
    if (!chunk) return -1;
    int previous = chunk->volume;
    // A request of 200 is stored as 128. Sound already playing keeps its gain, which is taken from
    // the chunk only when Mix_PlayChannel starts it.
    if (volume >= 0) chunk->volume = std::clamp(volume, 0, MIX_MAX_VOLUME);
    return previous;
}

}  // namespace ROZUdeduz::Core
