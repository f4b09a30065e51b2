// The map memory: visits, lanes, notes and bookmarks kept in a file that survives bad contents,
// export and the merge of another player's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Maps/MapMemory.h"
#include "support/TempDir.h"

using namespace ROZUdeduz::Maps;
namespace fs = std::filesystem;

namespace {

using orbitra_test::readFile;

TEST(MapMemory, VisitsLanesNotesAndBookmarksSurviveARestart) {
    orbitra_test::TempDir dir;
    const fs::path file = MapMemory::pathFor(dir.path(), "example.org", 12345, "alice");
    EXPECT_EQ(file.parent_path(), dir.path() / "maps");
    EXPECT_EQ(file.extension(), ".toml");
    {
        // This object is gone before the second one opens the file, so everything checked below
        // has to come from disk.
        MapMemory memory;
        memory.open(file);
        memory.visit("Sol", "Sol Gate", 100);
        // The last argument is the system the player came from; it is what records the lane from
        // Sol to Nomous.
        memory.visit("Nomous", "Nomous Gate", 200, "Sol");
        memory.visit("Sol", "Sol Station", 300);
        // Quotes, a line break, an equals sign and brackets all have a meaning in TOML, so this
        // note only comes back whole if it is escaped when written.
        memory.addNote("Nomous", "pirates \"here\"\nand = there [x]");
        memory.setBookmark("Zeris", true);
    }
    MapMemory memory;
    memory.open(file);
    EXPECT_TRUE(memory.visited("Sol"));
    EXPECT_TRUE(memory.visited("Nomous"));
    EXPECT_FALSE(memory.visited("Zeris"));  // bookmarked, never visited
    EXPECT_TRUE(memory.travelled("Sol", "Nomous"));
    // Lanes have a direction. The return to Sol above was recorded without an origin, so it adds
    // no lane back from Nomous.
    EXPECT_FALSE(memory.travelled("Nomous", "Sol"));
    ASSERT_NE(memory.system("Sol"), nullptr);
    // The visits at 100 and 300 widen one span: the first visit stays at 100 while the last moves
    // to 300.
    EXPECT_EQ(memory.system("Sol")->firstVisit, 100);
    EXPECT_EQ(memory.system("Sol")->lastVisit, 300);
    EXPECT_EQ(memory.system("Nomous")->notes, std::vector<std::string>{"pirates \"here\"\nand = there [x]"});
    EXPECT_TRUE(memory.system("Zeris")->bookmark);
    // Sol Gate, Nomous Gate and Sol Station; the bookmark on Zeris adds no site.
    EXPECT_EQ(memory.siteCount(), 3u);
    EXPECT_EQ(readFile(file).find("password"), std::string::npos);
}

TEST(MapMemory, BadFilesGiveAWarningAndAnEmptyMap) {
    const struct {
        const char* what;
        // A std::string rather than a char pointer, because the binary case begins with a zero
        // byte and needs its explicit length of 4.
        std::string contents;
        // True only for contents that do not parse as TOML. Valid TOML of the wrong shape is read
        // as far as it goes, and no .bad file appears.
        bool keptAside;
        std::size_t systems;
    } cases[] = {
        {"not TOML", "[[system]\nname = ", true, 0},
        {"binary", std::string("\0\x01\x02\xff", 4), true, 0},
        {"a list that is not one", "system = 5\n", false, 0},
        {"entries without names are left out", "[[system]]\nfirst_visit = 3\n[[system]]\nname = \"Sol\"\nfirst_visit = 4\n", false, 1},
        {"wrong types take their defaults", "[[system]]\nname = \"Sol\"\nfirst_visit = \"soon\"\nnotes = [1, \"ok\"]\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        orbitra_test::TempDir dir;
        const fs::path file = dir.path() / "map.toml";
        {
            // Binary mode keeps the bytes exactly as listed, and the enclosing block closes the
            // file before open() reads it.
            std::ofstream out(file, std::ios::binary);
            out << c.contents;
        }
        MapMemory memory;
        memory.open(file);
        EXPECT_EQ(memory.systemCount(), c.systems);
        EXPECT_EQ(fs::exists(dir.path() / "map.toml.bad"), c.keptAside);
        // The map must stay usable after a bad file. The second object reads while the first still
        // exists, so the visit has to be on disk as soon as visit() returns.
        memory.visit("Sol", "Sol Gate", 5);
        MapMemory again;
        again.open(file);
        EXPECT_TRUE(again.visited("Sol"));
    }
    // A folder where the file should be is never replaced.
    orbitra_test::TempDir dir;
    fs::create_directories(dir.path() / "map.toml");
    MapMemory memory;
    memory.open(dir.path() / "map.toml");
    // This visit has nowhere to be saved; what matters is that trying to save it leaves the folder
    // in place.
    memory.visit("Sol", "", 1);
    EXPECT_TRUE(fs::is_directory(dir.path() / "map.toml"));
}

// Only the TOML boolean true sets a bookmark. A string, a number or a list counts as none, without
// losing the system or setting the file aside as bad.
TEST(MapMemory, ABookmarkIsTrueOrNoneAndSurvivesARestart) {
    const struct {
        const char* field;
        bool bookmarked;
    } cases[] = {
        {"bookmark = true", true}, {"bookmark = false", false},  {"bookmark = \"yes\"", false},
        {"bookmark = 1", false},   {"bookmark = [true]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        orbitra_test::TempDir dir;
        const fs::path file = dir.write("map.toml", std::string("[[system]]\nname = \"Sol\"\n") + c.field + "\n");
        MapMemory memory;
        memory.open(file);
        ASSERT_NE(memory.system("Sol"), nullptr);
        EXPECT_EQ(memory.system("Sol")->bookmark, c.bookmarked);
        EXPECT_FALSE(fs::exists(dir.path() / "map.toml.bad"));
        // Turned the other way, it stays so after a restart.
        EXPECT_TRUE(memory.setBookmark("Sol", !c.bookmarked));
        MapMemory again;
        again.open(file);
        EXPECT_EQ(again.system("Sol")->bookmark, !c.bookmarked);
    }
}

TEST(MapMemory, ImportMergesWithoutOverwriting) {
    orbitra_test::TempDir dir;
    MapMemory mine;
    mine.open(dir.path() / "mine.toml");
    mine.visit("Sol", "Sol Gate", 100);
    mine.visit("Nomous", "Nomous Gate", 150, "Sol");
    mine.addNote("Nomous", "cheap ore");

    MapMemory theirs;
    theirs.open(dir.path() / "theirs.toml");
    // Earlier than my own visit at 100, so the merge has to move the first visit back to 50 and
    // leave the last at 100.
    theirs.visit("Sol", "Sol Station", 50);
    theirs.visit("Ortoia", "Ortoia Gate", 400, "Nomous");
    theirs.addNote("Nomous", "cheap ore");  // already held: kept once
    theirs.addNote("Nomous", "pirates at the belt");
    theirs.setBookmark("Ortoia", true);
    std::string error;
    // The same call succeeds once and then fails, because the first one created the file.
    ASSERT_TRUE(theirs.exportTo(dir.path() / "export.toml", false, error)) << error;
    EXPECT_FALSE(theirs.exportTo(dir.path() / "export.toml", false, error));  // never over a file
    EXPECT_NE(error.find("already exists"), std::string::npos);

    // The counts cover only what was new to this map. Nomous is in both, so Ortoia is the one new
    // system, and of the two imported notes only the pirates one counts.
    const auto merged = mine.importFrom(dir.path() / "export.toml", error);
    ASSERT_TRUE(merged) << error;
    EXPECT_EQ(merged->systems, 1u);  // Ortoia
    EXPECT_EQ(merged->sites, 2u);    // Sol Station, Ortoia Gate
    EXPECT_EQ(merged->lanes, 1u);
    EXPECT_EQ(merged->notes, 1u);
    EXPECT_EQ(mine.system("Sol")->firstVisit, 50);  // the union of the visits
    EXPECT_EQ(mine.system("Sol")->lastVisit, 100);
    // Own notes stay in front and imported ones follow.
    EXPECT_EQ(mine.system("Nomous")->notes, (std::vector<std::string>{"cheap ore", "pirates at the belt"}));
    EXPECT_TRUE(mine.system("Ortoia")->bookmark);
    EXPECT_TRUE(mine.travelled("Sol", "Nomous"));
    EXPECT_TRUE(mine.travelled("Nomous", "Ortoia"));

    // Saved: a restart sees the merge.
    MapMemory again;
    // Nothing was changed after the import and the first object is still open, so importFrom()
    // itself must have saved the result.
    again.open(dir.path() / "mine.toml");
    EXPECT_TRUE(again.visited("Ortoia"));

    EXPECT_FALSE(mine.importFrom(dir.path() / "missing.toml", error));
    // The temporary stream is closed at the end of this statement, so the junk is fully written
    // before the import reads it.
    std::ofstream(dir.path() / "junk.toml") << "[[[";
    EXPECT_FALSE(mine.importFrom(dir.path() / "junk.toml", error));
    EXPECT_TRUE(mine.visited("Ortoia"));  // a bad import changes nothing
}

}  // namespace
