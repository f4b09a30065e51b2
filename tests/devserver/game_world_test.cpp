// The development server's game rules, without any network: logins, travel, acknowledgements,
// experience, chat fan-out, kicks and the ships' movement.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GameWorld.h"
#include "Universe.h"

namespace {

using namespace ROZUdeduz::DevServer;
using namespace ROZUdeduz::Network;

// Picks the messages of type T that have `id` among their recipients, in the order they were
// queued. A message to several players is found for whichever of them is asked about. The results
// are copies, so they stay valid when `box` is refilled.
template <class T>
std::vector<T> sentTo(const std::vector<Outgoing>& box, int32_t id) {
    std::vector<T> found;
    for (const Outgoing& out : box) {
        // get_if gives null when the variant holds another type, so a different message is passed
        // over without an exception.
        const T* message = std::get_if<T>(&out.message);
        if (message && std::count(out.recipients.begin(), out.recipients.end(), id)) found.push_back(*message);
    }
    return found;
}

// Gives a test its own world of 12 systems from seed 7. Expected names and positions are read from
// that world instead of being written out, so the tests do not depend on what the seed produces. A
// typical step is run(), then ack(), then a look at what ack() left in `box`.
class WorldTest : public ::testing::Test {
protected:
    explicit WorldTest(WorldSettings settings = {}) : world(generateUniverse(7, 12), std::move(settings)) {}

    // Logs a player in and throws away what is queued by then, so the next takeOutbox() starts
    // with what the test itself causes. The password "any" passes because these settings ask for
    // none.
    int32_t join(const std::string& name) {
        const int32_t id = *world.newConnectionId();
        EXPECT_TRUE(world.login(id, {name, "any"}).accepted) << name;
        world.takeOutbox();
        return id;
    }
    // Sends a command but leaves its messages in the world's outbox. They have to be drained, by
    // ack() or takeOutbox(), before the next command is checked, or ack() would count two
    // acknowledgements.
    CommandResult run(int32_t id, const std::string& name, std::vector<std::string> args = {}) {
        return world.command(id, ClientCommandMsg{name, std::move(args), {}});
    }
    // The one acknowledgement the last command produced for `id`.
    CommandAckMsg ack(int32_t id) {
        // Draining into the member keeps the other messages of the same command, such as the
        // player's new record, for the test to examine after this returns.
        box = world.takeOutbox();
        const auto acks = sentTo<CommandAckMsg>(box, id);
        EXPECT_EQ(acks.size(), 1u);
        return acks.empty() ? CommandAckMsg{} : acks.front();
    }
    // A reference into the live world: ship positions read through it change with a tick, so a
    // test that compares before and after has to copy them first.
    const StarSystem& startSystem() const { return world.universe().systems[0]; }
    // Gives the position in the start system's site list. When no site has this kind the result
    // equals sites.size(), which is no valid index, so callers rely on the start system having
    // one.
    std::size_t siteIndex(SiteKind kind) const {
        const auto& sites = startSystem().sites;
        return static_cast<std::size_t>(std::find_if(sites.begin(), sites.end(), [&](const Site& s) { return s.kind == kind; }) -
                                        sites.begin());
    }

