// Writes the client's generated assets into the folder given as the first argument:
//   wallpapers/main.png   a 1920x1080 starfield with a faint nebula
//   sounds/*.wav          short synthesized clicks and tones (16-bit mono, 44.1 kHz)
// and, when a second argument names a file, the 256x256 application icon (a ringed planet with a
// moon on its orbit, on a transparent background) for the desktop menu.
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

// One layer of the icon: its colour at a point and how much of the point it covers (0..1).
struct Paint {
    double r = 0, g = 0, b = 0, a = 0;
};

// Puts `top` over `under` (straight alpha).
Paint over(const Paint& top, const Paint& under) {
    const double a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {};
    auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

bool writeIcon(const fs::path& path) {
    constexpr int S = 256;
    constexpr int SUB = 4;  // 4x4 samples per pixel smooth the edges
    constexpr double cx = 128, cy = 128, planetR = 66;
    constexpr double ringA = 118, ringB = 38, ringWidth = 0.075;  // ellipse half-axes, relative width
    const double tilt = -22 * kPi / 180;
    const double moonT = 0.62 * kPi;  // the moon's place on the orbit, in front of the planet
    const double moonX = cx + ringA * std::cos(moonT) * std::cos(tilt) - ringB * std::sin(moonT) * std::sin(tilt);
    const double moonY = cy + ringA * std::cos(moonT) * std::sin(tilt) + ringB * std::sin(moonT) * std::cos(tilt);
    constexpr double moonR = 15;

    auto sample = [&](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        // The orbit in its own frame: v > 0 is the half in front of the planet.
        const double u = dx * std::cos(tilt) + dy * std::sin(tilt);
        const double v = -dx * std::sin(tilt) + dy * std::cos(tilt);
        const double e = std::sqrt((u / ringA) * (u / ringA) + (v / ringB) * (v / ringB));
        Paint ring;
        if (std::abs(e - 1) < ringWidth) ring = {236, 196, 120, 0.95};
        Paint planet;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < planetR) {
            // Lit from the upper left, with darker bands.
            const double nx = dx / planetR, ny = dy / planetR, nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
            const double light = std::clamp(0.25 + 0.85 * (-0.5 * nx - 0.55 * ny + 0.67 * nz), 0.12, 1.0);
            const double band = 0.82 + 0.18 * std::cos(ny * 9.0 + 0.6 * std::sin(nx * 3.0));
            planet = {std::min(255.0, 40 * light * band + 10), std::min(255.0, 150 * light * band + 10),
                      std::min(255.0, 220 * light * band + 25), 1.0};
        }
        Paint moon;
        const double mx = x - moonX, my = y - moonY;
        if (mx * mx + my * my < moonR * moonR) {
            const double light = std::clamp(0.55 + 0.45 * (-(mx + my) / (moonR * 1.4)), 0.2, 1.0);
            moon = {225 * light, 225 * light, 235 * light, 1.0};
        }
        Paint out;
        if (v <= 0) out = over(ring, out);  // the far half of the orbit, behind the planet
        out = over(planet, out);
        if (v > 0) out = over(ring, out);
        return over(moon, out);
    };

    SDL_Surface* s = SDL_CreateSurface(S, S, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    auto* px = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < S; ++y) {
        for (int x = 0; x < S; ++x) {
            double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    const Paint p = sample(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB);
                    r += p.r * p.a, g += p.g * p.a, b += p.b * p.a, a += p.a;
                }
            }
            uint8_t* p = px + y * s->pitch + x * 4;
            p[0] = static_cast<uint8_t>(a > 0 ? std::lround(std::min(255.0, r / a)) : 0);
            p[1] = static_cast<uint8_t>(a > 0 ? std::lround(std::min(255.0, g / a)) : 0);
            p[2] = static_cast<uint8_t>(a > 0 ? std::lround(std::min(255.0, b / a)) : 0);
            p[3] = static_cast<uint8_t>(std::lround(255.0 * a / (SUB * SUB)));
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
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: orbitra-assetgen <assets-folder> [<icon-file>]" << std::endl;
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
    if (argc == 3) {
        const fs::path icon = argv[2];
        if (icon.has_parent_path()) fs::create_directories(icon.parent_path());
        if (!writeIcon(icon)) {
            std::cerr << "orbitra-assetgen: failed to write the icon " << icon << ": " << SDL_GetError() << std::endl;
            return 1;
        }
    }
    return 0;
}
