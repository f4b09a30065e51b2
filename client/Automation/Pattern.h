#pragma once

// One regular expression of a trigger, highlight or gag: PCRE2, compiled once (with the JIT when
// the library has it), matched with a match limit and a depth limit so that no pattern, however it
// backtracks, can hold up the client. Subjects need not be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ROZUdeduz::Automation {

// A row's message without its labels: what follows the row's first ": " (the command's or the
// sender's label) and any "[name]: " labels after it. The row itself when it has no label.
std::string_view rowMessage(std::string_view row);

class Pattern {
public:
    static constexpr uint32_t MATCH_LIMIT = 200000;
    static constexpr uint32_t DEPTH_LIMIT = 10000;
    static constexpr std::size_t PATTERN_MAX_BYTES = 1000;

    enum class Result { Match, NoMatch, LimitHit };

    // Compiles `text`; on failure an empty pointer and `error` holds the library's message with the
    // offset at which it stopped ("missing closing parenthesis at offset 3").
    static std::shared_ptr<Pattern> compile(std::string_view text, std::string& error);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    const std::string& text() const { return text_; }
    bool jit() const { return jit_; }

    // Whether `subject` matches; with `groups`, the whole match and captures 1 to 9 (unset groups
    // empty). LimitHit: the match limit stopped the search (counted as no match).
    Result match(std::string_view subject, std::vector<std::string>* groups = nullptr) const;

    // Whether a row of the command log matches: the whole row as the log shows it
    // ("[*]: [jump]: Jumped to Nodeia.") or, failing that, its message alone ("Jumped to Nodeia."),
    // so that `^Jumped to` finds the server's answer. The trigger engine and the rules' tester
    // both ask this.
    Result matchRow(std::string_view row, std::vector<std::string>* groups = nullptr) const;

private:
    Pattern() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string text_;
    bool jit_ = false;
};

}  // namespace ROZUdeduz::Automation