    GameWorld world;
    // The outbox as last drained. ack() overwrites it, so check it before the next ack().
    std::vector<Outgoing> box;
};

// ---- The universe

TEST(Universe, SameSeedSameUniverseAndFitsTheMaps) {
    // Two separate runs with one seed have to agree system by system. With no count given, 32
    // systems are expected.
    const Universe a = generateUniverse(42);
    const Universe b = generateUniverse(42);
    ASSERT_EQ(a.systems.size(), 32u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < a.systems.size(); ++i) {
        const StarSystem& s = a.systems[i];
        EXPECT_EQ(s.name, b.systems[i].name);
        EXPECT_EQ(s.x, b.systems[i].x);
        // insert() reports false in `second` when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
        // A name without spaces fits in a single command argument, which is how the jump tests
        // pass it.
        EXPECT_EQ(s.name.find(' '), std::string::npos);
        EXPECT_FALSE(s.description.empty());
        EXPECT_LE(std::abs(s.x), MAP_LIMIT);
        EXPECT_LE(std::abs(s.y), MAP_LIMIT);
        ASSERT_FALSE(s.sites.empty());
        // The gate has to come first because site 0 is where a new player starts and where a jump
        // arrives.
        EXPECT_EQ(s.sites.front().kind, SiteKind::Gate);
        for (const Site& site : s.sites) {
            EXPECT_LE(std::abs(site.x), MAP_LIMIT);
            EXPECT_LE(std::abs(site.y), MAP_LIMIT);
            EXPECT_FALSE(site.activities.empty());
            // The larger of the two absolute values is within the limit exactly when both
            // coordinates are.
            for (const SiteObject& o : site.objects) EXPECT_LE(std::max(std::abs(o.x), std::abs(o.y)), GRID_LIMIT) << o.name;
            // Ids from nextFreeId upwards cannot equal a ship's. That matters because
            // site_entities lists players and ships together and tells them apart by id.
            for (const Ship& ship : site.ships) EXPECT_LT(ship.id, a.nextFreeId);
        }
        for (std::size_t to : s.connections) EXPECT_TRUE(a.connected(to, i)) << "connections go both ways";
    }
    // Guards against a generator that ignores its seed; the comparisons above would pass with one.
    EXPECT_NE(generateUniverse(43).systems[0].name, a.systems[0].name);
}

// Walks the connections from system 0 and counts what was reached. Several seeds are tried because
// one lucky layout would prove little.
TEST(Universe, EverySystemIsReachableFromTheStart) {
    for (uint32_t seed : {1u, 2u, 3u, 99u}) {
        const Universe u = generateUniverse(seed, 40);
        std::vector<bool> seen(u.systems.size(), false);
        std::vector<std::size_t> todo = {0};
        seen[0] = true;
        while (!todo.empty()) {
            const std::size_t at = todo.back();
            todo.pop_back();
            for (std::size_t to : u.systems[at].connections) {
                // Marking a system when it is pushed, not when it is popped, keeps it from
                // entering the list twice, and the walk ends even though connections go both ways.
                if (!seen[to]) todo.push_back(to), seen[to] = true;
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 40) << "seed " << seed;
    }
}

// ---- Logging in

TEST_F(WorldTest, LoginSendsIdentityWelcomeWorldAndRecordInOrder) {
    // Alice's own login messages are dropped inside join(), so the outbox taken below comes from
    // bob's login.
    const int32_t first = join("alice");
    const int32_t id = *world.newConnectionId();
    EXPECT_GT(id, first);
    ASSERT_TRUE(world.login(id, {"bob", ""}).accepted);
    box = world.takeOutbox();

    std::vector<NetworkMsgType> toBob;
    for (const Outgoing& out : box) {
        // Matches messages addressed to bob and nobody else. The comparison below then checks both
        // which messages he gets and their order, so an extra or swapped one fails.
        if (out.recipients == std::vector<int32_t>{id}) toBob.push_back(messageType(out.message));
        EXPECT_FALSE(out.closeAfter);
    }
    EXPECT_EQ(toBob, (std::vector<NetworkMsgType>{NetworkMsgType::S2C_ASSIGN_PLAYER_ID, NetworkMsgType::S2C_LOBBY_WELCOME,
                                                  NetworkMsgType::S2C_MAP_DATA, NetworkMsgType::S2C_SYSTEM_DATA,
                                                  NetworkMsgType::S2C_SITE_DATA, NetworkMsgType::S2C_PLAYER_INFO}));
    EXPECT_EQ(sentTo<AssignPlayerIdMsg>(box, id).at(0).playerId, id);
    const LobbyWelcomeMsg welcome = sentTo<LobbyWelcomeMsg>(box, id).at(0);
    EXPECT_EQ(welcome.your_id, id);
    EXPECT_NE(welcome.welcome_message.find("bob"), std::string::npos);

    const MapDataPayload map = sentTo<MapDataPayload>(box, id).at(0);
    ASSERT_EQ(map.systems.size(), 12u);
    EXPECT_EQ(map.systems[0].systemName, startSystem().name);
    EXPECT_EQ(map.systems[0].sites.size(), startSystem().sites.size());
    EXPECT_EQ(map.systems[0].connections.size(), startSystem().connections.size());

    const SystemDataPayload system = sentTo<SystemDataPayload>(box, id).at(0);
    EXPECT_EQ(system.x, startSystem().x);
    EXPECT_EQ(system.sites.size(), startSystem().sites.size());
    const SiteDataPayload site = sentTo<SiteDataPayload>(box, id).at(0);
    EXPECT_EQ(site.objects.size(), startSystem().sites[0].objects.size());

    const PlayerNetInfo me = sentTo<PlayerNetInfo>(box, id).at(0);
    EXPECT_TRUE(me.you);
    EXPECT_EQ(me.name, "bob");
    EXPECT_EQ(me.system, startSystem().name);
    EXPECT_EQ(me.proximity, startSystem().sites[0].name);
    EXPECT_EQ(me.site_x, startSystem().sites[0].x);
    // The entity list mixes other players with ships. It has to contain alice and the ships at the
    // gate but not bob himself, who is described by the record around it.
    std::set<int32_t> entities;
    for (const auto& e : me.site_entities) entities.insert(e.id);
    EXPECT_TRUE(entities.count(first)) << "the other player at the site";
    EXPECT_FALSE(entities.count(id)) << "not oneself";
    for (const Ship& ship : startSystem().sites[0].ships) EXPECT_TRUE(entities.count(ship.id));
    // Keeps the ship loop above from passing merely because there were no ships to look for.
    EXPECT_GE(startSystem().sites[0].ships.size(), 2u);

    // Alice, at the same site, sees bob from the next tick on.
    EXPECT_TRUE(sentTo<PlayerNetInfo>(box, first).empty());
    // Bob's login queued no record for alice. Her view is brought up to date by the tick, with
    // exactly one record.
    world.tick();
    const auto aliceView = sentTo<PlayerNetInfo>(world.takeOutbox(), first);
    ASSERT_EQ(aliceView.size(), 1u);
    EXPECT_TRUE(std::any_of(aliceView[0].site_entities.begin(), aliceView[0].site_entities.end(),
                            [&](const SiteEntityData& e) { return e.id == id; }));
}

// One refused attempt. `reason` is a fragment to be found in the server's text, and a fragment
// containing "full" also makes the test fill the server first.
struct RefusedLogin {
    std::string name;
    std::string password;
    std::string reason;
};

// Runs the refusals in a world with a password and room for two players, so that a wrong password
// and a full server can both occur.
class RefusedLoginTest : public WorldTest, public ::testing::WithParamInterface<RefusedLogin> {
protected:
    RefusedLoginTest() : WorldTest(settings()) {}
    // Static because its result is an argument to the base class constructor, which runs before
    // this object's own part exists.
    static WorldSettings settings() {
        WorldSettings s;
        s.password = "sesame";
        s.maxPlayers = 2;
        return s;
    }
};

TEST_P(RefusedLoginTest, IsKickedWithTheReasonAndClosed) {
    // Alice holds one of the two places, and her name is what the "ALICE" case collides with.
    const int32_t taken = *world.newConnectionId();
    ASSERT_TRUE(world.login(taken, {"Alice", "sesame"}).accepted);
    // Carol takes the second place for the full-server case alone: alice and carol make 2, the
    // maximum. Elsewhere one place stays free, so a full server cannot be what causes the refusal.
    if (GetParam().reason.find("full") != std::string::npos) {
        ASSERT_TRUE(world.login(*world.newConnectionId(), {"carol", "sesame"}).accepted);
    }
    world.takeOutbox();

    const int32_t id = *world.newConnectionId();
    const LoginResult result = world.login(id, {GetParam().name, GetParam().password});
    EXPECT_FALSE(result.accepted);
    EXPECT_NE(result.reason.find(GetParam().reason), std::string::npos) << result.reason;
    box = world.takeOutbox();
    // The refusal is a single message that carries both the reason and the request to close, so
    // the client is told why before the connection ends.
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].recipients, std::vector<int32_t>{id});
    EXPECT_TRUE(box[0].closeAfter);
    const auto* kick = std::get_if<ClientKickedMsg>(&box[0].message);
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(kick->message, result.reason);
    // A connection id by itself makes no player; after a refused login the world must not know one
    // under it.
    EXPECT_EQ(world.player(id), nullptr);
}

