/*
 * Runs the game world in memory: it checks logins, carries out player commands and moves the
 * ships. Calls change the players and the universe directly and append their answers to one
 * outbox, which the caller empties with takeOutbox. A login adds a Player under its connection id,
 * and command looks that entry up and passes it to the handler registered for the command's name.
 * Moves and departures are noted as (system, site) pairs, and the next tick turns those into fresh
 * records for the players standing there. Nothing is locked, so calls on one world must come one
 * at a time.
 */
#include "GameWorld.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "shared/TextArchive.h"

namespace ROZUdeduz::DevServer {

using namespace Network;

namespace {

// Indexed by the variant's index, so the order must match the alternatives of ServerMessage. The
// array's size follows the variant, so an alternative added there without a type here still
// compiles and leaves a zero entry at the end.
constexpr std::array<NetworkMsgType, std::variant_size_v<ServerMessage>> MESSAGE_TYPES = {
    NetworkMsgType::S2C_ASSIGN_PLAYER_ID, NetworkMsgType::S2C_LOBBY_WELCOME, NetworkMsgType::S2C_COMMAND_ACK,
    NetworkMsgType::S2C_CHAT_BROADCAST,   NetworkMsgType::S2C_CLIENT_KICKED, NetworkMsgType::S2C_PLAYER_INFO,
    NetworkMsgType::S2C_MAP_DATA,         NetworkMsgType::S2C_SYSTEM_DATA,   NetworkMsgType::S2C_SITE_DATA};

constexpr std::size_t MAX_LISTED = 20;  // names listed in one answer

// Bytes of 0x80 and above, as in UTF-8 text, pass.
bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, such bytes are negative and would count as below 0x20 without this
        // cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// Compares in time that depends only on the lengths.
bool samePassword(std::string_view given, std::string_view expected) {
    // The length has to be compared separately because the loop repeats the expected text: "abab"
    // against "ab" finds no differing byte and is refused only by this bit.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < given.size(); ++i) {
        // The test for an empty expected text keeps the modulo from dividing by zero.
        const auto e = expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
        diff |= static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^ e);
    }
    return diff == 0;
}

// Stops at the largest value instead of wrapping to a small one. The amount is compared with the
// room left, since the sum itself could overflow: 5 added to a counter 2 below the maximum gives
// the maximum.
void addXp(uint32_t& counter, uint32_t amount) {
    counter = amount > std::numeric_limits<uint32_t>::max() - counter ? std::numeric_limits<uint32_t>::max() : counter + amount;
}

// An empty list gives an empty string, which the commands treat as a missing argument.
std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

// "A, B, C" with at most MAX_LISTED names, then "and N more".
template <class Range, class Name>
std::string listOf(const Range& items, Name name) {
    std::vector<std::string> names;
    std::size_t total = 0;
    for (const auto& item : items) {
        if (names.size() < MAX_LISTED) names.push_back(name(item));
        // Counting goes on past the limit: 23 items give 20 names and "and 3 more".
        ++total;
    }
    std::string out = joined(names, ", ");
    if (total > names.size()) out += " and " + std::to_string(total - names.size()) + " more";
    return out.empty() ? "none" : out;
}

std::optional<int32_t> parseCoordinate(const std::string& word) {
    int32_t value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be a number. "12a" stops before the end, "+5" is not accepted by
    // from_chars, and an empty or overflowing number sets ec.
    if (ec != std::errc() || ptr != end || value < -GRID_LIMIT || value > GRID_LIMIT) return std::nullopt;
    return value;
}

std::string position(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

}  // namespace

std::string printable(std::string_view text, std::size_t maxLength) {
    std::string out;
    // The extra 3 leaves room for the dots, so a cut text is maxLength + 3 bytes long.
    out.reserve(std::min(text.size(), maxLength) + 3);
    for (char c : text.substr(0, maxLength)) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7f ? '?' : c);
    }
    if (text.size() > maxLength) out += "...";
    return out;
}

NetworkMsgType messageType(const ServerMessage& message) { return MESSAGE_TYPES[message.index()]; }

std::string encodeMessage(const ServerMessage& message) {
    // The visitor is compiled for each alternative, so a new message type needs an encodePayload
    // that accepts it.
    return std::visit([&](const auto& record) { return encodePayload(messageType(message), record); }, message);
}

