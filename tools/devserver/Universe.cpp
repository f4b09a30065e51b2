/*
 * Builds a whole game universe from a seed and answers name and connection lookups on it.
 * generateUniverse works in stages: it places and names the systems, links them, gives them sites,
 * then fills the sites with ships. Those stages share one Dice, so an added, removed or reordered
 * draw can change everything that the same seed gives from that point on. The order of the stages
 * matters too: links need the positions, site names need the system names, and the lookups rely on
 * the unique names and sorted connections left at the end.
 */
#include "Universe.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace ROZUdeduz::DevServer {

namespace {

// Dice::pick takes a draw modulo the table size, so adding, removing or moving an entry in these
// tables changes the universe a given seed gives. A table must not be empty, since pick would then
// index past its end.
const std::vector<std::string> NAME_STARTS = {"Al", "Be", "Cor", "Dra", "El", "Fa",  "Gal", "Hy", "Ix", "Jo", "Ka", "Lu", "Mi",
                                              "No", "Or", "Py",  "Qua", "Ri", "Sol", "Ta",  "Ul", "Ve", "Wy", "Xe", "Yo", "Ze"};
const std::vector<std::string> NAME_MIDDLES = {"ra", "ni", "to", "la", "ve", "ri", "xa", "mo", "de", "su", ""};
const std::vector<std::string> NAME_ENDS = {"n", "s", "x", "th", "ris", "on", "ar", "us", "ia", "eth", "or"};

const std::vector<std::string> STAR_ADJECTIVES = {"quiet", "busy", "remote", "ancient", "young", "dim", "restless", "well-charted"};
const std::vector<std::string> STAR_KINDS = {"red dwarf", "yellow star", "blue giant", "white dwarf", "binary star", "orange star"};
const std::vector<std::string> STAR_FEATURES = {"with a thin dust halo",       "ringed by ice fields",       "where old trade lanes cross",
                                                "watched by a navy picket",    "known for its solar storms", "on the edge of charted space",
                                                "with a crowded traffic lane", "full of pirate rumours"};

// Used for the hulks at wreck sites; the flying ships have ids but no names.
const std::vector<std::string> SHIP_NAMES = {"Wanderer", "Perseverance", "Lucky Strike", "Northern Star", "Old Faithful", "Meridian"};

int64_t distanceSquared(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t dx = ax - bx;
    const int64_t dy = ay - by;
    return dx * dx + dy * dy;
}

// Places `count` points in the square +-limit, keeping them at least `spacing` apart when the
// space allows (the spacing shrinks after many failed tries, so this always ends).
std::vector<std::array<int32_t, 2>> scatter(Dice& dice, std::size_t count, int32_t limit, int32_t spacing) {
    std::vector<std::array<int32_t, 2>> points;
    int tries = 0;
    while (points.size() < count) {
        const int32_t x = dice.between(-limit, limit);
        const int32_t y = dice.between(-limit, limit);
        const bool clear = std::all_of(points.begin(), points.end(), [&](const auto& p) {
            // Compares squares to avoid a root: a spacing of 22 needs a squared distance of at
            // least 484.
            return distanceSquared(x, y, p[0], p[1]) >= static_cast<int64_t>(spacing) * spacing;
        });
        if (clear) {
            points.push_back({x, y});
            tries = 0;
        } else if (++tries > 200) {
            // Reached on the 201st failed try in a row. The smaller spacing also holds for the
            // points still to come, and at 0 the test accepts any point, even a duplicate.
            spacing = std::max(0, spacing - 2);
            tries = 0;
        }
    }
    return points;
}

std::string systemName(Dice& dice, const std::vector<StarSystem>& taken) {
    for (int tries = 0;; ++tries) {
        std::string name = dice.pick(NAME_STARTS) + dice.pick(NAME_MIDDLES) + dice.pick(NAME_ENDS);
        // Large universes run out of names: later ones carry a number.
        if (tries >= 50) name += "-" + std::to_string(taken.size());
        // A name with a number passes at once: the tables contain no hyphen, and earlier numbered
        // names were made when fewer systems existed, so they carry smaller numbers.
        const bool unique = std::none_of(taken.begin(), taken.end(), [&](const StarSystem& s) { return equalsIgnoreCase(s.name, name); });
        if (unique) return name;
    }
}

// Looks for lower-case vowels only, so the adjectives must start in lower case: "ancient" gives
// "An ", "quiet" gives "A ".
std::string article(const std::string& word) { return std::string("aeiou").find(word[0]) != std::string::npos ? "An " : "A "; }

// Fills in everything but the site's own map position and its ships, which generateUniverse adds
// afterwards.
Site makeSite(Dice& dice, const std::string& systemName, SiteKind kind) {
    Site site;
    site.kind = kind;
    switch (kind) {
        case SiteKind::Gate:
            site.name = systemName + " Gate";
            site.description = "The jump gate of " + systemName + ": jumps to the connected systems leave from here.";
            site.activities = {"jump"};
            site.objects = {{"Jump Gate", 0, 0}, {"Navigation Beacon", 0, 0}};
            break;
        case SiteKind::Station:
            site.name = systemName + " Station";
            site.description = "A trading station that buys ore.";
            site.activities = {"trade"};
            site.objects = {{"Docking Ring", 0, 0}, {"Market Hall", 0, 0}, {"Shipyard", 0, 0}};
            break;
        case SiteKind::Belt: {
            site.name = systemName + " Belt";
            site.description = "An asteroid belt rich in ore.";
            site.activities = {"mine"};
            const int asteroids = dice.between(3, 6);
            for (int i = 1; i <= asteroids; ++i) site.objects.push_back({"Asteroid " + std::to_string(i), 0, 0});
            break;
        }
        case SiteKind::Planet: {
            site.name = systemName + " Prime";
            site.description = "An uncharted planet, well worth a scan.";
            site.activities = {"scan"};
            site.objects.push_back({systemName + " Prime", 0, 0});
            const int moons = dice.between(0, 2);
            // Letters count up from a, so two moons become "Moon a" and "Moon b".
            for (int i = 0; i < moons; ++i) site.objects.push_back({std::string("Moon ") + static_cast<char>('a' + i), 0, 0});
            break;
        }
        case SiteKind::Wreck:
            site.name = systemName + " Wreck";
            site.description = "The drifting wreck of an old freighter, well worth a scan.";
            site.activities = {"scan"};
            site.objects = {{"Hulk of the " + dice.pick(SHIP_NAMES), 0, 0}, {"Debris Field", 0, 0}};
            break;
    }
    // The objects above all start at 0, 0 as placeholders; their real places are drawn here, once
    // their number is known.
    const auto spots = scatter(dice, site.objects.size(), 100, 30);
    for (std::size_t i = 0; i < site.objects.size(); ++i) {
        site.objects[i].x = spots[i][0];
        site.objects[i].y = spots[i][1];
    }
    return site;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // The size check comes first because std::equal reads as many characters from b as a has. The
    // casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Site::offers(std::string_view activity) const { return std::find(activities.begin(), activities.end(), activity) != activities.end(); }

std::optional<std::size_t> Universe::findSystem(std::string_view name) const {
    for (std::size_t i = 0; i < systems.size(); ++i) {
        if (equalsIgnoreCase(systems[i].name, name)) return i;
    }
    return std::nullopt;
}

bool Universe::connected(std::size_t a, std::size_t b) const {
    // An out-of-range a throws std::out_of_range, while an unknown b is simply not found. The
    // binary search needs the ascending order set up by generateUniverse.
    const auto& links = systems.at(a).connections;
    return std::binary_search(links.begin(), links.end(), b);
}

Universe generateUniverse(uint32_t seed, std::size_t systemCount) {
    // With a single system, nearest would find no other candidate and the system would be linked
    // to itself.
    systemCount = std::max<std::size_t>(systemCount, 2);
    Dice dice(seed);
    Universe universe;
    universe.seed = seed;

    const auto positions = scatter(dice, systemCount, MAP_LIMIT, 22);
    for (std::size_t i = 0; i < systemCount; ++i) {
        StarSystem system;
        system.name = systemName(dice, universe.systems);
        const std::string& adjective = dice.pick(STAR_ADJECTIVES);
        system.description = article(adjective) + adjective + " " + dice.pick(STAR_KINDS) + " " + dice.pick(STAR_FEATURES) + ".";
        system.x = positions[i][0];
        system.y = positions[i][1];
        universe.systems.push_back(std::move(system));
    }

    // Connections: each system links to its nearest earlier system (a spanning tree, so everything
    // is reachable), and to its nearest neighbour overall.
    auto link = [&](std::size_t a, std::size_t b) {
        // Skips links that already exist, as the second pass below often picks a pair the first
        // one joined.
        auto add = [](std::vector<std::size_t>& links, std::size_t to) {
            if (std::find(links.begin(), links.end(), to) == links.end()) links.push_back(to);
        };
        add(universe.systems[a].connections, b);
        add(universe.systems[b].connections, a);
    };
    // Searches only the indexes below limit. The strict comparison lets the lower index win a tie,
    // and from itself comes back only when there is no other candidate.
    auto nearest = [&](std::size_t from, std::size_t limit) {
        std::size_t best = from;
        int64_t bestDistance = std::numeric_limits<int64_t>::max();
        for (std::size_t j = 0; j < limit; ++j) {
            if (j == from) continue;
            const auto& a = universe.systems[from];
            const auto& b = universe.systems[j];
            const int64_t d = distanceSquared(a.x, a.y, b.x, b.y);
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        return best;
    };
    // System 1 can only link to 0, system 2 to 0 or 1, and so on, so each new system joins a group
    // that is already connected.
    for (std::size_t i = 1; i < systemCount; ++i) link(i, nearest(i, i));
    for (std::size_t i = 0; i < systemCount; ++i) link(i, nearest(i, systemCount));
    // Universe::connected searches these lists by bisection, so they must be sorted after the last
    // link is added.
    for (auto& system : universe.systems) std::sort(system.connections.begin(), system.connections.end());

    // Sites: a gate everywhere; the starting system has everything a new pilot needs.
    const std::vector<SiteKind> optional = {SiteKind::Station, SiteKind::Belt, SiteKind::Planet, SiteKind::Wreck};
    for (std::size_t i = 0; i < systemCount; ++i) {
        StarSystem& system = universe.systems[i];
        // The gate has to stay first: the ship stage below recognises the starting gate by site
        // index 0.
        std::vector<SiteKind> kinds = {SiteKind::Gate};
        if (i == 0) {
            kinds.insert(kinds.end(), {SiteKind::Station, SiteKind::Belt, SiteKind::Planet});
        } else {
            // A fresh copy for each system, from which picked kinds are erased so that none
            // repeats. At most 3 of the 4 kinds are taken, so the pool never runs empty.
            std::vector<SiteKind> pool = optional;
            const int extra = dice.between(1, 3);
            for (int k = 0; k < extra; ++k) {
                const std::size_t at = dice.below(static_cast<uint32_t>(pool.size()));
                kinds.push_back(pool[at]);
                pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        const auto spots = scatter(dice, kinds.size(), 100, 35);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            Site site = makeSite(dice, system.name, kinds[k]);
            site.x = spots[k][0];
            site.y = spots[k][1];
            system.sites.push_back(std::move(site));
        }
    }

    // Ships: up to three per site; the starting gate always has company.
    for (std::size_t i = 0; i < systemCount; ++i) {
        for (std::size_t k = 0; k < universe.systems[i].sites.size(); ++k) {
            Site& site = universe.systems[i].sites[k];
            // The fixed 2 for the starting gate uses up no draw.
            const int count = (i == 0 && k == 0) ? 2 : dice.between(0, 3);
            for (int n = 0; n < count; ++n) {
                Ship ship;
                // Ids run on across all sites from 1, leaving nextFreeId one past the last ship:
                // after 40 ships it is 41.
                ship.id = universe.nextFreeId++;
                ship.x = dice.between(-100, 100);
                ship.y = dice.between(-100, 100);
                ship.targetX = dice.between(-100, 100);
                ship.targetY = dice.between(-100, 100);
                site.ships.push_back(ship);
            }
        }
    }
    return universe;
}

}  // namespace ROZUdeduz::DevServer