// The cases sit close to the limits: 33 characters is one over the 32 allowed, " padded" differs
// from a good name by its leading space, and "sesame2" starts with the right password, so
// comparing a prefix would let it in. "ALICE" shows that names are compared without regard to
// case.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedLoginTest,
                         ::testing::Values(RefusedLogin{"", "sesame", "A user name is required."},
                                           RefusedLogin{std::string(33, 'x'), "sesame", "at most 32 characters"},
                                           RefusedLogin{"bad\nname", "sesame", "printable"}, RefusedLogin{" padded", "sesame", "printable"},
                                           RefusedLogin{"bob", "wrong", "Wrong password."}, RefusedLogin{"bob", "", "Wrong password."},
                                           RefusedLogin{"bob", "sesame2", "Wrong password."},
                                           RefusedLogin{"ALICE", "sesame", "already playing"},
                                           RefusedLogin{"bob", "sesame", "The server is full (2 players)."}));

TEST_F(WorldTest, WithoutAServerPasswordAnyPasswordPasses) {
    for (const char* password : {"", "x", "anything at all"}) {
        const int32_t id = *world.newConnectionId();
        // Adding the password to "p" gives three different names, "p", "px" and "panything at
        // all", so none is refused as already playing. The last also shows that spaces inside a
        // name are accepted.
        EXPECT_TRUE(world.login(id, {std::string("p") + password, password}).accepted);
    }
}

