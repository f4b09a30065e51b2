// Every file the client reads, with a FIFO, a socket, a folder or a link to a character device in
// its place: the reader never blocks and never opens it as a file, gives one message naming the
// path and what is there, the client goes on with its defaults, and what was there stays as it
// was (no write replaces it).
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Console/HistoryStore.h"
#include "Console/LayoutFile.h"
#include "Console/StateFiles.h"
#include "Settings/SettingsStore.h"
#include "Trust/KnownServers.h"
#include "Trust/TrustAnchors.h"
#include "files/NonRegularFiles.h"
#include "support/OutputCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace ROZUdeduz;
using orbitra_test::NonRegularKind;

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// One reader of the client: where its file is, what reading it says (the messages the client
// logs: warnings printed, or returned for the caller to log), and a write that must be refused.
struct Reader {
    const char* name;
    std::function<fs::path(const fs::path& root)> file;
    // Reads the file; returns the messages; checks that the defaults are what came back.
    std::function<std::vector<std::string>(const fs::path& file)> read;
    // Tries to change the file as the client would after reading it.
    std::function<void(const fs::path& file)> write;
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"settings.toml", [](const fs::path& root) { return root / "config" / "orbitra" / "settings.toml"; },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             Settings::SettingsStore store(file);
             EXPECT_EQ(store.load(), Settings::Settings{});
             return warnings(capture);
         },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             Settings::SettingsStore store(file);
             store.load();
             Settings::Settings changed;
             changed.mute = true;
             std::string reason;
             EXPECT_FALSE(store.save(changed, reason));
         }},
        {"known_servers", [](const fs::path& root) { return root / "config" / "orbitra" / "known_servers"; },
         [](const fs::path& file) {
             const Trust::KnownServers known = Trust::KnownServers::load(file);
             EXPECT_TRUE(known.entries().empty());
             return known.warnings();
         },
         [](const fs::path& file) {
             Trust::KnownServers known = Trust::KnownServers::load(file);
             std::string error;
             EXPECT_FALSE(known.add("game.example", 1, "SHA256:" + std::string(64, 'a'), error));
             EXPECT_NE(error.find("cannot read "), std::string::npos) << error;
         }},
        {"history",
         [](const fs::path& root) { return Console::HistoryStore::pathFor(root / "state" / "orbitra", "game.example", 1, "alice"); },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             EXPECT_TRUE(Console::HistoryStore(file).load().empty());
             return warnings(capture);
         },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             Console::HistoryStore store(file);
             for (int i = 0; i < 5; ++i) store.append("look " + std::to_string(i));
             EXPECT_EQ(warnings(capture).size(), 1u) << joined(warnings(capture));
         }},
        {"imgui.ini", [](const fs::path& root) { return root / "state" / "orbitra" / "imgui.ini"; },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             EXPECT_FALSE(Console::LayoutFile(file).load());
             return warnings(capture);
         },
         [](const fs::path& file) {
             orbitra_test::OutputCapture capture;
             Console::LayoutFile layout(file);
             layout.load();
             EXPECT_FALSE(layout.enabled());
             EXPECT_FALSE(layout.save("[Window][cmd.exe]\nPos=1,2\n"));
         }},
        {"server.crt", [](const fs::path& root) { return root / "run" / "server.crt"; },
         [](const fs::path& file) {
             const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
             std::string error;
             EXPECT_FALSE(Trust::loadTrustAnchors(ctx.get(), file, error));
             return std::vector<std::string>{error};
         },
         [](const fs::path&) {}},
    };
    return all;
}

TEST(NonRegularFiles, NeverBlockNorStopTheClientAndSayWhatIsThere) {
    for (const Reader& reader : readers()) {
        for (const NonRegularKind& kind : orbitra_test::nonRegularKinds()) {
            SCOPED_TRACE(std::string(reader.name) + " is " + kind.name);
            const orbitra_test::TempDir dir;
            const fs::path file = reader.file(dir.path());
            const int socket = orbitra_test::makeNonRegular(kind, file);
            std::vector<std::string> messages;
            orbitra_test::failIfBlocked({file}, [&] { messages = reader.read(file); });
            ASSERT_EQ(messages.size(), 1u) << joined(messages);
            EXPECT_NE(messages[0].find(file.string()), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find(kind.kind), std::string::npos) << messages[0];
            orbitra_test::failIfBlocked({file}, [&] { reader.write(file); });
            EXPECT_EQ(fs::symlink_status(file).type(), kind.type);
            if (kind.type == fs::file_type::symlink) {
                EXPECT_EQ(fs::read_symlink(file), "/dev/null");
            }
            if (kind.type == fs::file_type::directory) {
                EXPECT_TRUE(fs::is_empty(file));
            }
            if (socket >= 0) ::close(socket);
        }
    }
}

// The shared reader itself: what it says for each kind, and that it reads regular files (through
// links too) up to its limit.
TEST(RegularFileReader, ReadsRegularFilesOnly) {
    const orbitra_test::TempDir dir;
    for (const NonRegularKind& kind : orbitra_test::nonRegularKinds()) {
        SCOPED_TRACE(kind.name);
        const fs::path file = dir.path() / kind.name / "file";
        const int socket = orbitra_test::makeNonRegular(kind, file);
        Console::FileRead read;
        orbitra_test::failIfBlocked({file}, [&] { read = Console::readRegularFile(file, 100); });
        EXPECT_EQ(read.status, Console::FileRead::Status::NotRegular);
        EXPECT_EQ(read.kind, kind.kind);
        EXPECT_EQ(read.error, std::string("it is ") + kind.kind + ", not a regular file");
        if (socket >= 0) ::close(socket);
    }
    const fs::path regular = dir.write("regular", "0123456789");
    fs::create_symlink(regular, dir.path() / "link");
    for (const fs::path& file : {regular, dir.path() / "link"}) {
        const Console::FileRead read = Console::readRegularFile(file, 10);
        EXPECT_EQ(read.status, Console::FileRead::Status::Read);
        EXPECT_EQ(read.contents, "0123456789");
    }
    EXPECT_EQ(Console::readRegularFile(regular, 9).status, Console::FileRead::Status::TooLarge);
    EXPECT_EQ(Console::readRegularFile(dir.path() / "missing", 9).status, Console::FileRead::Status::Missing);
    EXPECT_EQ(Console::readRegularFile(dir.path() / "missing" / "below", 9).status, Console::FileRead::Status::Missing);
    const Console::FileRead below = Console::readRegularFile(fs::path(regular) / "below", 9);
    EXPECT_EQ(below.status, Console::FileRead::Status::Failed);
    EXPECT_EQ(below.error, "Not a directory");
}

// A lock file with something else in its place is never opened (the caller goes on without it).
TEST(FileLock, ALockFileThatIsNotARegularFileIsRefused) {
    const orbitra_test::TempDir dir;
    for (const NonRegularKind& kind : orbitra_test::nonRegularKinds()) {
        SCOPED_TRACE(kind.name);
        const fs::path file = dir.path() / kind.name / "file.lock";
        const int socket = orbitra_test::makeNonRegular(kind, file);
        orbitra_test::failIfBlocked({file}, [&] {
            const Console::FileLock lock(file, Console::FileLock::Mode::Exclusive);
            EXPECT_FALSE(lock.held());
            EXPECT_NE(lock.error().find(kind.kind), std::string::npos) << lock.error();
        });
        if (socket >= 0) ::close(socket);
    }
    const Console::FileLock lock(dir.path() / "new.lock", Console::FileLock::Mode::Exclusive);
    EXPECT_TRUE(lock.held()) << lock.error();
}

}  // namespace
