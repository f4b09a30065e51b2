// The three view textures of the desktop and the space backdrop records.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <vector>

#include "Core/Game.h"
#include "Maps/LanePixels.h"
#include "Maps/MapMarks.h"

namespace ROZUdeduz::Core {

double radarAngle = 0.0;
int radarCenterX = 125;
int radarCenterY = 125;
int radarRadius = 100;
int lineEndX = 0;
int lineEndY = 0;

namespace {

constexpr double PI = 3.141592653589793;

// The view textures are 250 x 250 with their origin in the middle (Maps/MapView.h).
constexpr int VIEW_SIZE = Maps::VIEW_SIZE;

// Points this far from the origin cannot land on any render target; they are not handed to the
// renderer, whose float coordinates lose whole pixels beyond 2^24.
constexpr int64_t FAR_AWAY = int64_t{1} << 24;

constexpr SDL_Color BLACK{0, 0, 0, 255};
constexpr SDL_Color GREEN{55, 255, 55, 255};
constexpr SDL_Color MAGENTA{255, 55, 255, 255};
// Universe map lanes: never travelled, travelled, and the planned route.
constexpr SDL_Color LANE_UNTRAVELLED{25, 85, 25, 255};
constexpr SDL_Color LANE_TRAVELLED{60, 160, 60, 255};
constexpr SDL_Color LANE_ROUTE{255, 176, 0, 255};

void setColour(SDL_Renderer* renderer, SDL_Color c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

int saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Offset of one ring point from its centre: the ring's formula, truncated toward zero.
int ringOffset(double trig, int radius) { return static_cast<int>(trig * radius); }

// The distinct pixels of a ring, relative to its centre, and how far they reach.
struct Ring {
    int radius = 0;
    int extent = 0;
    std::vector<SDL_Point> offsets;
};

const Ring& ringFor(int radius) {
    static Ring ring{-1, 0, {}};
    if (ring.radius == radius && !ring.offsets.empty()) return ring;
    ring.radius = radius;
    ring.extent = 0;
    ring.offsets.clear();
    for (int d = 0; d < 360; ++d) {
        const double r = d * PI / 180.0;
        const SDL_Point p{ringOffset(std::cos(r), radius), ringOffset(std::sin(r), radius)};
        const bool seen =
            std::any_of(ring.offsets.begin(), ring.offsets.end(), [&](const SDL_Point& q) { return q.x == p.x && q.y == p.y; });
        if (!seen) {
            ring.offsets.push_back(p);
            ring.extent = std::max({ring.extent, std::abs(p.x), std::abs(p.y)});
        }
    }
    return ring;
}

// Collects the dots of one view and draws each lit pixel once, in the colour of the last dot
// that covered it (what drawing the dots one after another would leave), clipped to the view.
class DotBatch {
public:
    enum Colour : uint8_t { NONE = 0, GREEN_DOT = 1, MAGENTA_DOT = 2 };

    void dot(int64_t cx, int64_t cy, Colour colour) {
        const Ring& ring = ringFor(1);
        if (cx < -ring.extent || cy < -ring.extent || cx >= VIEW_SIZE + ring.extent || cy >= VIEW_SIZE + ring.extent) return;
        for (const SDL_Point& o : ring.offsets) {
            const int64_t x = cx + o.x;
            const int64_t y = cy + o.y;
            if (x < 0 || y < 0 || x >= VIEW_SIZE || y >= VIEW_SIZE) continue;
            const auto index = static_cast<uint16_t>(y * VIEW_SIZE + x);
            if (colour_[index] == NONE) lit_.push_back(index);
            colour_[index] = colour;
        }
    }

    // One point batch per colour present; leaves the batch empty.
    void flush(SDL_Renderer* renderer) {
        green_.clear();
        magenta_.clear();
        for (uint16_t index : lit_) {
            const SDL_FPoint p{static_cast<float>(index % VIEW_SIZE), static_cast<float>(index / VIEW_SIZE)};
            (colour_[index] == MAGENTA_DOT ? magenta_ : green_).push_back(p);
            colour_[index] = NONE;
        }
        lit_.clear();
        if (!green_.empty()) {
            setColour(renderer, GREEN);
            SDL_RenderPoints(renderer, green_.data(), static_cast<int>(green_.size()));
        }
        if (!magenta_.empty()) {
            setColour(renderer, MAGENTA);
            SDL_RenderPoints(renderer, magenta_.data(), static_cast<int>(magenta_.size()));
        }
        setColour(renderer, GREEN);
    }

private:
    static_assert(VIEW_SIZE * VIEW_SIZE <= 65536, "pixel indices are 16-bit");
    std::array<uint8_t, VIEW_SIZE * VIEW_SIZE> colour_{};
    std::vector<uint16_t> lit_;
    std::vector<SDL_FPoint> green_;
    std::vector<SDL_FPoint> magenta_;
};

DotBatch& dotBatch() {
    static DotBatch batch;
    return batch;
}

// The marks of the view being drawn (kept to reuse the memory).
std::vector<Maps::Mark>& viewMarks() {
    static std::vector<Maps::Mark> marks;
    return marks;
}

// A view's marks as Maps/MapMarks places them, in order: `here` in magenta on the maps (your
// system, your site); every camera mark, your ship included, in green.
void drawMarks(SDL_Renderer* renderer, const std::vector<Maps::Mark>& marks) {
    DotBatch& batch = dotBatch();
    for (const Maps::Mark& mark : marks) {
        const bool magenta = mark.here && mark.kind != Maps::MarkKind::You;
        batch.dot(mark.x, mark.y, magenta ? DotBatch::MAGENTA_DOT : DotBatch::GREEN_DOT);
    }
    batch.flush(renderer);
}

bool beginView(SDL_Renderer* renderer, SDL_Texture* target) {
    if (!target) return false;
    SDL_SetRenderTarget(renderer, target);
    setColour(renderer, BLACK);
    SDL_RenderClear(renderer);
    setColour(renderer, GREEN);
    return true;
}

// True when the segment's bounding box touches the view.
bool segmentMayTouchView(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return std::max(x1, x2) >= 0 && std::min(x1, x2) < VIEW_SIZE && std::max(y1, y2) >= 0 && std::min(y1, y2) < VIEW_SIZE;
}

}  // namespace

void drawCircleTrig(SDL_Renderer* renderer, int centerX, int centerY, int radius) {
    for (int d = 0; d < 360; ++d) {
        const double r = d * PI / 180.0;
        const int64_t x = int64_t{centerX} + ringOffset(std::cos(r), radius);
        const int64_t y = int64_t{centerY} + ringOffset(std::sin(r), radius);
        if (x <= -FAR_AWAY || x >= FAR_AWAY || y <= -FAR_AWAY || y >= FAR_AWAY) continue;
        SDL_RenderPoint(renderer, static_cast<float>(x), static_cast<float>(y));
    }
}

// Every view from scratch, the radar one step on: what a lobby frame showed before drawing on demand.
void Game::renderViewTextures() {
    if (!renderer_) return;
    stepRadar();
    viewsDirty_ = VIEW_ALL;
    refreshViewTextures(false);
}

// Redraws the views whose picture changed since they were last drawn; the radar moves one step
// per frame while the camera is shown.
void Game::refreshViewTextures(bool radarMoves) {
    if (!renderer_) return;
    if (radarMoves && loopRadarSteps_) {
        // The master loop's steps: the camera is drawn again only when they moved the line.
        const SweepLine before{radarCenterX, radarCenterY, lineEndX, lineEndY};
        for (int i = 0; i < *loopRadarSteps_; ++i) stepRadar();
        if (!(SweepLine{radarCenterX, radarCenterY, lineEndX, lineEndY} == before)) viewsDirty_ |= VIEW_CAMERA;
    } else if (radarMoves) {
        stepRadar();
        viewsDirty_ |= VIEW_CAMERA;
    }
    if (viewsDirty_ & VIEW_CAMERA) drawCameraView();
    if (viewsDirty_ & VIEW_SYSTEM_MAP) drawSystemMap();
    if (viewsDirty_ & VIEW_UNIVERSE_MAP) drawUniverseMap();
    viewsDirty_ = 0;
    SDL_SetRenderTarget(renderer_, nullptr);
}

uint64_t Game::viewRedraws(ViewTexture view) const {
    switch (view) {
        case VIEW_CAMERA: return viewRedraws_[0];
        case VIEW_SYSTEM_MAP: return viewRedraws_[1];
        case VIEW_UNIVERSE_MAP: return viewRedraws_[2];
        default: return viewRedraws_[0] + viewRedraws_[1] + viewRedraws_[2];
    }
}

void Game::stepRadar() {
    const Maps::TexturePixel player = Maps::cameraPixel(myPlayer.grid_location.x, myPlayer.grid_location.y);
    radarCenterX = saturate(player.x);
    radarCenterY = saturate(player.y);
    radarRadius = RADAR_LENGTH;
    radarAngle = sweepAngleAfterStep(radarAngle);
    const SweepLine line = sweepLineAt(radarCenterX, radarCenterY, radarAngle);
    lineEndX = saturate(line.x2);
    lineEndY = saturate(line.y2);
}

// The loop's sweep: the clock runs while the sweep is shown (from the frame that shows it).
void Game::updateRadarClock(bool sweeping, uint64_t nowMs) {
    if (!sweeping) {
        radarClock_.stop();
    } else if (!radarClock_.running()) {
        radarClock_.start(nowMs);
        planNextRadarMove();
    }
}

// When the next step that moves a pixel of the line falls due, from where the sweep stands now
// and where the player is.
void Game::planNextRadarMove() {
    const Maps::TexturePixel player = Maps::cameraPixel(myPlayer.grid_location.x, myPlayer.grid_location.y);
    const int64_t centerX = saturate(player.x);
    const int64_t centerY = saturate(player.y);
    const SweepLine shown{radarCenterX, radarCenterY, lineEndX, lineEndY};
    radarMovesAtMs_ = radarClock_.dueAt(sweepStepsUntilMove(shown, centerX, centerY, radarAngle, RadarClock::MAX_CATCH_UP));
}

// Camera view: y grows upward. Every mark is green, so the line and the dots need no order. The
// sweep is drawn where the radar stands (from the player's position when it last moved).
void Game::drawCameraView() {
    if (!beginView(renderer_, grid_render_target)) return;
    ++viewRedraws_[0];
    std::vector<Maps::Mark>& marks = viewMarks();
    Maps::cameraMarks(marks, current_site.objects, site_entities, myPlayerId_, myPlayer.grid_location.x, myPlayer.grid_location.y);
    drawMarks(renderer_, marks);
    if (segmentMayTouchView(radarCenterX, radarCenterY, lineEndX, lineEndY)) {
        SDL_RenderLine(renderer_, static_cast<float>(radarCenterX), static_cast<float>(radarCenterY), static_cast<float>(lineEndX),
                       static_cast<float>(lineEndY));
    }
    setColour(renderer_, BLACK);
}

// System map: y grows downward; the player's site is magenta.
void Game::drawSystemMap() {
    if (!beginView(renderer_, system_render_target)) return;
    ++viewRedraws_[1];
    std::vector<Maps::Mark>& marks = viewMarks();
    Maps::systemMapMarks(marks, current_system.sites, myPlayer.site_location.x, myPlayer.site_location.y);
    drawMarks(renderer_, marks);
}

// Universe map: the lanes under the dots (those never travelled dimmer, a planned route in amber),
// then the systems; the current system is magenta.
void Game::drawUniverseMap() {
    if (!beginView(renderer_, map_render_target)) return;
    ++viewRedraws_[2];
    drawUniverseLanes();
    std::vector<Maps::Mark>& marks = viewMarks();
    Maps::universeMapMarks(marks, systems, current_system.x, current_system.y);
    drawMarks(renderer_, marks);
}

void Game::drawUniverseLanes() {
    // The graph follows the map record; a map set otherwise (tests, benchmarks) is taken as it is.
    if (navigator_.graph().size() != systems.size()) navigator_.setUniverse(systems);
    const Maps::RouteGraph& graph = navigator_.graph();
    // The lanes' pixels are walked again only when the map, the lanes travelled or the route change;
    // a redraw for anything else (the player moved on) draws the pixels kept from the last walk. A
    // map record moves a new list into `systems`, so its buffer, with the counts, tells maps apart.
    struct Cache {
        bool valid = false;
        const void* map = nullptr;  // a map record moves a new list into `systems`
        std::size_t systemCount = 0, laneCount = 0;
        std::size_t lanesTravelled = 0;
        std::filesystem::path memoryFile;
        std::vector<uint32_t> route;
        std::vector<SDL_FPoint> byKind[4];
    };
    static Cache cache;
    std::vector<uint32_t> route = navigator_.plotted();
    if (!cache.valid || cache.map != systems.data() || cache.systemCount != graph.size() || cache.laneCount != graph.laneCount() ||
        cache.lanesTravelled != mapMemory_.laneCount() || cache.memoryFile != mapMemory_.file() || cache.route != route) {
        static Maps::LanePixels pixels;
        const auto at = [&](uint32_t i, int64_t& x, int64_t& y) {
            const Maps::TexturePixel p = Maps::mapPixel(systems[i].x, systems[i].y);
            x = p.x;
            y = p.y;
        };
        const bool anyTravelled = mapMemory_.laneCount() > 0;
        for (uint32_t from = 0; from < graph.size(); ++from) {
            for (const uint32_t to : graph.lanes(from)) {
                if (to == from || (to < from && graph.hasLane(to, from))) continue;  // a two-way lane once
                const bool travelled = anyTravelled && (mapMemory_.travelled(graph.name(from), graph.name(to)) ||
                                                        mapMemory_.travelled(graph.name(to), graph.name(from)));
                int64_t x0, y0, x1, y1;
                at(from, x0, y0);
                at(to, x1, y1);
                pixels.line(x0, y0, x1, y1, travelled ? Maps::LanePixels::TRAVELLED : Maps::LanePixels::UNTRAVELLED);
            }
        }
        for (std::size_t i = 1; i < route.size(); ++i) {
            int64_t x0, y0, x1, y1;
            at(route[i - 1], x0, y0);
            at(route[i], x1, y1);
            pixels.line(x0, y0, x1, y1, Maps::LanePixels::ROUTE);
        }
        for (auto& points : cache.byKind) points.clear();
        pixels.flush([](int x, int y, Maps::LanePixels::Kind kind) {
            cache.byKind[kind].push_back({static_cast<float>(x), static_cast<float>(y)});
        });
        cache.valid = true;
        cache.map = systems.data();
        cache.systemCount = graph.size();
        cache.laneCount = graph.laneCount();
        cache.lanesTravelled = mapMemory_.laneCount();
        cache.memoryFile = mapMemory_.file();
        cache.route = std::move(route);
    }
    for (const auto kind : {Maps::LanePixels::UNTRAVELLED, Maps::LanePixels::TRAVELLED, Maps::LanePixels::ROUTE}) {
        if (cache.byKind[kind].empty()) continue;
        setColour(renderer_, kind == Maps::LanePixels::ROUTE       ? LANE_ROUTE
                             : kind == Maps::LanePixels::TRAVELLED ? LANE_TRAVELLED
                                                                   : LANE_UNTRAVELLED);
        SDL_RenderPoints(renderer_, cache.byKind[kind].data(), static_cast<int>(cache.byKind[kind].size()));
    }
    setColour(renderer_, GREEN);
}

// ---- Procedural space backdrop.

ProceduralObject::ProceduralObject(ProceduralObject&& other) noexcept
    : texture(other.texture), normX(other.normX), normY(other.normY), normSize(other.normSize), angle(other.angle) {
    other.texture = nullptr;
}

ProceduralObject& ProceduralObject::operator=(ProceduralObject&& other) noexcept {
    if (this != &other) {
        if (texture) SDL_DestroyTexture(texture);
        texture = other.texture;
        other.texture = nullptr;
        normX = other.normX;
        normY = other.normY;
        normSize = other.normSize;
        angle = other.angle;
    }
    return *this;
}

ProceduralObject::~ProceduralObject() {
    if (texture) SDL_DestroyTexture(texture);
}

namespace {

// Upper bounds on what a scene code may ask for.
constexpr int MAX_STARS = 100000;
constexpr int MAX_GALAXIES = 32;
constexpr int MAX_DUST_CLOUDS = 64;
constexpr int OBJECT_TEXTURE_SIZE = 128;

float uniform(std::mt19937& prng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(prng); }

Uint8 channel(float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A scene code is a run of letters each followed by a decimal number: s stars, g galaxies,
// d dust clouds, R G B background colour. Unknown letters and letters without a number are
// skipped; counts and channels are clamped to their ranges.
SceneDescription parseSceneCode(const std::string& code) {
    SceneDescription description;
    std::size_t i = 0;
    while (i < code.size()) {
        const char key = code[i++];
        if (i >= code.size() || code[i] < '0' || code[i] > '9') continue;
        int64_t value = 0;
        while (i < code.size() && code[i] >= '0' && code[i] <= '9') {
            value = std::min<int64_t>(value * 10 + (code[i] - '0'), 1'000'000'000);
            ++i;
        }
        const auto clampTo = [value](int hi) { return static_cast<int>(std::min<int64_t>(value, hi)); };
        switch (key) {
            case 's': description.numStars = clampTo(MAX_STARS); break;
            case 'g': description.numGalaxies = clampTo(MAX_GALAXIES); break;
            case 'd': description.numDustClouds = clampTo(MAX_DUST_CLOUDS); break;
            case 'R': description.backgroundColor.r = static_cast<Uint8>(clampTo(255)); break;
            case 'G': description.backgroundColor.g = static_cast<Uint8>(clampTo(255)); break;
            case 'B': description.backgroundColor.b = static_cast<Uint8>(clampTo(255)); break;
            default: break;
        }
    }
    return description;
}

// Makes a blended texture from RGBA pixels (OBJECT_TEXTURE_SIZE square).
SDL_Texture* makeObjectTexture(SDL_Renderer* renderer, const std::vector<Uint8>& rgba) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, OBJECT_TEXTURE_SIZE, OBJECT_TEXTURE_SIZE);
    if (!texture) {
        std::cerr << "Game Warning: Backdrop texture creation failed: " << SDL_GetError() << std::endl;
        return nullptr;
    }
    SDL_UpdateTexture(texture, nullptr, rgba.data(), OBJECT_TEXTURE_SIZE * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return texture;
}

// A spiral galaxy seen at a slant: a bright core and two logarithmic arms in a random tint.
std::vector<Uint8> galaxyPixels(uint32_t seed) {
    std::mt19937 prng(seed);
    const float tintR = uniform(prng, 0.7f, 1.0f), tintG = uniform(prng, 0.7f, 1.0f), tintB = uniform(prng, 0.8f, 1.0f);
    const float winding = uniform(prng, 2.5f, 5.0f);
    const float flatten = uniform(prng, 1.2f, 2.5f);
    std::vector<Uint8> rgba(OBJECT_TEXTURE_SIZE * OBJECT_TEXTURE_SIZE * 4);
    for (int py = 0; py < OBJECT_TEXTURE_SIZE; ++py) {
        for (int px = 0; px < OBJECT_TEXTURE_SIZE; ++px) {
            const float u = (px + 0.5f) / OBJECT_TEXTURE_SIZE * 2.0f - 1.0f;
            const float v = ((py + 0.5f) / OBJECT_TEXTURE_SIZE * 2.0f - 1.0f) * flatten;
            const float r = std::sqrt(u * u + v * v);
            const float theta = std::atan2(v, u);
            const float core = std::exp(-r * r * 40.0f);
            const float arms = std::pow(0.5f + 0.5f * std::cos(2.0f * (theta - winding * std::log(r + 0.05f))), 3.0f) * std::exp(-r * 3.5f);
            const float edge = std::clamp((1.0f - r) * 4.0f, 0.0f, 1.0f);
            const float intensity = std::min(1.0f, core + 0.6f * arms) * edge;
            Uint8* out = &rgba[(py * OBJECT_TEXTURE_SIZE + px) * 4];
            out[0] = channel(tintR * (0.6f + 0.4f * core));
            out[1] = channel(tintG * (0.6f + 0.4f * core));
            out[2] = channel(tintB);
            out[3] = channel(intensity);
        }
    }
    return rgba;
}

// A soft, lumpy cloud: a few Gaussian blobs summed, in a muted colour.
std::vector<Uint8> dustCloudPixels(uint32_t seed) {
    std::mt19937 prng(seed);
    const float colourR = uniform(prng, 0.2f, 0.6f), colourG = uniform(prng, 0.1f, 0.4f), colourB = uniform(prng, 0.3f, 0.8f);
    struct Blob {
        float x, y, radius, weight;
    };
    std::vector<Blob> blobs(std::uniform_int_distribution<int>(5, 10)(prng));
    for (Blob& b : blobs)
        b = {uniform(prng, 0.3f, 0.7f), uniform(prng, 0.3f, 0.7f), uniform(prng, 0.08f, 0.25f), uniform(prng, 0.3f, 1.0f)};
    std::vector<Uint8> rgba(OBJECT_TEXTURE_SIZE * OBJECT_TEXTURE_SIZE * 4);
    for (int py = 0; py < OBJECT_TEXTURE_SIZE; ++py) {
        for (int px = 0; px < OBJECT_TEXTURE_SIZE; ++px) {
            const float u = (px + 0.5f) / OBJECT_TEXTURE_SIZE;
            const float v = (py + 0.5f) / OBJECT_TEXTURE_SIZE;
            float density = 0.0f;
            for (const Blob& b : blobs) {
                const float dx = u - b.x, dy = v - b.y;
                density += b.weight * std::exp(-(dx * dx + dy * dy) / (b.radius * b.radius));
            }
            Uint8* out = &rgba[(py * OBJECT_TEXTURE_SIZE + px) * 4];
            out[0] = channel(colourR);
            out[1] = channel(colourG);
            out[2] = channel(colourB);
            out[3] = channel(std::min(1.0f, density) * 0.45f);
        }
    }
    return rgba;
}

// Where and how large the objects of one kind may be, as fractions of the backdrop.
struct ObjectPlacement {
    float positionLo, positionHi, sizeLo, sizeHi;
};

// Appends up to `count` objects (never beyond `cap` in all), each with its own texture painted
// from a seed drawn from the scene's generator.
void addObjects(std::vector<ProceduralObject>& objects, int cap, int count, std::mt19937& prng, SDL_Renderer* renderer,
                const ObjectPlacement& placement, std::vector<Uint8> (*paint)(uint32_t)) {
    count = std::clamp(count, 0, cap - static_cast<int>(std::min<std::size_t>(objects.size(), cap)));
    for (int i = 0; i < count; ++i) {
        ProceduralObject object;
        object.normX = uniform(prng, placement.positionLo, placement.positionHi);
        object.normY = uniform(prng, placement.positionLo, placement.positionHi);
        object.normSize = uniform(prng, placement.sizeLo, placement.sizeHi);
        object.angle = uniform(prng, 0.0f, 360.0f);
        const uint32_t textureSeed = prng();
        if (renderer) object.texture = makeObjectTexture(renderer, paint(textureSeed));
        objects.push_back(std::move(object));
    }
}

void renderObjects(SDL_Renderer* renderer, const std::vector<ProceduralObject>& objects, const SDL_Rect& area) {
    const float side = static_cast<float>(std::min(area.w, area.h));
    for (const ProceduralObject& object : objects) {
        if (!object.texture) continue;
        const float size = object.normSize * side;
        const SDL_FRect dst{object.normX * area.w - size / 2, object.normY * area.h - size / 2, size, size};
        SDL_RenderTextureRotated(renderer, object.texture, nullptr, &dst, object.angle, nullptr, SDL_FLIP_NONE);
    }
}

}  // namespace

SpaceScene::SpaceScene() = default;
SpaceScene::SpaceScene(SDL_Renderer* renderer) : m_renderer(renderer) {}
SpaceScene::SpaceScene(SDL_Renderer* renderer, unsigned int seed, Game* game)
    : m_renderer(renderer), game_(game), m_seed(seed), m_prng(seed) {}

void SpaceScene::set_renderer(SDL_Renderer* renderer) { m_renderer = renderer; }

void SpaceScene::set_seed(unsigned int seed) {
    m_seed = seed;
    m_prng.seed(seed);
}

// Rebuilds the whole scene from the code; the same seed and code give the same scene.
void SpaceScene::generate(const std::string& sceneCode) {
    m_sceneCode = sceneCode;
    m_description = parseSceneCode(sceneCode);
    m_prng.seed(m_seed);
    m_stars.clear();
    m_galaxies.clear();
    m_dustClouds.clear();
    generateStars(m_description.numStars);
    generateGalaxies(m_description.numGalaxies);
    generateDustClouds(m_description.numDustClouds);
}

void SpaceScene::generateStars(int count) {
    static constexpr SDL_Color palette[] = {{170, 190, 255, 255}, {255, 255, 255, 255}, {255, 244, 214, 255}, {255, 210, 161, 255}};
    count = std::clamp(count, 0, MAX_STARS - static_cast<int>(std::min<std::size_t>(m_stars.size(), MAX_STARS)));
    m_stars.reserve(m_stars.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Star star;
        star.normX = uniform(m_prng, 0.0f, 1.0f);
        star.normY = uniform(m_prng, 0.0f, 1.0f);
        const float u = uniform(m_prng, 0.0f, 1.0f);
        star.normSize = 0.002f + 0.006f * u * u * u;  // mostly faint pin-pricks, a few larger
        star.color = palette[std::uniform_int_distribution<int>(0, 3)(m_prng)];
        star.color.a = static_cast<Uint8>(std::uniform_int_distribution<int>(90, 255)(m_prng));
        m_stars.push_back(star);
    }
}

void SpaceScene::generateGalaxies(int count) {
    addObjects(m_galaxies, MAX_GALAXIES, count, m_prng, m_renderer, {0.1f, 0.9f, 0.08f, 0.22f}, galaxyPixels);
}

void SpaceScene::generateDustClouds(int count) {
    addObjects(m_dustClouds, MAX_DUST_CLOUDS, count, m_prng, m_renderer, {0.0f, 1.0f, 0.3f, 0.7f}, dustCloudPixels);
}

// Paints the backdrop over the renderer's current viewport: background, dust, galaxies, stars.
void SpaceScene::render() {
    if (!m_renderer) return;
    SDL_Rect area{};
    SDL_GetRenderViewport(m_renderer, &area);
    if (area.w <= 0 || area.h <= 0) return;

    SDL_BlendMode oldBlend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(m_renderer, &oldBlend);
    const SDL_Color bg = m_description.backgroundColor;
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m_renderer, bg.r, bg.g, bg.b, bg.a);
    SDL_RenderFillRect(m_renderer, nullptr);

    renderObjects(m_renderer, m_dustClouds, area);
    renderObjects(m_renderer, m_galaxies, area);

    // Every star is a small square of its own colour: one geometry batch for all of them.
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    const float side = static_cast<float>(std::min(area.w, area.h));
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    vertices.reserve(m_stars.size() * 4);
    indices.reserve(m_stars.size() * 6);
    for (const Star& star : m_stars) {
        const float size = std::max(1.0f, star.normSize * side);
        const float x = star.normX * area.w, y = star.normY * area.h;
        const SDL_FColor c{star.color.r / 255.0f, star.color.g / 255.0f, star.color.b / 255.0f, star.color.a / 255.0f};
        const int first = static_cast<int>(vertices.size());
        vertices.push_back({{x, y}, c, {0, 0}});
        vertices.push_back({{x + size, y}, c, {0, 0}});
        vertices.push_back({{x + size, y + size}, c, {0, 0}});
        vertices.push_back({{x, y + size}, c, {0, 0}});
        for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(first + k);
    }
    if (!vertices.empty()) {
        SDL_RenderGeometry(m_renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()));
    }
    SDL_SetRenderDrawBlendMode(m_renderer, oldBlend);
}

}  // namespace ROZUdeduz::Core