// ---- Acknowledgements

TEST_F(WorldTest, EveryCommandIsAcknowledgedOnceAndUnknownOnesFailHelpfully) {
    const int32_t id = join("alice");
    // These four work without arguments and from the starting place, so a failure here is not due
    // to the player's situation.
    for (const char* known : {"look", "scan", "who", "commands"}) {
        EXPECT_TRUE(run(id, known).success) << known;
        const CommandAckMsg a = ack(id);
        EXPECT_EQ(a.original_command_name, known);
        EXPECT_TRUE(a.success);
        EXPECT_FALSE(a.status_message.empty());
    }
    // The client handles or refuses these words itself, so the server has no command by their name.
    for (const char* word : {"dance", "move", "mov", "build", "bld", "attack", "atk", "halt", "hlt", "help", "say", "clearlog", ""}) {
        // An unknown word still gets one acknowledgement, which repeats the word as sent, even
        // when it is empty. A client waiting for its answer is therefore not left hanging.
        EXPECT_FALSE(run(id, word).success);
        const CommandAckMsg a = ack(id);
        EXPECT_EQ(a.original_command_name, word);
        EXPECT_FALSE(a.success);
        EXPECT_NE(a.status_message.find("Unknown command '" + std::string(word) + "'. Type 'commands'"), std::string::npos);
    }
    EXPECT_NE(std::string(GameWorld::commandList()).find("jump <system>"), std::string::npos);
}

TEST_F(WorldTest, LookDescribesTheSiteTheSystemAndTheWayOn) {
    const int32_t id = join("alice");
    run(id, "look");
    const std::string text = ack(id).status_message;
    EXPECT_NE(text.find(startSystem().sites[0].name), std::string::npos) << text;
    // The sites and the neighbouring systems are searched for by name, so the wording around them
    // may change without breaking this test.
    for (const Site& site : startSystem().sites) EXPECT_NE(text.find(site.name), std::string::npos) << text;
    for (std::size_t to : startSystem().connections) EXPECT_NE(text.find(world.universe().systems[to].name), std::string::npos) << text;
}

TEST_F(WorldTest, CommandsOfUnknownPlayersAreIgnored) {
    // No player has this id. The caller learns of the failure from the result, and nothing is
    // queued, since there is nobody to acknowledge to.
    EXPECT_FALSE(run(12345, "look").success);
    EXPECT_TRUE(world.takeOutbox().empty());
}

// ---- Travel

TEST_F(WorldTest, JumpToAConnectedSystemResendsSystemSiteAndRecord) {
    const int32_t id = join("alice");
    // Taking a neighbour from the connection list means the jump is allowed whatever the seed
    // generated.
    const std::size_t to = startSystem().connections.front();
    const StarSystem& target = world.universe().systems[to];
    const CommandResult result = run(id, "jump", {target.name});  // names match in any case, see below
    EXPECT_TRUE(result.success) << result.status;
    const CommandAckMsg a = ack(id);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(a.status_message, "Jumped to " + target.name + ". You are at " + target.sites[0].name + ".");
    // ack() has put the whole outbox in `box`, so these messages come from the jump itself,
    // without a tick: one system, one site and the player's new record.
    ASSERT_EQ(sentTo<SystemDataPayload>(box, id).size(), 1u);
    EXPECT_EQ(sentTo<SystemDataPayload>(box, id)[0].x, target.x);
    EXPECT_EQ(sentTo<SystemDataPayload>(box, id)[0].y, target.y);
    EXPECT_EQ(sentTo<SiteDataPayload>(box, id).size(), 1u);
    const PlayerNetInfo me = sentTo<PlayerNetInfo>(box, id).at(0);
    EXPECT_EQ(me.system, target.name);
    EXPECT_EQ(me.proximity, target.sites[0].name);
    // A new player starts without exploration experience, so one jump is worth 2 points.
    EXPECT_EQ(me.explore_xp, 2u);
    EXPECT_EQ(world.player(id)->system, to);

    // Back, typed in another case.
    std::string lower = startSystem().name;
    // tolower is undefined for negative values, and a plain char may be negative, hence the cast
    // to unsigned char first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(run(id, "jump", {lower}).success);
    // The return trip works because connections go both ways, and it ends in system 0, where the
    // player began.
    EXPECT_EQ(world.player(id)->system, 0u);
}

