/*
 * Decides which rows become speech and in what words. A row is classified, checked against the
 * preferences, turned into a sentence and cleaned, then waits in pending_ until take() merges
 * repeats and hands the batch over. What take() returns is also kept in a bounded history, which
 * ReadBack walks using a running total to notice new entries. Nothing here locks, so calls on one
 * SpeechRules object must not overlap between threads.
 */
#include "Speech/SpeechRules.h"

#include <algorithm>

namespace ROZUdeduz::Speech {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (0: not a lead byte).
std::size_t sequenceLength(unsigned char lead) {
    // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so they
    // count as no lead byte, like stray continuation bytes.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

bool Preferences::speaks(Kind kind) const {
    if (!enabled) return false;
    switch (kind) {
        case Kind::Answer: return speak_answers;
        case Kind::Chat: return speak_chat;
        case Kind::Server: return speak_server;
        case Kind::Problem: return speak_problems;
        case Kind::Local: return speak_local;
        case Kind::Screen: return speak_screens;
        case Kind::Echo: return false;
    }
    return false;
}

Kind classifyRow(std::string_view command, std::string_view output, bool chat) {
    // Chat is tested first because its command part is a sender's name: a sender called "Server"
    // or "Error" must still be classed as chat.
    if (chat) return Kind::Chat;
    if (command == "[*]" || command == "[ ]") return Kind::Answer;
    if (command == "Server") return Kind::Server;
    if (command == "Error" || command == "Client") return Kind::Problem;
    // A typed line as the log echoes it: ">look: Command sent.", or the line itself as the row's
    // command (help shows the typed line first).
    if (!command.empty() && command.front() == '>') return Kind::Echo;
    if (output == "Available commands:\n") return Kind::Echo;
    return Kind::Local;
}

std::string speakableText(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), SPOKEN_TEXT_MAX_BYTES));
    bool cut = false;
    // Adds a separator only after something other than a space, so the result never starts with
    // one and "a\r\n\tb" becomes "a b".
    const auto space = [&out] {
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B) {  // ESC: a CSI (ESC [ ... final byte), an OSC (ESC ] ... BEL or ESC \) or a two-byte escape
            ++i;
            if (i < text.size() && text[i] == '[') {
                ++i;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
                ++i;
            } else if (i < text.size() && text[i] == ']') {
                ++i;
                while (i < text.size() && text[i] != '\a' && !(text[i] == 0x1B && i + 1 < text.size() && text[i + 1] == '\\')) ++i;
                i += (i < text.size() && text[i] == 0x1B) ? 2 : 1;
            } else {
                ++i;
            }
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            space();
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(c);
        // The length is checked before the continuation bytes are read, so a sequence cut short at
        // the end is never read past the text.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            // Only one byte is skipped, so a good character right after a broken lead byte is
            // still found.
            ++i;
            continue;
        }
        // C1 controls (U+0080..U+009F, the UTF-8 bytes C2 80..C2 9F) are controls too.
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            space();
            i += 2;
            continue;
        }
        if (c == ' ') {
            space();
            ++i;
            continue;
        }
        // Tested before appending, so no character is split. Spaces and controls never reach this
        // test, so a text that fills the limit and then ends in line breaks is not marked as cut.
        // The " (cut)" mark comes on top of the limit, giving at most 2006 bytes.
        if (out.size() + length > SPOKEN_TEXT_MAX_BYTES) {
            cut = true;
            break;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (cut) out += " (cut)";
    return out;
}

std::string rowSentence(std::string_view command, std::string_view output, Kind kind) {
    if (kind == Kind::Answer) {
        // The output is "[name]: status"; the status says what happened.
        std::string_view status = output;
        // With "[*]" the output "[dock]: Arrived." is said as "Done: Arrived."; output without
        // that form is spoken whole.
        if (const std::size_t colon = output.find("]: "); !output.empty() && output.front() == '[' && colon != std::string_view::npos)
            status = output.substr(colon + 3);
        return speakableText(std::string(command == "[*]" ? "Done: " : "Refused: ") + std::string(status));
    }
    if (kind == Kind::Chat) return speakableText(std::string(command) + " says " + std::string(output));
    if (kind == Kind::Server || kind == Kind::Local) return speakableText(output);
    return speakableText(std::string(command) + ": " + std::string(output));
}

void SpeechRules::row(std::string_view command, std::string_view output, bool chat, bool mention) {
    const Kind kind = classifyRow(command, output, chat);
    if (!prefs_.speaks(kind)) return;
    std::string text = rowSentence(command, output, kind);
    // A row of nothing but colour codes or control characters cleans to an empty text and is
    // dropped.
    if (!text.empty()) pending_.push_back({std::move(text), mention});
}

void SpeechRules::say(Kind kind, std::string_view text, bool urgent) {
    if (!prefs_.speaks(kind)) return;
    std::string spoken = speakableText(text);
    if (!spoken.empty()) pending_.push_back({std::move(spoken), urgent});
}

std::vector<Utterance> SpeechRules::take() {
    std::vector<Utterance> out;
    for (std::size_t i = 0; i < pending_.size();) {
        // Only neighbours are merged, comparing cleaned texts: A, A, B, A gives "A (2 times)", B,
        // A. One urgent row makes its whole run urgent.
        std::size_t j = i + 1;
        bool urgent = pending_[i].urgent;
        while (j < pending_.size() && pending_[j].text == pending_[i].text) urgent = urgent || pending_[j++].urgent;
        std::string text = pending_[i].text;
        if (j - i > 1) text += " (" + std::to_string(j - i) + " times)";
        // Copied before the move below, and with its count, so reading back repeats what was said.
        history_.push_back(text);
        ++spokenTotal_;
        if (history_.size() > HISTORY_MAX) history_.pop_front();
        out.push_back({std::move(text), urgent || prefs_.interrupt, urgent});
        i = j;
    }
    pending_.clear();
    return out;
}

void ReadBack::follow(const SpeechRules& rules) {
    // The total is compared rather than the history's size, which stays at HISTORY_MAX once full
    // and would hide new rows.
    if (rules.spokenTotal() != seen_) {
        back_ = 0;
        seen_ = rules.spokenTotal();
    }
}

std::optional<std::string> ReadBack::last(const SpeechRules& rules) {
    follow(rules);
    if (rules.spoken().empty()) return std::nullopt;
    back_ = 0;
    return rules.spoken().back();
}

std::optional<std::string> ReadBack::previous(const SpeechRules& rules) {
    follow(rules);
    const auto& spoken = rules.spoken();
    if (spoken.empty()) return std::nullopt;
    // With three texts the first call moves back_ to 1 and returns index 1, the next returns index
    // 0, and later calls stay there.
    if (back_ + 1 < spoken.size()) ++back_;
    return spoken[spoken.size() - 1 - back_];
}

}  // namespace ROZUdeduz::Speech