// Members are initialised in the order the class declares them. universe_ comes before dice_ and
// nextId_, which read the member because the parameter has already been moved from.
GameWorld::GameWorld(Universe universe, WorldSettings settings)
    : universe_(std::move(universe)), settings_(std::move(settings)), dice_(universe_.seed ^ 0x5eedu), nextId_(universe_.nextFreeId) {}

std::optional<int32_t> GameWorld::newConnectionId() {
    // Stopping here keeps the increment from overflowing a signed integer. The largest value
    // itself is not handed out, and ids are not reused after a player leaves.
    if (nextId_ == std::numeric_limits<int32_t>::max()) return std::nullopt;
    return nextId_++;
}

// The pointer stays valid while that player is logged in, because a std::map does not move its
// entries when others come or go.
const Player* GameWorld::player(int32_t id) const {
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : &it->second;
}

std::vector<Outgoing> GameWorld::takeOutbox() {
    std::vector<Outgoing> out;
    // The swap leaves the outbox empty, so each message is handed out once, in the order it was
    // produced.
    out.swap(outbox_);
    return out;
}

// The recipient need not be a player: refused logins and kicks address connections that have no
// entry in players_.
void GameWorld::send(int32_t to, ServerMessage message, bool closeAfter) {
    outbox_.push_back(Outgoing{{to}, std::move(message), closeAfter});
}

void GameWorld::sendToAll(ServerMessage message) {
    // One entry carries the message for everybody. The recipients are fixed now, so somebody who
    // leaves before delivery is still on the list.
    Outgoing out{{}, std::move(message), false};
    out.recipients.reserve(players_.size());
    for (const auto& [id, p] : players_) out.recipients.push_back(id);
    outbox_.push_back(std::move(out));
}

// ---- Logging in and out

LoginResult GameWorld::login(int32_t id, const ClientLoginRequestMsg& request) {
    // The reason is copied into the kick first and moved into the result afterwards; the reverse
    // order would send an empty reason.
    auto refuse = [&](std::string reason) {
        send(id, ClientKickedMsg{id, reason}, true);
        return LoginResult{false, std::move(reason)};
    };
    const std::string& name = request.username;
    // This case sends nothing and closes nothing, so a repeated login leaves the running session
    // as it was.
    if (players_.count(id)) return LoginResult{false, "already logged in"};
    if (name.empty()) return refuse("A user name is required.");
    if (name.size() > settings_.maxNameLength) {
        return refuse("User names are at most " + std::to_string(settings_.maxNameLength) + " characters long.");
    }
    // front() and back() need a non-empty name, which the check above ensures.
    if (hasControlCharacters(name) || name.front() == ' ' || name.back() == ' ') {
        return refuse("User names are printable text without leading or trailing spaces.");
    }
    // Tested before the names in use and the player limit, so a client without the password is not
    // told about either.
    if (settings_.password && !samePassword(request.password, *settings_.password)) return refuse("Wrong password.");
    for (const auto& [otherId, other] : players_) {
        // Names that differ only in case count as the same, so "Ann" and "ANN" cannot play
        // together.
        if (equalsIgnoreCase(other.name, name)) return refuse("The name '" + name + "' is already playing.");
    }
    if (players_.size() >= settings_.maxPlayers) {
        return refuse("The server is full (" + std::to_string(settings_.maxPlayers) + " players).");
    }

    // This creates the entry, so every refusal has to come before it. System and site start at 0,
    // which puts newcomers at the first site of the first system.
    Player& p = players_[id];
    p.id = id;
    p.name = name;
    // Needs p.id, system and site to be set, as the position is worked out from them.
    placeOnArrival(p);

    send(id, AssignPlayerIdMsg{id});
    send(id, LobbyWelcomeMsg{"Welcome to Orbitra, " + name + "! Type 'commands' to see what you can do here.", id,
                             static_cast<int32_t>(settings_.maxPlayers)});
    MapDataPayload map;
    for (const StarSystem& system : universe_.systems) {
        SystemInformation info;
        info.systemName = system.name;
        info.description = system.description;
        // Connections are held as indices into universe_.systems, but the client gets names.
        for (std::size_t to : system.connections) info.connections.push_back(universe_.systems[to].name);
        for (const Site& site : system.sites) info.sites.push_back(SiteInformation{site.name, site.description, site.activities});
        info.x = system.x;
        info.y = system.y;
        map.systems.push_back(std::move(info));
    }
    send(id, std::move(map));
    sendLocation(p);
    // Players already at the site learn of the newcomer at the next tick.
    markSite(p.system, p.site);
    return LoginResult{true, {}};
}