TEST_F(WorldTest, JumpsThatCannotHappenFailWithTheReason) {
    const int32_t id = join("alice");
    // Finds the first system without a link to the start. The search begins at 1 because 0 is the
    // start itself, and it relies on at least one of the 12 systems being unconnected.
    std::size_t unconnected = 1;
    while (world.universe().connected(0, unconnected)) ++unconnected;
    const std::string far = world.universe().systems[unconnected].name;
    // Holds just the first neighbour. The expected texts are searched for as fragments, so further
    // neighbours listed after it do not matter.
    const std::string jumps = world.universe().systems[startSystem().connections.front()].name;

    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "Usage: jump <system>. Jumps from here: " + jumps},
        {{"Nowhere"}, "There is no system called 'Nowhere'."},
        {{startSystem().name}, "You are already in " + startSystem().name + "."},
        {{far}, far + " is not connected to " + startSystem().name + ". Jumps from here: " + jumps},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run(id, "jump", c.args).success);
        const CommandAckMsg a = ack(id);
        EXPECT_FALSE(a.success);
        EXPECT_NE(a.status_message.find(c.reason), std::string::npos) << a.status_message;
        // A refused jump must not send a new system, or the client would draw a place the player
        // is not in.
        EXPECT_TRUE(sentTo<SystemDataPayload>(box, id).empty());
    }
    // Away from the gate, jumps are refused.
    run(id, "warp", {"belt"});
    // Drops the acknowledgement of the warp, since ack() accepts exactly one.
    world.takeOutbox();
    // The target is a connected system, so being away from the gate is the one thing left to
    // refuse. The position checked at the end shows that the player stayed in the system.
    EXPECT_FALSE(run(id, "jump", {jumps}).success);
    EXPECT_EQ(ack(id).status_message, "Jumps leave from the gate: warp to " + startSystem().sites[0].name + " first.");
    EXPECT_EQ(world.player(id)->system, 0u);
}

// A site can be named by its kind in any case, by its full name, or by its number in the list.
// Refusals that follow cover the current site, an unknown one and a missing argument.
TEST_F(WorldTest, WarpAcceptsFullShortAndNumberedSiteNames) {
    const int32_t id = join("alice");
    const std::size_t belt = siteIndex(SiteKind::Belt);
    const std::size_t station = siteIndex(SiteKind::Station);
    EXPECT_TRUE(run(id, "warp", {"BELT"}).success);
    EXPECT_EQ(ack(id).status_message, "Warped to " + startSystem().sites[belt].name + ".");
    EXPECT_EQ(world.player(id)->site, belt);
    EXPECT_EQ(sentTo<SiteDataPayload>(box, id).size(), 1u);
    // The system is sent again along with the site, although a warp does not leave it.
    EXPECT_EQ(sentTo<SystemDataPayload>(box, id).size(), 1u);
    EXPECT_EQ(sentTo<PlayerNetInfo>(box, id).at(0).site_x, startSystem().sites[belt].x);

    EXPECT_TRUE(run(id, "warp", {startSystem().name, "Station"}).success);  // the full name, as two words
    EXPECT_EQ(world.player(id)->site, station);
    world.takeOutbox();
    // Site numbers start at 1 for the player and at 0 in the list, so "1" means index 0, the gate.
    EXPECT_TRUE(run(id, "warp", {"1"}).success);
    EXPECT_EQ(world.player(id)->site, 0u);
    world.takeOutbox();

    EXPECT_FALSE(run(id, "warp", {"1"}).success);
    EXPECT_EQ(ack(id).status_message, "You are already at " + startSystem().sites[0].name + ".");
    EXPECT_FALSE(run(id, "warp", {"Moon"}).success);
    EXPECT_NE(ack(id).status_message.find("There is no site 'Moon' in " + startSystem().name + ". Sites: "), std::string::npos);
    EXPECT_FALSE(run(id, "warp").success);
    EXPECT_NE(ack(id).status_message.find("Usage: warp <site>."), std::string::npos);
}

