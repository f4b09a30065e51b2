// Every file the client replaces goes through writeFileAtomically; after its rename the folder that
// holds the file is flushed too, or a power cut can bring the old file back. Watched from outside:
// the real writer runs under strace, and the trace must show the rename followed by an fsync of the
// folder the new name lives in (for a symbolic link: the folder of the file it points to).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Console/StateFiles.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using orbitra_test::ChildProcess;
using orbitra_test::TempDir;

namespace {

using orbitra_test::readFile;

std::string straceProgram() {
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

TEST(FolderSync, TheFolderIsFlushedAfterTheRename) {
    const std::string strace = straceProgram();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    struct Case {
        const char* name;
        bool throughLink;  // the path written is a symbolic link into another folder
    };
    const Case cases[] = {{"a new file", false}, {"a symbolic link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path home = fs::canonical(dir.path());
        fs::create_directories(home / "config");
        fs::create_directories(home / "dotfiles");
        fs::path written = home / "config" / "settings.toml";
        fs::path target = written;
        if (c.throughLink) {
            target = home / "dotfiles" / "settings.toml";
            fs::create_symlink(target, written);
        }
        const fs::path trace = home / "trace.txt";
        ChildProcess probe(strace,
                           {"-f", "-y", "-qq", "-e", "trace=rename,renameat,renameat2,fsync,fdatasync", "-o", trace.string(), WRITE_PROBE,
                            written.string(), "new contents"},
                           // LeakSanitizer cannot run under ptrace; the probe's leaks are not the point.
                           {{"ASAN_OPTIONS", "detect_leaks=0"}});
        ASSERT_TRUE(probe.started());
        ASSERT_EQ(probe.wait(), 0) << probe.err();
        EXPECT_EQ(readFile(target), "new contents");
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(written));
        }

        // The rename onto the target, then an fsync of a descriptor that names the target's folder.
        std::istringstream lines(readFile(trace));
        std::string line;
        bool renamed = false, synced = false;
        const std::string folder = "<" + target.parent_path().string() + ">";
        while (std::getline(lines, line)) {
            if (line.find("rename") != std::string::npos && line.find(target.string() + "\"") != std::string::npos &&
                line.find("= 0") != std::string::npos)
                renamed = true;
            if (renamed && line.find("fsync(") != std::string::npos && line.find(folder + ")") != std::string::npos &&
                line.find("= 0") != std::string::npos)
                synced = true;
        }
        EXPECT_TRUE(renamed) << readFile(trace);
        EXPECT_TRUE(synced) << readFile(trace);
    }
}

TEST(FolderSync, AFolderThatIsNotThereIsAnError) {
    TempDir dir;
    std::string error;
    EXPECT_TRUE(ROZUdeduz::Console::syncFolder(dir.path(), error)) << error;
    EXPECT_FALSE(ROZUdeduz::Console::syncFolder(dir.path() / "missing", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // A regular file is not a folder: refused, never flushed as one.
    const fs::path file = dir.write("plain", "x");
    EXPECT_FALSE(ROZUdeduz::Console::syncFolder(file, error));
}

}  // namespace