void GameWorld::leave(int32_t id) {
    // removePlayer does not check the id. After kickme the player is already gone when the
    // connection ends, and this test makes that second removal do nothing.
    if (players_.count(id)) removePlayer(id);
}

void GameWorld::removePlayer(int32_t id) {
    const auto it = players_.find(id);
    // Copied before the erase, which destroys the player they are read from.
    const std::size_t system = it->second.system;
    const std::size_t site = it->second.site;
    players_.erase(it);
    markSite(system, site);
}

// ---- What a player sees

PlayerNetInfo GameWorld::playerRecord(const Player& p) const {
    // Starting from the stored record carries the experience counters over; name, place and
    // entities are filled in fresh each time.
    PlayerNetInfo info = p.experience;
    const Site& site = siteOf(p);
    info.name = p.name;
    info.system = systemOf(p).name;
    info.proximity = site.name;
    info.grid_x = p.gridX;
    info.grid_y = p.gridY;
    info.site_x = site.x;
    info.site_y = site.y;
    info.site_entities.clear();
    for (const auto& [id, other] : players_) {
        // The player itself is left out. Players and ships can share this list because their ids
        // come from one number space.
        if (id != p.id && other.system == p.system && other.site == p.site) info.site_entities.push_back({id, other.gridX, other.gridY});
    }
    for (const Ship& ship : site.ships) info.site_entities.push_back({ship.id, ship.x, ship.y});
    info.you = true;
    return info;
}

void GameWorld::sendLocation(const Player& p) {
    const StarSystem& system = systemOf(p);
    const Site& site = siteOf(p);
    SystemDataPayload systemData;
    systemData.x = system.x;
    systemData.y = system.y;
    for (const Site& s : system.sites) systemData.sites.push_back(SiteSystemData{s.name, s.x, s.y});
    SiteDataPayload siteData;
    siteData.x = site.x;
    siteData.y = site.y;
    for (const SiteObject& o : site.objects) siteData.objects.push_back(SiteObjectData{o.name, o.x, o.y});
    send(p.id, std::move(systemData));
    send(p.id, std::move(siteData));
    // The record holds the grid position, so callers place the player before they call this.
    send(p.id, playerRecord(p));
}

// Arrivals appear near the site's first object, spread out a little by id.
void GameWorld::placeOnArrival(Player& p) {
    const Site& site = siteOf(p);
    const int32_t baseX = site.objects.empty() ? 0 : site.objects.front().x;
    const int32_t baseY = site.objects.empty() ? 0 : site.objects.front().y;
    // Each id gets a fixed offset from the base point. Id 5 gives 35 % 21 - 10 = 4 here and 65 %
    // 21 - 10 = -8 below. Ids 21 apart share a spot, and the clamp keeps objects near the edge
    // from pushing arrivals off the grid.
    p.gridX = std::clamp(baseX + (p.id * 7) % 21 - 10, -GRID_LIMIT, GRID_LIMIT);
    p.gridY = std::clamp(baseY + (p.id * 13) % 21 - 10, -GRID_LIMIT, GRID_LIMIT);
}

// ---- Commands

const char* GameWorld::commandList() {
    // This text is written by hand: a new command or another GRID_LIMIT has to be entered here as
    // well.
    return "Commands: look, scan, jump <system>, warp <site>, fly <x> <y> (-120 to 120), mine, trade, who, kickme, "
           "say <text> (chat).";
}

