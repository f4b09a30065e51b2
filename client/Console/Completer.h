#pragma once

// Tab completion for the command line. Names come in per source (local commands, commands sent
// before, and the systems, sites, objects and players the server has named) and go into a sorted
// index of their lower-case forms, updated when a source is replaced, so that a Tab costs a few
// binary searches and a walk over the names that match, never a pass over all of them.
//
// Matching is case-insensitive for ASCII letters only: every other byte, and so every non-ASCII
// character, must match exactly. Names that differ only in ASCII case count as one name (the first
// one given wins). Names that are empty, hold control characters or are not valid UTF-8 are left
// out: they come from the network and could not be typed anyway.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ROZUdeduz::Console {

// Sites: those of the current system (with their short names); MapSites: those of every system on
// the map; Connections: the systems one jump from the current one.
enum class NameSource { LocalCommands, SentCommands, Systems, Sites, Objects, Players, MapSites, Connections };

class Completer {
public:
    // Replaces every name of one source (the index is rebuilt for that source here, never per key press).
    static constexpr std::size_t MAX_LISTED = 100;  // matches a Result names at the most

    void setNames(NameSource source, std::vector<std::string> names);
    // Adds one name (e.g. a command name just sent, a chat sender); a name already known is ignored.
    void addName(NameSource source, const std::string& name);
    // The argument of `command` (lower case) completes only from `sources` ("jump": the connected systems);
    // the arguments of other commands from every world source.
    void setArgumentSources(const std::string& command, std::vector<NameSource> sources);

    struct Result {
        std::string text;                  // the whole line after completion (unchanged when nothing completes)
        std::size_t cursor = 0;            // byte offset of the cursor in `text`
        std::vector<std::string> matches;  // the first MAX_LISTED candidates that matched (original case), sorted case-insensitively
        std::size_t matchCount = 0;        // how many matched in all
        bool unique = false;               // exactly one match: completed whole and followed by a space
    };

    // Completes the word under the cursor of `line` (cursor = byte offset). The word runs from the
    // space before the cursor to the space after it (a cursor inside a word completes the whole word,
    // as zsh does); a cursor inside a UTF-8 character counts as being before that character.
    //
    // The first word of the line completes from the command names (LocalCommands, SentCommands);
    // later words from the world's names (Systems, Sites, Objects, Players). Names with spaces are
    // completed whole: the text starting after each of the last few spaces is tried as well, and the
    // longest such text that starts a name wins ("warp Asteroid B" -> "warp Asteroid Belt ").
    //
    // One match: the typed text is replaced by the name in its own case, followed by a space (an
    // existing space after the word is reused instead). Several: the typed text is extended to their
    // longest common prefix, in the case of the first match, never ending inside a UTF-8 character.
    // None: the line is returned as given and `matches` is empty. Text after the word is kept.
    Result complete(const std::string& line, std::size_t cursor) const;

private:
    struct Entry {
        std::string key;   // the name with ASCII letters in lower case
        std::string name;  // as given
        NameSource source;
    };
    // Two indexes: the command names (for the first word) and the world's names (for the others),
    // each sorted by key and then by source, so that the matches of a prefix are one run and, of a
    // name in two sources, the earlier source comes first. A key appears once per source.
    using Index = std::vector<Entry>;

    static constexpr std::size_t SOURCE_COUNT = 8;
    using SourceMask = unsigned;  // bit i: NameSource i allowed
    static constexpr SourceMask ALL_SOURCES = (1u << SOURCE_COUNT) - 1;

    Index& indexFor(NameSource source);
    static bool allowed(SourceMask mask, NameSource source) { return (mask >> static_cast<unsigned>(source)) & 1u; }
    static bool hasMatch(const Index& index, std::string_view prefix, SourceMask mask);

    Index commands_;
    Index world_;
    std::array<std::size_t, SOURCE_COUNT> mostSpaces_{};               // per source; bounds how many spans complete() tries
    std::vector<std::pair<std::string, SourceMask>> argumentSources_;  // command -> sources of its argument
};

}  // namespace ROZUdeduz::Console
