#pragma once

// What changed between two trees (AccessTree.h), as the events a screen reader is told: children
// added and removed, names, states, text inserted and removed, the caret, the focus, and a change
// of screen. Pure: AtkPublisher sends the events, in the order given, once its objects hold the
// new tree.
//
// A Log's text changes by rows: the rows scrolled out at the top are one removal at offset 0 and
// the new rows one insertion at the end (each new row starting on its own line), so a reader hears
// only the new rows. Any other text changes by its common start and end: one removal and one
// insertion of what lies between. Offsets and lengths count characters, not bytes.
//
// New rows in a Log that does not have the keyboard are also an Announcement holding the new rows:
// a screen reader presents text insertions only where the player is (the command line, beside the
// log), so the rows are announced on their own as well (at most PUBLISHED_TEXT_MAX_BYTES of them).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "A11y/AccessTree.h"

namespace ROZUdeduz::A11y {

struct Change {
    enum class Kind {
        ChildAdded,
        ChildRemoved,
        NameChanged,
        StateChanged,
        TextInserted,
        TextRemoved,
        CaretMoved,
        Focus,
        ScreenChanged,
        Announcement
    };
    Kind kind = Kind::NameChanged;
    std::string key;     // the node the event is about (for children: the parent)
    std::string child;   // ChildAdded, ChildRemoved: the child's key
    int index = 0;       // ChildAdded/Removed: the child's index; Text*: the offset; CaretMoved: the caret
    std::string text;    // Text*: the text inserted or removed; Announcement: what is announced
    uint32_t state = 0;  // StateChanged: the one state that changed
    bool on = false;     // StateChanged, Focus: whether the state is now set
    bool operator==(const Change&) const = default;
};

// One event, its fields in the order of the record.
inline Change makeChange(Change::Kind kind, std::string key, std::string child = {}, int index = 0, std::string text = {},
                         uint32_t state = 0, bool on = false) {
    return Change{kind, std::move(key), std::move(child), index, std::move(text), state, on};
}

// The events that turn `before` into `after` (both trees from buildTree). Focus events: the node
// that lost it (on = false), then the one that gained it (on = true).
std::vector<Change> changesBetween(const Node& before, const Node& after);

}  // namespace ROZUdeduz::A11y