CommandResult GameWorld::command(int32_t id, const ClientCommandMsg& message) {
    // Built once, on the first call. Names must match exactly, including case.
    static const std::map<std::string, Handler, std::less<>> HANDLERS = {
        {"look", &GameWorld::look},     {"scan", &GameWorld::scan},         {"jump", &GameWorld::jump},        {"warp", &GameWorld::warp},
        {"fly", &GameWorld::fly},       {"mine", &GameWorld::mine},         {"trade", &GameWorld::trade},      {"who", &GameWorld::who},
        {"kickme", &GameWorld::kickme}, {"commands", &GameWorld::commands}, {"chat_message", &GameWorld::chat}};

    const auto it = players_.find(id);
    // Only the caller hears of this; no message goes to the connection.
    if (it == players_.end()) return CommandResult{false, "not logged in"};
    Player& p = it->second;
    const std::string& name = message.command_name;

    const auto handler = HANDLERS.find(name);
    CommandResult result;
    bool acknowledge = true;
    if (handler == HANDLERS.end()) {
        result = {false, "Unknown command '" + printable(name, 40) + "'. Type 'commands' for the list."};
    } else {
        // After kickme the reference p is dangling, so the lines below use only id, message and
        // result.
        result = (this->*(handler->second))(p, message.args);
        // A chat line is answered by its broadcast, a kick by the kick itself.
        acknowledge = !(result.success && (name == "chat_message" || name == "kickme"));
    }
    // A refused chat line is still acknowledged, as its sender would otherwise not learn the
    // reason.
    if (acknowledge) send(id, CommandAckMsg{name, result.success, result.status});
    return result;
}

CommandResult GameWorld::commands(Player&, const std::vector<std::string>&) { return {true, commandList()}; }

CommandResult GameWorld::look(Player& p, const std::vector<std::string>&) {
    const StarSystem& system = systemOf(p);
    const Site& site = siteOf(p);
    std::size_t ships = site.ships.size();
    for (const auto& [id, other] : players_) {
        // Other players count as ships here, the one asking does not.
        if (id != p.id && other.system == p.system && other.site == p.site) ++ships;
    }
    return {true, "You are at " + site.name + " in " + system.name + ", at " + position(p.gridX, p.gridY) + ". " + site.description +
                      " Sites in the system: " + listOf(system.sites, [](const Site& s) { return s.name; }) +
                      ". Jumps from the gate: " + listOf(system.connections, [&](std::size_t i) { return universe_.systems[i].name; }) +
                      ". Other ships here: " + std::to_string(ships) + "."};
}

CommandResult GameWorld::scan(Player& p, const std::vector<std::string>&) {
    const Site& site = siteOf(p);
    std::vector<std::string> contacts;
    for (const auto& [id, other] : players_) {
        if (id != p.id && other.system == p.system && other.site == p.site) {
            contacts.push_back(other.name + " at " + position(other.gridX, other.gridY));
        }
    }
    for (const Ship& ship : site.ships) contacts.push_back("ship #" + std::to_string(ship.id) + " at " + position(ship.x, ship.y));
    const uint32_t gain = site.offers("scan") ? 3 : 1;
    // Added before the record and the status are built, so both show the new total.
    addXp(p.experience.explore_xp, gain);
    send(p.id, playerRecord(p));
    return {true, "Scan of " + site.name + ": " +
                      listOf(site.objects, [](const SiteObject& o) { return o.name + " at " + position(o.x, o.y); }) +
                      ". Contacts: " + listOf(contacts, [](const std::string& c) { return c; }) +
                      ". Exploration experience: " + std::to_string(p.experience.explore_xp) + "."};
}

CommandResult GameWorld::jump(Player& p, const std::vector<std::string>& args) {
    // Refers to the universe's own entry, not to the player, so it still means the old system
    // after p.system changes.
    const StarSystem& here = systemOf(p);
    const std::string jumps = listOf(here.connections, [&](std::size_t i) { return universe_.systems[i].name; });
    // Names may contain spaces, so the words "New" and "Haven" are looked up as "New Haven".
    const std::string target = joined(args, " ");
    if (target.empty()) return {false, "Usage: jump <system>. Jumps from here: " + jumps + "."};
    // The hint names the first site and arrivals are put at site 0, so a system's gate is expected
    // to be its first site.
    if (siteOf(p).kind != SiteKind::Gate) return {false, "Jumps leave from the gate: warp to " + here.sites.front().name + " first."};
    const auto to = universe_.findSystem(target);
    if (!to) return {false, "There is no system called '" + printable(target, 40) + "'. Jumps from here: " + jumps + "."};
    if (*to == p.system) return {false, "You are already in " + here.name + "."};
    if (!universe_.connected(p.system, *to)) {
        return {false, universe_.systems[*to].name + " is not connected to " + here.name + ". Jumps from here: " + jumps + "."};
    }
    // Every check has passed by now; a refused jump changes nothing. The old place is kept because
    // both ends have to be marked.
    const std::size_t fromSystem = p.system;
    const std::size_t fromSite = p.site;
    p.system = *to;
    // A site index only has meaning within its system, so the old one could point past the end of
    // the new system's list.
    p.site = 0;
    // Reads the new site, and sendLocation reads the position set here, so the order of these
    // steps matters.
    placeOnArrival(p);
    addXp(p.experience.explore_xp, 2);
    sendLocation(p);
    markSite(fromSystem, fromSite);
    markSite(p.system, p.site);
    return {true, "Jumped to " + systemOf(p).name + ". You are at " + siteOf(p).name + "."};
}