TEST_F(WorldTest, ArrivalsMovesAndDeparturesReachTheOthersAtTheNextTick) {
    const int32_t alice = join("alice");
    const int32_t bob = join("bob");
    // Advances the world one tick and returns bob as `who` then sees him, or nothing when he is
    // not in view. It expects exactly one record, so the outbox has to be emptied beforehand:
    // records queued by commands would be counted too.
    auto bobSeenBy = [&](int32_t who) -> std::optional<SiteEntityData> {
        world.tick();
        const auto views = sentTo<PlayerNetInfo>(world.takeOutbox(), who);
        EXPECT_EQ(views.size(), 1u);
        for (const auto& e : views.at(0).site_entities) {
            if (e.id == bob) return e;
        }
        return std::nullopt;
    };
    run(bob, "warp", {"belt"});
    world.takeOutbox();
    EXPECT_FALSE(bobSeenBy(alice)) << "bob left alice's site";
    run(alice, "warp", {"belt"});
    world.takeOutbox();
    EXPECT_TRUE(bobSeenBy(alice));
    // Distinct values with different signs, so swapped axes or a lost sign would show up at
    // alice's end.
    run(bob, "fly", {"7", "-9"});
    world.takeOutbox();
    const auto moved = bobSeenBy(alice);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, 7);
    EXPECT_EQ(moved->y, -9);
    world.leave(bob);
    EXPECT_EQ(world.player(bob), nullptr);
    EXPECT_FALSE(bobSeenBy(alice));
    world.leave(bob);  // twice is harmless
}

TEST_F(WorldTest, FlyMovesOnTheSiteGridWithinItsBounds) {
    const int32_t id = join("alice");
    // -120 is the edge of the grid and still allowed; the refused list below uses 121 and -121,
    // one step outside.
    EXPECT_TRUE(run(id, "fly", {"-120", "37"}).success);
    EXPECT_EQ(ack(id).status_message, "Now at (-120, 37) in " + startSystem().sites[0].name + ".");
    const PlayerNetInfo me = sentTo<PlayerNetInfo>(box, id).at(0);
    EXPECT_EQ(me.grid_x, -120);
    EXPECT_EQ(me.grid_y, 37);
    // Besides wrong counts and positions off the grid, the list has text that a lenient number
    // parser might let through: "1.5" starts with a valid number, the empty string has no digits,
    // and 99999999999 does not fit in 32 bits. All get the same usage text.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {}, {"5"}, {"1", "2", "3"}, {"121", "0"}, {"0", "-121"}, {"x", "1"}, {"1.5", "2"}, {"", "1"}, {"99999999999", "0"}}) {
        EXPECT_FALSE(run(id, "fly", bad).success);
        EXPECT_EQ(ack(id).status_message, "Usage: fly <x> <y>, whole numbers from -120 to 120.");
    }
    // None of the refused moves may have changed the position set by the first one.
    EXPECT_EQ(world.player(id)->gridX, -120);
}

// ---- Experience

