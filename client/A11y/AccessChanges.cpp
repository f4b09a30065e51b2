/*
 * Walks two trees side by side, pairing children by key, and appends what differs to one ordered
 * event list. For a node the order is name, states, text, caret, removed children, then added
 * children mixed with the recursion into surviving ones. Focus is left out of that walk and
 * compared once over the whole trees at the end, because it moves between nodes. A subtree that
 * appears or disappears gives one event for its top node; its descendants are not visited.
 */
#include "A11y/AccessChanges.h"

#include <string_view>

#include "TextRules.h"

namespace ROZUdeduz::A11y {

namespace {

using Kind = Change::Kind;

// Takes the half-open range [from, to), so an empty range gives an empty string, with no line feed
// at either end otherwise.
std::string joinRows(const std::vector<std::string>& rows, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text += '\n';
        text += rows[i];
    }
    return text;
}

int chars(std::string_view text) { return static_cast<int>(characterCount(text)); }

// Any text: what lies between the common start and the common end, on character boundaries.
void textChanges(const std::string& key, std::string_view before, std::string_view after, std::vector<Change>& out) {
    if (before == after) return;
    // The match runs over bytes and can stop inside a character: for "é" (C3 A9) against "è" (C3
    // A8) the prefix is 1, and backing up to the lead byte makes it 0, so the whole character
    // counts as changed.
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    while (prefix > 0 && prefix < before.size() && Text::isContinuation(before[prefix])) --prefix;
    // The suffix may use only what the prefix left of the shorter text, or the two would overlap.
    // From "aa" to "aaa" the prefix is 2, the suffix 0, and one "a" is inserted at offset 2.
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    while (suffix > 0 && Text::isContinuation(before[before.size() - suffix])) --suffix;
    const int offset = chars(before.substr(0, prefix));
    const std::string_view removed = before.substr(prefix, before.size() - suffix - prefix);
    const std::string_view inserted = after.substr(prefix, after.size() - suffix - prefix);
    if (!removed.empty()) out.push_back(makeChange(Kind::TextRemoved, key, {}, offset, std::string(removed)));
    if (!inserted.empty()) out.push_back(makeChange(Kind::TextInserted, key, {}, offset, std::string(inserted)));
}

// A log: the rows gone from the top, then the new rows at the end. False when the two do not
// follow one another (the rows were replaced): the caller falls back to textChanges.
bool rowChanges(const Node& before, const Node& after, std::vector<Change>& out) {
    // The trees hold rows f0 to f0+n0 and f1 to f1+n1. With f0=10, n0=5, f1=12, n1=6, two rows
    // were dropped, three kept and three are new. A start that went back, a gap between the ranges
    // or an end that shrank means they do not follow one another.
    const uint64_t f0 = before.firstRow, n0 = before.rows.size(), f1 = after.firstRow, n1 = after.rows.size();
    if (f1 < f0 || f1 > f0 + n0 || f1 + n1 < f0 + n0) return false;
    const std::size_t dropped = static_cast<std::size_t>(f1 - f0);
    const std::size_t kept = static_cast<std::size_t>(n0) - dropped;
    // The kept rows are checked before any event is pushed, so a false return leaves `out`
    // untouched for the caller's fallback.
    for (std::size_t i = 0; i < kept; ++i) {
        if (before.rows[dropped + i] != after.rows[i]) return false;
    }
    if (dropped > 0) {
        std::string removed = joinRows(before.rows, 0, dropped);
        // The line feed between the last dropped row and the first kept one goes with the removal.
        if (kept > 0) removed += '\n';
        out.push_back(makeChange(Kind::TextRemoved, after.key, {}, 0, std::move(removed)));
    }
    if (after.rows.size() > kept) {
        // The offset is counted in the kept rows alone, because the removal has already been
        // reported when this insertion is read.
        const std::string keptText = joinRows(after.rows, 0, kept);
        std::string inserted = kept > 0 ? "\n" : "";
        inserted += joinRows(after.rows, kept, after.rows.size());
        out.push_back(makeChange(Kind::TextInserted, after.key, {}, chars(keptText), std::move(inserted)));
        if (!(after.states & FOCUSED)) {
            std::string news = joinRows(after.rows, kept, after.rows.size());
            if (news.size() > PUBLISHED_TEXT_MAX_BYTES) {  // one announcement stays as short as one row
                // news[cut] is the first byte left out; while it is a continuation byte the cut
                // would split a character, so it moves back.
                std::size_t cut = PUBLISHED_TEXT_MAX_BYTES;
                while (cut > 0 && Text::isContinuation(news[cut])) --cut;
                news.resize(cut);
            }
            out.push_back(makeChange(Kind::Announcement, after.key, {}, 0, std::move(news)));
        }
    }
    return true;
}

// When siblings share a key, the first one is returned.
const Node* childWithKey(const Node& node, const std::string& key) {
    for (const Node& child : node.children) {
        if (child.key == key) return &child;
    }
    return nullptr;
}

void compare(const Node& before, const Node& after, std::vector<Change>& out) {
    if (before.name != after.name) {
        out.push_back(makeChange(Kind::NameChanged, after.key));
        if (after.role == Role::Frame) out.push_back(makeChange(Kind::ScreenChanged, after.key));
    }
    // FOCUSED is masked out here because changesBetween reports it as Focus events; leaving it in
    // would announce it twice.
    const uint32_t flipped = (before.states ^ after.states) & ~static_cast<uint32_t>(FOCUSED);
    // The loop ends once `bit` passes the highest flipped one; the test against 0 stops it when
    // the shift runs off bit 31. If BUSY and MODAL flip (128 + 256 = 384), it ends at 512 after
    // two events.
    for (uint32_t bit = 1; bit != 0 && bit <= flipped; bit <<= 1) {
        if (flipped & bit) out.push_back(makeChange(Kind::StateChanged, after.key, {}, 0, {}, bit, (after.states & bit) != 0));
    }
    if (after.role == Role::Log && before.role == Role::Log) {
        if (!rowChanges(before, after, out)) textChanges(after.key, before.text, after.text, out);
    } else {
        textChanges(after.key, before.text, after.text, out);
    }
    // A caret of -1 means the node has none, so losing the caret gives no event.
    if (after.caret >= 0 && before.caret != after.caret) out.push_back(makeChange(Kind::CaretMoved, after.key, {}, after.caret));

    // Children: the ones gone (at their old index, last first so the indexes stay right), then the
    // new ones (at their new index); those in both are compared in turn.
    for (std::size_t i = before.children.size(); i-- > 0;) {
        const Node& child = before.children[i];
        if (!childWithKey(after, child.key)) out.push_back(makeChange(Kind::ChildRemoved, after.key, child.key, static_cast<int>(i)));
    }
    for (std::size_t i = 0; i < after.children.size(); ++i) {
        const Node& child = after.children[i];
        if (const Node* was = childWithKey(before, child.key)) {
            compare(*was, child, out);
        } else {
            out.push_back(makeChange(Kind::ChildAdded, after.key, child.key, static_cast<int>(i)));
        }
    }
}

}  // namespace

std::vector<Change> changesBetween(const Node& before, const Node& after) {
    std::vector<Change> out;
    compare(before, after, out);

    const Node* was = before.focused();
    const Node* now = after.focused();
    const std::string wasKey = was ? was->key : std::string();
    const std::string nowKey = now ? now->key : std::string();
    if (wasKey != nowKey) {
        // The node that lost the focus is told only if it is still in the new tree; one that has
        // gone is covered by its ChildRemoved.
        if (!wasKey.empty() && after.find(wasKey)) out.push_back(makeChange(Kind::Focus, wasKey, {}, 0, {}, FOCUSED, false));
        if (!nowKey.empty()) out.push_back(makeChange(Kind::Focus, nowKey, {}, 0, {}, FOCUSED, true));
    }
    return out;
}

}  // namespace ROZUdeduz::A11y