CommandResult GameWorld::warp(Player& p, const std::vector<std::string>& args) {
    const StarSystem& system = systemOf(p);
    const std::string sites = listOf(system.sites, [](const Site& s) { return s.name; });
    const std::string target = joined(args, " ");
    if (target.empty()) return {false, "Usage: warp <site>. Sites in " + system.name + ": " + sites + "."};
    std::optional<std::size_t> to;
    // The first match wins and ends the search.
    for (std::size_t i = 0; i < system.sites.size() && !to; ++i) {
        const std::string& name = system.sites[i].name;
        // Relies on site names starting with the system's name and a space: "Orion" has 5 letters,
        // so the short name starts at index 6. A name shorter than that start would make substr
        // throw.
        const std::string_view shortName = std::string_view(name).substr(system.name.size() + 1);  // "Belt" of "Orion Belt"
        // Sites can also be chosen by number, counted from 1, so "2" picks index 1.
        if (equalsIgnoreCase(name, target) || equalsIgnoreCase(shortName, target) || target == std::to_string(i + 1)) to = i;
    }
    if (!to) return {false, "There is no site '" + printable(target, 40) + "' in " + system.name + ". Sites: " + sites + "."};
    if (*to == p.site) return {false, "You are already at " + siteOf(p).name + "."};
    const std::size_t fromSite = p.site;
    p.site = *to;
    placeOnArrival(p);
    sendLocation(p);
    // Both sites are marked: one loses a ship, the other gains one.
    markSite(p.system, fromSite);
    markSite(p.system, p.site);
    return {true, "Warped to " + siteOf(p).name + "."};
}

CommandResult GameWorld::fly(Player& p, const std::vector<std::string>& args) {
    const std::string usage =
        "Usage: fly <x> <y>, whole numbers from " + std::to_string(-GRID_LIMIT) + " to " + std::to_string(GRID_LIMIT) + ".";
    if (args.size() != 2) return {false, usage};
    const auto x = parseCoordinate(args[0]);
    const auto y = parseCoordinate(args[1]);
    // Both numbers must be valid before either is stored, so a bad y does not leave a half-made
    // move.
    if (!x || !y) return {false, usage};
    p.gridX = *x;
    p.gridY = *y;
    // The player sees its own move at once, the others at the site with the next tick.
    send(p.id, playerRecord(p));
    markSite(p.system, p.site);
    return {true, "Now at " + position(p.gridX, p.gridY) + " in " + siteOf(p).name + "."};
}

CommandResult GameWorld::mine(Player& p, const std::vector<std::string>&) {
    const StarSystem& system = systemOf(p);
    if (!siteOf(p).offers("mine")) {
        // Finds the first site worth suggesting; end() means this system has none.
        const auto belt = std::find_if(system.sites.begin(), system.sites.end(), [](const Site& s) { return s.offers("mine"); });
        return {false, "There is nothing to mine at " + siteOf(p).name + ". " +
                           (belt != system.sites.end() ? "Warp to " + belt->name + "." : "This system has no asteroid belt: jump on.")};
    }
    // Also keeps the subtraction below from wrapping, as at least 1 unit of room is left after it.
    if (p.ore >= CARGO_CAPACITY) {
        return {false, "Your cargo hold is full (" + std::to_string(CARGO_CAPACITY) + " ore): sell it at a station."};
    }
    // The catch is cut to the free room: with 95 ore aboard, a roll of 12 yields 5. Experience is
    // counted on the cut amount.
    const uint32_t amount = std::min<uint32_t>(static_cast<uint32_t>(dice_.between(5, 15)), CARGO_CAPACITY - p.ore);
    p.ore += amount;
    addXp(p.experience.mining_xp, amount);
    send(p.id, playerRecord(p));
    return {true, "Mined " + std::to_string(amount) + " ore (cargo " + std::to_string(p.ore) + "/" + std::to_string(CARGO_CAPACITY) +
                      "). Mining experience: " + std::to_string(p.experience.mining_xp) + "."};
}