TEST_F(WorldTest, MiningAndTradingRaiseTheirExperience) {
    const int32_t id = join("alice");
    // The player is still at the gate, which has neither ore nor a market, so both commands have
    // to fail with a hint.
    EXPECT_FALSE(run(id, "mine").success);
    EXPECT_EQ(ack(id).status_message, "There is nothing to mine at " + startSystem().sites[0].name + ". Warp to " +
                                          startSystem().sites[siteIndex(SiteKind::Belt)].name + ".");
    EXPECT_FALSE(run(id, "trade").success);
    EXPECT_NE(ack(id).status_message.find("There is no market"), std::string::npos);

    run(id, "warp", {"belt"});
    world.takeOutbox();
    uint32_t mined = 0;
    while (world.player(id)->ore < GameWorld::CARGO_CAPACITY) {
        // This has to stop the test on failure: a refused mine that added no ore would keep the
        // loop running forever.
        ASSERT_TRUE(run(id, "mine").success);
        const CommandAckMsg a = ack(id);
        const PlayerNetInfo me = sentTo<PlayerNetInfo>(box, id).at(0);
        EXPECT_GT(me.mining_xp, mined);
        // One mine adds between 1 and 15 points. Going by the difference from the previous total
        // leaves the exact yield open.
        EXPECT_LE(me.mining_xp - mined, 15u);
        mined = me.mining_xp;
        EXPECT_NE(a.status_message.find("Mining experience: " + std::to_string(mined) + "."), std::string::npos) << a.status_message;
    }
    // Experience matches the ore taken aboard, one for one. The total has to be exactly the
    // capacity, so the last load must be cut to the room left: with 95 aboard, no more than 5 may
    // count.
    EXPECT_EQ(mined, GameWorld::CARGO_CAPACITY);
    EXPECT_FALSE(run(id, "mine").success);
    EXPECT_EQ(ack(id).status_message, "Your cargo hold is full (100 ore): sell it at a station.");

    run(id, "warp", {"station"});
    world.takeOutbox();
    EXPECT_TRUE(run(id, "trade").success);
    // 100 ore for 1200 credits is 12 credits a piece, and each piece sold adds one point of trade
    // experience. Mining experience keeps its 100.
    EXPECT_EQ(ack(id).status_message, "Sold 100 ore for 1200 credits (balance 1200). Trade experience: 100.");
    EXPECT_EQ(sentTo<PlayerNetInfo>(box, id).at(0).trade_xp, 100u);
    EXPECT_EQ(sentTo<PlayerNetInfo>(box, id).at(0).mining_xp, 100u);
    // The sale emptied the hold, so a second one has nothing to offer.
    EXPECT_FALSE(run(id, "trade").success);
    EXPECT_EQ(ack(id).status_message, "Your cargo hold is empty: mine some ore first.");
}

TEST_F(WorldTest, ScanningRaisesExplorationMoreWhereThereIsSomethingToScan) {
    const int32_t id = join("alice");
    // Bob stands at the gate so that the scan has another player to report besides the ships.
    const int32_t bob = join("bob");
    run(id, "scan");
    const std::string text = ack(id).status_message;
    EXPECT_NE(text.find("bob at ("), std::string::npos) << text;
    EXPECT_NE(text.find("ship #" + std::to_string(startSystem().sites[0].ships[0].id)), std::string::npos) << text;
    EXPECT_EQ(sentTo<PlayerNetInfo>(box, id).at(0).explore_xp, 1u);
    run(id, "warp", {"prime"});
    world.takeOutbox();
    run(id, "scan");
    ack(id);
    // The scan at the gate gave 1 point and the one here 3 more, which makes 4. The warp in
    // between adds nothing, or the total would be higher.
    EXPECT_EQ(sentTo<PlayerNetInfo>(box, id).at(0).explore_xp, 4u);
    (void)bob;
}

// ---- Chat and who

TEST_F(WorldTest, ChatGoesToEveryPlayerOnceWithoutAnAcknowledgement) {
    const int32_t alice = join("alice");
    const int32_t bob = join("bob");
    const int32_t carol = join("carol");
    run(carol, "warp", {"belt"});  // elsewhere, still hears it
    world.takeOutbox();

    EXPECT_TRUE(run(bob, "chat_message", {"hello there"}).success);
    box = world.takeOutbox();
    // One queued message serves all three players, the sender included. The size also shows that
    // no acknowledgement was queued beside it.
    ASSERT_EQ(box.size(), 1u);
    // Compared as sets because the order of the recipients does not matter.
    EXPECT_EQ(std::set<int32_t>(box[0].recipients.begin(), box[0].recipients.end()), (std::set<int32_t>{alice, bob, carol}));
    const auto& chat = std::get<ServerChatBroadcastMsg>(box[0].message);
    EXPECT_EQ(chat.sender_player_id, bob);
    EXPECT_EQ(chat.sender_name, "bob");
    EXPECT_EQ(chat.text, "hello there");

    // Several words from another client are joined with single spaces.
    run(alice, "chat_message", {"two", "words"});
    EXPECT_EQ(std::get<ServerChatBroadcastMsg>(world.takeOutbox().at(0).message).text, "two words");

    const struct {
        std::vector<std::string> args;
        std::string reason;
    } refused[] = {{{}, "Nothing to say."},
                   {{""}, "Nothing to say."},
                   {{std::string(401, 'a')}, "Chat lines are at most 400 bytes long."},
                   {{"line\nbreak"}, "Chat lines cannot hold control characters."}};
    for (const auto& c : refused) {
        // Unlike a delivered line, a refused one is acknowledged, with the reason, and the others
        // hear nothing. The 401-byte case is one byte over the limit.
        EXPECT_FALSE(run(bob, "chat_message", c.args).success);
        const CommandAckMsg a = ack(bob);
        EXPECT_EQ(a.status_message, c.reason);
        EXPECT_TRUE(sentTo<ServerChatBroadcastMsg>(box, alice).empty());
    }
}

