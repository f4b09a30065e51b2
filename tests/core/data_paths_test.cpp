// Where the client reads its assets: ./assets of the working directory first, then the folder
// installed beside the executable (<prefix>/bin/orbitra reads <prefix>/share/orbitra/assets).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Core/DataPaths.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orbitra_test::TempDir;
using ROZUdeduz::Core::chooseAssetsFolder;
using ROZUdeduz::Core::executableDirectory;
using ROZUdeduz::Core::installedAssetsFolder;

// What stands where a candidate folder would be.
enum class Entry { Absent, Folder, File };

// Absent creates nothing at all, not even parents. For the other two the parents come first:
// create_directory makes only the last folder of a path and an ofstream makes none, so without
// them the File row would leave nothing on disk and test the same as Absent.
void make(const fs::path& path, Entry entry) {
    if (entry == Entry::Absent) return;
    fs::create_directories(path.parent_path());
    if (entry == Entry::Folder)
        fs::create_directory(path);
    else
        std::ofstream(path) << "not a folder";
}

// NotFound still comes with a path to check, the local one.
enum class Expect { Local, Installed, NotFound };

TEST(DataPaths, LocalFolderFirstThenTheInstalledOneBesideTheExecutable) {
    const struct {
        const char* label;
        Entry local;
        Entry installed;
        Expect expect;
    } cases[] = {
        {"development run", Entry::Folder, Entry::Absent, Expect::Local},
        {"development run beside an installed copy", Entry::Folder, Entry::Folder, Expect::Local},
        {"installed, started elsewhere", Entry::Absent, Entry::Folder, Expect::Installed},
        {"a file named assets is no folder", Entry::File, Entry::Folder, Expect::Installed},
        {"neither", Entry::Absent, Entry::Absent, Expect::NotFound},
        {"an installed file is no folder either", Entry::Absent, Entry::File, Expect::NotFound},
    };
    for (const auto& c : cases) {
        TempDir work;
        TempDir prefix;
        const fs::path local = work.path() / "assets";
        const fs::path bin = prefix.path() / "bin";
        const fs::path installed = prefix.path() / "share" / "orbitra" / "assets";
        // The bin folder exists in each row, so the rows differ only in what stands at the two
        // candidate places.
        fs::create_directories(bin);
        make(local, c.local);
        make(installed, c.installed);

        // The function is given bin, not the installed folder, and has to work out the way from
        // bin to share/orbitra/assets itself.
        const auto chosen = chooseAssetsFolder(local, bin);
        switch (c.expect) {
            case Expect::Local:
                EXPECT_TRUE(chosen.found) << c.label;
                EXPECT_EQ(chosen.path, local) << c.label;
                break;
            case Expect::Installed:
                EXPECT_TRUE(chosen.found) << c.label;
                EXPECT_EQ(chosen.path, installed) << c.label;
                break;
            case Expect::NotFound:
                EXPECT_FALSE(chosen.found) << c.label;
                EXPECT_EQ(chosen.path, local) << c.label << ": the asset loads then report the local paths";
                break;
        }
    }
}

TEST(DataPaths, InstalledFolderIsBesideTheBinFolderAndNormalised) {
    EXPECT_EQ(installedAssetsFolder("/usr/bin"), fs::path("/usr/share/orbitra/assets"));
    // The trailing slash matters: parent_path of "/opt/orbitra/bin/" is "/opt/orbitra/bin", so
    // going up just once would end in bin/share.
    EXPECT_EQ(installedAssetsFolder("/opt/orbitra/bin/"), fs::path("/opt/orbitra/share/orbitra/assets"));
    EXPECT_EQ(installedAssetsFolder("/home/p/.local/bin/../bin"), fs::path("/home/p/.local/share/orbitra/assets"));
    // Without a known executable there is no installed folder, and nothing relative to the
    // working directory is tried in its place.
    EXPECT_EQ(installedAssetsFolder(""), fs::path());
    TempDir work;
    // The new work folder holds no assets entry, so the local candidate fails as well and the
    // empty directory must not yield a match.
    EXPECT_FALSE(chooseAssetsFolder(work.path() / "assets", "").found);
}

TEST(DataPaths, ExecutableDirectoryHoldsTheRunningTest) {
    const fs::path dir = executableDirectory();
    // A relative path would be resolved against the working directory below and could match by
    // accident.
    ASSERT_TRUE(dir.is_absolute()) << dir;
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a symbolic link on the way does no
    // harm. With ec a missing path gives false instead of an exception.
    EXPECT_TRUE(fs::equivalent(dir, TEST_EXECUTABLE_DIR, ec)) << dir << " vs " << TEST_EXECUTABLE_DIR;
}

}  // namespace
