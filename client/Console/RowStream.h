#pragma once

// The one ordered stream of rows: every row, whatever made it (a server answer, chat, the welcome,
// a kick, the client's own rows and echoes, the connection's events, automation's output), goes in
// here and comes out in order to every reader (the command log and transcript, speech...). A
// styler (automation's gags and highlights, its triggers) sees each row first; a row it causes
// (a trigger's output) is queued and comes out after the row that caused it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Console/Transcript.h"

namespace ROZUdeduz::Console {

struct StreamRow {
    std::string command;
    std::string output;
    RowKind kind = RowKind::Other;
    bool fromServer = false;  // the server's text (triggers run on it), else the client's own
    bool logged = true;       // false: offered to automation only (a kick's reason, shown elsewhere)
    bool mention = false;     // names the player (set by the styler: chat's mention rule)
    // Set by the styler.
    bool gagged = false;
    std::optional<uint32_t> colour;  // 0xRRGGBB
    bool own = false;                // a chat line the server says the player sent

    // The row as the log shows it and the patterns see it.
    std::string text() const { return command + ": " + output; }
};

class RowStream {
public:
    using Styler = std::function<void(StreamRow&)>;
    using Reader = std::function<void(const StreamRow&)>;

    // Rows one row may cause, directly or through the rows it caused; past this they are dropped
    // (a runaway chain).
    static constexpr std::size_t MAX_CAUSED = 10000;

    void setStyler(Styler styler) { styler_ = std::move(styler); }
    // Readers are told of each row in the order they were added.
    void addReader(Reader reader) { readers_.push_back(std::move(reader)); }

    // Adds a row: handed out now, or, while another row is being handed out (a row it caused),
    // right after it.
    void push(StreamRow row);

    uint64_t rowsPassed() const { return passed_; }
    uint64_t rowsDropped() const { return dropped_; }

private:
    Styler styler_;
    std::vector<Reader> readers_;
    std::deque<StreamRow> waiting_;
    bool handing_ = false;
    std::size_t caused_ = 0;  // rows caused since the outermost push began
    uint64_t passed_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace ROZUdeduz::Console
