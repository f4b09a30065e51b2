#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Console/Completer.h"
#include "Console/HistoryStore.h"
#include "Console/LineHistory.h"
#include "Console/RowStream.h"
#include "Console/Transcript.h"
#include "UI/CommandLog.h"
#include "shared/LobbyTypes.h"
#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Core {
class AutomationHost;
class Game;
}  // namespace ROZUdeduz::Core

namespace ROZUdeduz::UI {

// Parses typed lines, runs the local commands and owns the command log. It also holds what the
// "cmd.exe" field works with: the submitted lines (kept per server and user name), the names Tab
// completes, and the session's whole transcript shown by "log.txt".
class CommandLine {
public:
    CommandLine();

    std::vector<std::string> parseFullCommand(const std::string& input, std::string& command_name_out);
    std::string interpretCommand(const std::string& lower_command_name, const std::vector<std::string>& args,
                                 const std::string& full_command, Core::Game* game_instance);
    void addLogEntry(const std::string& command, const std::string& output);
    // `mention`: the row names the player (highlighted in every window that shows it).
    void addLogEntry(const std::string& command, const std::string& output, Console::RowKind kind, bool mention = false);
    const CommandHistory& getCommandHistory() const { return commandHistory_; }
    // Forgets the log's rows and the transcript (a replay going back to its start).
    void clearRows() {
        commandHistory_.clear();
        transcript_.clear();
    }
    // Rows ever added to the log (clearlog does not count back), so the number of its first row
    // held is logRowsAdded() - getCommandHistory().size().
    uint64_t logRowsAdded() const { return logRowsAdded_; }

    void handleTextInput(const char* text);
    void handleKeyDown(SDL_Keycode key, Core::Game& game);
    const std::string& getCommandBuffer() const { return commandBuffer_; }
    bool isVisible() const { return showCommandLine_; }

    // Submitted lines: loads the history kept for this server and user name (at login).
    void openHistory(const std::string& server, uint16_t port, const std::string& user);
    // Whether submitted lines are kept in the history file (on by default). Off: the file is let go
    // at once, and openHistory neither reads nor writes it (each login's lines stay in memory for
    // this run only). On again: the current login's file is opened and read again.
    void setHistoryEnabled(bool enabled);
    bool historyEnabled() const { return historyEnabled_; }
    // A line submitted in "cmd.exe": kept in the history (and its file) by the storing rules, and
    // its command name offered by Tab from now on.
    void recordSubmitted(const std::string& line);
    Console::LineHistory& history() { return history_; }

    // Names the server told the client about, for Tab.
    void setSystems(const std::vector<Core::SystemInformation>& systems);
    void setSystemSites(const std::vector<Network::SiteSystemData>& sites);
    // The player's system, as the player's record names it: after "jump " Tab offers the systems
    // one jump from it, after "warp " its sites.
    void setCurrentSystem(const std::string& system, const std::vector<Core::SystemInformation>& systems);
    void setSiteObjects(const std::vector<Network::SiteObjectData>& objects);
    void addPlayerName(const std::string& name);
    const Console::Completer& completer() const { return completer_; }

    const Console::Transcript& transcript() const { return transcript_; }

    // The row stream the log's rows go through (the Game's); without one, rows go straight into
    // the log. And automation, which sees typed lines first and whose sends run here.
    void setRowStream(Console::RowStream* stream) { rowStream_ = stream; }
    void setAutomation(Core::AutomationHost* automation) { automation_ = automation; }
    // A row coming out of the row stream: into the log (unless a gag hides it) and the transcript.
    void showRow(const Console::StreamRow& row);
    // The name a command the server answers about was typed as: the command line sends some under
    // another name (a chat line as "chat_message"). Each answer takes the oldest such note.
    std::string typedName(const std::string& sentName);
    // Runs what automation sent, as if typed (local commands, else the server).
    void runAutomationSends(Core::Game* game);

private:
    // A command as typed, once automation has had it: the local commands, else the server.
    void runCommand(const std::string& lower_command_name, const std::vector<std::string>& args, const std::string& full_command,
                    Core::Game* game_instance, bool typed);
    void appendRow(const std::string& command, const std::string& output, Console::RowKind kind, bool mention,
                   std::optional<uint32_t> colour = std::nullopt, bool gagged = false);
    void showHelp(const std::string& full_command);
    void saveTranscript(const std::string& full_command, bool overwrite);

    std::string commandBuffer_;
    CommandHistory commandHistory_;
    uint64_t logRowsAdded_ = 0;
    bool showCommandLine_ = true;
    Console::LineHistory history_;
    std::optional<Console::HistoryStore> historyStore_;
    bool historyEnabled_ = true;
    struct HistoryKey {
        std::string server;
        uint16_t port = 0;
        std::string user;
    };
    std::optional<HistoryKey> historyKey_;  // the login whose history is open (or would be)
    Console::Completer completer_;
    std::string currentSystem_;             // the player's system, for the names after "jump " and "warp "
    std::vector<std::string> systemSites_;  // the current system's sites, as the system record names them
    Console::Transcript transcript_;

    Console::RowStream* rowStream_ = nullptr;
    Core::AutomationHost* automation_ = nullptr;
    // Commands sent under another name than typed, oldest first: (sent name, typed name).
    static constexpr std::size_t TYPED_NAMES_KEPT = 64;
    std::deque<std::pair<std::string, std::string>> typedNames_;
};

}  // namespace ROZUdeduz::UI
