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

#include "Automation/AutomationStore.h"
#include "Automation/Engine.h"
#include "Console/Completer.h"
#include "Console/HistoryStore.h"
#include "Console/LineHistory.h"
#include "Console/Transcript.h"
#include "UI/CommandLog.h"
#include "shared/LobbyTypes.h"
#include "shared/NetworkMessages.h"

namespace ROZUdeduz::Core {
class Game;
}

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

    // Told of every row added to the log (command, output, whether it is chat, whether it mentions
    // the player): what speaks them.
    using RowListener = std::function<void(const std::string& command, const std::string& output, bool chat, bool mention)>;
    void setRowListener(RowListener listener) { rowListener_ = std::move(listener); }
    // What automation's #speak, #speech and orbitra.speak reach (see Automation::Engine::Host).
    struct SpeechHooks {
        std::function<void(const std::string&)> speak;
        std::function<bool(std::optional<bool>)> speech;
    };
    void setSpeechHooks(SpeechHooks hooks) { speechHooks_ = std::move(hooks); }

    // ---- automation (aliases, triggers, highlights, gags, timers, scripts)
    // A row of text from the server: offered to the triggers, then logged (unless `logged` is false,
    // as for a kick, whose reason the disconnected screen shows) in its highlight colour, or only
    // into the transcript when a gag hides it. `mention`: the row names the player (drawn highlighted).
    // The name a command the server answers about was typed as: the command line sends some under
    // another name (a chat line as "chat_message"). Each answer takes the oldest such note.
    std::string typedName(const std::string& sentName);

    void addServerRow(const std::string& command, const std::string& output, Console::RowKind kind = Console::RowKind::Other,
                      bool logged = true, bool mention = false);
    // Once per frame: follows the login (rules file and scripts at login, the scripts' events), the
    // player's record, runs the timers and sends what automation queued.
    void runAutomation(Core::Game& game);
    // Milliseconds until the next timer is due, while one runs.
    std::optional<uint64_t> automationDueInMs() const;
    Automation::Engine& automation() { return *automation_; }
    const Automation::Engine& automation() const { return *automation_; }

private:
    RowListener rowListener_;
    SpeechHooks speechHooks_;
    // A command as typed, once automation has had it: the local commands, else the server.
    void runCommand(const std::string& lower_command_name, const std::vector<std::string>& args, const std::string& full_command,
                    Core::Game* game_instance, bool typed);
    void flushAutomation(Core::Game* game);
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

    std::vector<std::string> automationOutbox_;  // commands automation sent, run at the next flush
    std::unique_ptr<Automation::Engine> automation_;
    std::optional<Automation::AutomationStore> automationStore_;  // opened at the first login
    bool automationOnDesktop_ = false;
    // Commands sent under another name than typed, oldest first: (sent name, typed name).
    static constexpr std::size_t TYPED_NAMES_KEPT = 64;
    std::deque<std::pair<std::string, std::string>> typedNames_;
};

}  // namespace ROZUdeduz::UI
