// Writes the client's generated assets into the folder given as the only argument:
//   wallpapers/main.png   a 1920x1080 starfield with a faint nebula
//   sounds/*.wav          short synthesized clicks and tones (16-bit mono, 44.1 kHz)
// The output depends only on fixed seeds, so every build produces the same bytes.
#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

bool writeWallpaper(const fs::path& path) {
    constexpr int W = 1920, H = 1080;
    SDL_Surface* s = SDL_CreateSurface(W, H, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    auto* px = static_cast<uint8_t*>(s->pixels);
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Deep blue gradient with two soft nebula clouds.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double fx = static_cast<double>(x) / W, fy = static_cast<double>(y) / H;
            double n1 = std::exp(-(std::pow((fx - 0.28) / 0.22, 2) + std::pow((fy - 0.35) / 0.18, 2)));
            double n2 = std::exp(-(std::pow((fx - 0.74) / 0.18, 2) + std::pow((fy - 0.68) / 0.25, 2)));
            uint8_t* p = px + y * s->pitch + x * 4;
            p[0] = static_cast<uint8_t>(std::min(255.0, 4 + 60 * n1 + 18 * n2));
            p[1] = static_cast<uint8_t>(std::min(255.0, 6 + 14 * n1 + 30 * n2));
            p[2] = static_cast<uint8_t>(std::min(255.0, 18 + 16 * fy + 70 * n1 + 60 * n2));
            p[3] = 255;
        }
    }
    auto plot = [&](int x, int y, double r, double g, double b, double a) {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        uint8_t* p = px + y * s->pitch + x * 4;
        p[0] = static_cast<uint8_t>(std::min(255.0, p[0] + r * a));
        p[1] = static_cast<uint8_t>(std::min(255.0, p[1] + g * a));
        p[2] = static_cast<uint8_t>(std::min(255.0, p[2] + b * a));
    };
    for (int i = 0; i < 5000; ++i) {
        int x = static_cast<int>(u(rng) * W), y = static_cast<int>(u(rng) * H);
        double bright = std::pow(u(rng), 3.0);
        double tint = u(rng);
        double r = 200 + 55 * (tint > 0.7), g = 210, b = 200 + 55 * (tint < 0.4);
        plot(x, y, r, g, b, 0.25 + 0.75 * bright);
        if (bright > 0.6) {  // a soft halo around the brightest stars
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) plot(x + dx, y + dy, r, g, b, 0.35 * bright);
        }
    }
    bool ok = IMG_SavePNG(s, path.string().c_str());
    SDL_DestroySurface(s);
    return ok;
}

bool writeWav(const fs::path& path, const std::vector<double>& samples) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.put(char(v & 0xff)).put(char((v >> 8) & 0xff)).put(char((v >> 16) & 0xff)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { f.put(char(v & 0xff)).put(char(v >> 8)); };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    u32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(dataBytes);
    for (double v : samples) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000))));
    return static_cast<bool>(f);
}

// A tone sweeping from f0 to f1 Hz with an attack/decay envelope.
std::vector<double> tone(double seconds, double f0, double f1, double amp, double decay) {
    std::vector<double> out(static_cast<size_t>(seconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double f = f0 + (f1 - f0) * t / seconds;
        phase += 2 * kPi * f / kRate;
        double env = std::min(1.0, t / 0.004) * std::exp(-t * decay);
        out[i] = amp * env * (std::sin(phase) + 0.25 * std::sin(2 * phase));
    }
    return out;
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<double> click(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> out(static_cast<size_t>(0.03 * kRate));
    double lp = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        lp += 0.35 * (u(rng) - lp);  // softened noise burst
        out[i] = 0.6 * lp * std::exp(-t * 220) + 0.25 * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 300);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: orbitra-assetgen <assets-folder>" << std::endl;
        return 2;
    }
    const fs::path root = argv[1];
    fs::create_directories(root / "wallpapers");
    fs::create_directories(root / "sounds");
    fs::create_directories(root / "fonts");

    bool ok = writeWallpaper(root / "wallpapers" / "main.png");
    ok = ok && writeWav(root / "sounds" / "keypress.wav", click(7));
    ok = ok && writeWav(root / "sounds" / "command_enter.wav", concat(click(11), tone(0.08, 660, 880, 0.5, 30)));
    ok = ok && writeWav(root / "sounds" / "command_confirm.wav", concat(tone(0.09, 660, 660, 0.5, 12), tone(0.16, 990, 990, 0.5, 14)));
    ok = ok && writeWav(root / "sounds" / "command_fail.wav", concat(tone(0.12, 220, 200, 0.55, 8), tone(0.2, 165, 140, 0.55, 9)));
    std::vector<double> alert;
    for (int i = 0; i < 3; ++i) alert = concat(concat(alert, tone(0.12, 1200, 900, 0.55, 6)), std::vector<double>(kRate / 20, 0.0));
    ok = ok && writeWav(root / "sounds" / "alert.wav", alert);
    if (!ok) {
        std::cerr << "orbitra-assetgen: failed to write assets into " << root << ": " << SDL_GetError() << std::endl;
        return 1;
    }
    return 0;
}