TEST_F(WorldTest, WhoListsThePlayersAndWhereTheyAre) {
    const int32_t alice = join("alice");
    join("bob");
    run(alice, "who");
    // The whole text is compared, so the count, the order of the names and the site given for each
    // player are all fixed by this test.
    EXPECT_EQ(ack(alice).status_message,
              "2 players online: alice (" + startSystem().sites[0].name + "), bob (" + startSystem().sites[0].name + ").");
}

// ---- Kick

TEST_F(WorldTest, KickmeKicksClosesAndTellsTheOthers) {
    const int32_t alice = join("alice");
    const int32_t bob = join("bob");
    // The command counts as a success although it sends no acknowledgement, so this is an
    // exception to one answer per command.
    EXPECT_TRUE(run(bob, "kickme").success);
    box = world.takeOutbox();
    EXPECT_TRUE(sentTo<CommandAckMsg>(box, bob).empty()) << "the kick is the answer";
    const auto kicks = sentTo<ClientKickedMsg>(box, bob);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks[0].player_id, bob);
    EXPECT_EQ(kicks[0].message, "Kicked at your own request.");
    EXPECT_TRUE(std::any_of(box.begin(), box.end(), [](const Outgoing& o) { return o.closeAfter; }));
    // The player is gone as soon as the command returns, without waiting for the connection to
    // close.
    EXPECT_EQ(world.player(bob), nullptr);
    world.tick();
    const auto aliceView = sentTo<PlayerNetInfo>(world.takeOutbox(), alice);
    ASSERT_EQ(aliceView.size(), 1u);
    EXPECT_TRUE(std::none_of(aliceView[0].site_entities.begin(), aliceView[0].site_entities.end(),
                             [&](const SiteEntityData& e) { return e.id == bob; }));
    // The kicked id is now treated like one that never logged in: the command fails and queues
    // nothing.
    EXPECT_FALSE(run(bob, "look").success);
    EXPECT_TRUE(world.takeOutbox().empty());
    // The name is free again.
    EXPECT_TRUE(world.login(*world.newConnectionId(), {"bob", ""}).accepted);
}

// ---- Time

TEST_F(WorldTest, ShipsMoveAStepPerTickAndThePlayersWatchingAreTold) {
    const int32_t id = join("alice");
    // Has to be a copy: the tick changes the ships in place, and a reference would compare them
    // with themselves.
    const std::vector<Ship> before = startSystem().sites[0].ships;
    world.tick();
    box = world.takeOutbox();
    const auto views = sentTo<PlayerNetInfo>(box, id);
    ASSERT_EQ(views.size(), 1u);
    const std::vector<Ship>& after = startSystem().sites[0].ships;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // A ship moves at most 4 along each axis per tick, so one going from x 10 towards 30 may
        // be at 14 but not at 15.
        EXPECT_LE(std::abs(after[i].x - before[i].x), 4);
        EXPECT_LE(std::abs(after[i].y - before[i].y), 4);
        // A ship may stand still if it was already at its target's x; otherwise one of its
        // coordinates has to change.
        EXPECT_TRUE(after[i].x != before[i].x || after[i].y != before[i].y || before[i].x == before[i].targetX);
        const auto seen = std::find_if(views[0].site_entities.begin(), views[0].site_entities.end(),
                                       [&](const SiteEntityData& e) { return e.id == after[i].id; });
        // Stops the test when the ship is missing from the view, because the end iterator must not
        // be dereferenced below.
        ASSERT_NE(seen, views[0].site_entities.end());
        // The record has to carry the positions after the step, so ships move before the views are
        // built.
        EXPECT_EQ(seen->x, after[i].x);
        EXPECT_EQ(seen->y, after[i].y);
    }
}

// Line breaks and the delete character become "?", one for one, while the two bytes of a UTF-8 "é"
// pass unchanged. With a limit of 4, ten letters are cut to four and "..." marks the cut.
TEST(Printable, KeepsLogLinesOnOneLine) {
    EXPECT_EQ(printable("a\nb\rc\x7f"), "a?b?c?");
    EXPECT_EQ(printable(std::string(10, 'x'), 4), "xxxx...");
    EXPECT_EQ(printable("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