CommandResult GameWorld::trade(Player& p, const std::vector<std::string>&) {
    const StarSystem& system = systemOf(p);
    if (!siteOf(p).offers("trade")) {
        const auto station = std::find_if(system.sites.begin(), system.sites.end(), [](const Site& s) { return s.offers("trade"); });
        return {false, "There is no market at " + siteOf(p).name + ". " +
                           (station != system.sites.end() ? "Warp to " + station->name + "." : "This system has no station: jump on.")};
    }
    if (p.ore == 0) return {false, "Your cargo hold is empty: mine some ore first."};
    const uint32_t sold = p.ore;
    // Cannot overflow, since the hold is limited to 100 ore and a full one brings 1200 credits.
    // Selling 40 ore brings 480 credits and 40 trade experience.
    const uint32_t price = sold * ORE_PRICE;
    p.ore = 0;
    // Credits use the same capped addition as experience.
    addXp(p.credits, price);
    addXp(p.experience.trade_xp, sold);
    send(p.id, playerRecord(p));
    return {true, "Sold " + std::to_string(sold) + " ore for " + std::to_string(price) + " credits (balance " + std::to_string(p.credits) +
                      "). Trade experience: " + std::to_string(p.experience.trade_xp) + "."};
}

CommandResult GameWorld::who(Player&, const std::vector<std::string>&) {
    // Players appear in id order, the order of the map. The total in front counts everyone, even
    // those beyond the listing limit.
    const std::string list = listOf(players_, [&](const auto& entry) {
        const Player& other = entry.second;
        return other.name + " (" + siteOf(other).name + ")";
    });
    return {true, std::to_string(players_.size()) + (players_.size() == 1 ? " player" : " players") + " online: " + list + "."};
}

CommandResult GameWorld::kickme(Player& p, const std::vector<std::string>&) {
    // Copied because removePlayer destroys p, and with it p.id.
    const int32_t id = p.id;
    send(id, ClientKickedMsg{id, "Kicked at your own request."}, true);
    removePlayer(id);  // p is gone from here on
    return {true, "kicked at own request"};
}

CommandResult GameWorld::chat(Player& p, const std::vector<std::string>& args) {
    const std::string text = joined(args, " ");
    if (text.empty()) return {false, "Nothing to say."};
    // The limit applies to the joined text, so the spaces between the words count too.
    if (text.size() > settings_.maxChatLength) {
        return {false, "Chat lines are at most " + std::to_string(settings_.maxChatLength) + " bytes long."};
    }
    if (hasControlCharacters(text)) return {false, "Chat lines cannot hold control characters."};
    // The sender is among the recipients and sees its own line this way.
    sendToAll(ServerChatBroadcastMsg{p.id, p.name, text});
    // The status repeats the line for the caller; command sends no acknowledgement for it.
    return {true, text};
}

// ---- Time passes

void GameWorld::tick() {
    // Moves at most 4 units on an axis and does not overshoot: from 10 towards 17 it goes to 14,
    // then 17.
    auto step = [](int32_t from, int32_t to) { return from + std::clamp(to - from, -4, 4); };
    for (StarSystem& system : universe_.systems) {
        for (Site& site : system.sites) {
            for (Ship& ship : site.ships) {
                ship.x = step(ship.x, ship.targetX);
                ship.y = step(ship.y, ship.targetY);
                // A new target is drawn only when both axes have arrived; the axis that gets there
                // first waits for the other.
                if (ship.x == ship.targetX && ship.y == ship.targetY) {
                    ship.targetX = dice_.between(-100, 100);
                    ship.targetY = dice_.between(-100, 100);
                }
            }
        }
    }
    for (const auto& [id, p] : players_) {
        // Runs after all ships have moved, so the records show one consistent moment. Sites with
        // ships are refreshed at each tick, others only when marked. A site marked several times
        // still gives each player one record, as the marks form a set.
        if (!siteOf(p).ships.empty() || changedSites_.count({p.system, p.site})) send(id, playerRecord(p));
    }
    // Cleared only after use, or the same change would be sent again at each tick.
    changedSites_.clear();
}

}  // namespace ROZUdeduz::DevServer
