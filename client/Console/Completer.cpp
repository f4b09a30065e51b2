#include "Console/Completer.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "TextRules.h"

namespace ROZUdeduz::Console {

namespace {

// Spans tried per Tab at most, whatever the names hold: a name with more words than this completes
// from its first words only.
constexpr std::size_t MAX_SPANS = 16;

using Text::isContinuation;

// Well-formed UTF-8 without control characters.
bool isUsableName(std::string_view name) {
    if (name.empty() || !Text::validUtf8(name)) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; });
}

std::size_t countSpaces(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')); }

// Entry order in an index: by key, then by source.
template <class E>
bool entryLess(const E& a, const E& b) {
    const int order = a.key.compare(b.key);
    return order < 0 || (order == 0 && a.source < b.source);
}

// The first entry whose key is not below `prefix`.
template <class E>
auto lowerBound(const std::vector<E>& index, std::string_view prefix) {
    return std::lower_bound(index.begin(), index.end(), prefix, [](const E& e, std::string_view p) { return std::string_view(e.key) < p; });
}

}  // namespace

Completer::Index& Completer::indexFor(NameSource source) {
    return source == NameSource::LocalCommands || source == NameSource::SentCommands ? commands_ : world_;
}

void Completer::setNames(NameSource source, std::vector<std::string> names) {
    Index fresh;
    fresh.reserve(names.size());
    std::size_t mostSpaces = 0;
    for (std::string& name : names) {
        if (!isUsableName(name)) continue;
        mostSpaces = std::max(mostSpaces, countSpaces(name));
        std::string key = Text::lowerAscii(name);
        fresh.push_back(Entry{std::move(key), std::move(name), source});
    }
    // Stable, so that of names differing only in case the first one given stays.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const Entry& a, const Entry& b) { return a.key == b.key; }), fresh.end());

    Index& index = indexFor(source);
    std::erase_if(index, [source](const Entry& e) { return e.source == source; });
    const auto oldSize = static_cast<std::ptrdiff_t>(index.size());
    index.insert(index.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    std::inplace_merge(index.begin(), index.begin() + oldSize, index.end(), entryLess<Entry>);
    mostSpaces_[static_cast<std::size_t>(source)] = mostSpaces;
}

void Completer::addName(NameSource source, const std::string& name) {
    if (!isUsableName(name)) return;
    Entry entry{Text::lowerAscii(name), name, source};
    Index& index = indexFor(source);
    const auto at = std::lower_bound(index.begin(), index.end(), entry, entryLess<Entry>);
    if (at != index.end() && at->key == entry.key && at->source == source) return;
    index.insert(at, std::move(entry));
    std::size_t& mostSpaces = mostSpaces_[static_cast<std::size_t>(source)];
    mostSpaces = std::max(mostSpaces, countSpaces(name));
}

void Completer::setArgumentSources(const std::string& command, std::vector<NameSource> sources) {
    SourceMask mask = 0;
    for (NameSource source : sources) mask |= 1u << static_cast<unsigned>(source);
    const std::string key = Text::lowerAscii(command);
    for (auto& entry : argumentSources_) {
        if (entry.first == key) {
            entry.second = mask;
            return;
        }
    }
    argumentSources_.emplace_back(key, mask);
}

bool Completer::hasMatch(const Index& index, std::string_view prefix, SourceMask mask) {
    for (auto at = lowerBound(index, prefix); at != index.end() && std::string_view(at->key).starts_with(prefix); ++at) {
        if (allowed(mask, at->source)) return true;
    }
    return false;
}

Completer::Result Completer::complete(const std::string& line, std::size_t cursor) const {
    std::size_t cur = std::min(cursor, line.size());
    while (cur > 0 && cur < line.size() && isContinuation(line[cur])) --cur;

    Result result;
    result.text = line;
    result.cursor = cur;

    const std::size_t wordEnd = std::min(line.find(' ', cur), line.size());
    std::size_t wordStart = cur;
    while (wordStart > 0 && line[wordStart - 1] != ' ') --wordStart;

    // Where the candidate spans start, shortest span first: the word itself, then after each of the
    // spaces before it (a span never starts with a space). A span can hold no more spaces than the
    // name with the most of them.
    std::array<std::size_t, MAX_SPANS> starts{};
    std::size_t startCount = 0;
    starts[startCount++] = wordStart;
    const std::size_t mostSpaces = *std::max_element(mostSpaces_.begin(), mostSpaces_.end());
    const std::size_t spanLimit = std::min(mostSpaces + 1, MAX_SPANS);
    for (std::size_t pos = wordStart; startCount < spanLimit && pos > 0;) {
        const std::size_t space = pos - 1;
        std::size_t start = space;
        while (start > 0 && line[start - 1] != ' ') --start;
        if (start < space) starts[startCount++] = start;
        pos = start;
    }

    const std::string lowered = Text::lowerAscii(std::string_view(line).substr(0, wordEnd));
    const std::size_t firstWordStart = std::min(line.find_first_not_of(' '), line.size());
    auto indexAt = [&](std::size_t start) -> const Index& { return start <= firstWordStart ? commands_ : world_; };
    // The command decides where its argument's names come from, when the client knows it.
    SourceMask worldMask = ALL_SOURCES;
    if (firstWordStart < line.size()) {
        const std::size_t firstWordEnd = std::min(line.find(' ', firstWordStart), line.size());
        const std::string command = Text::lowerAscii(std::string_view(line).substr(firstWordStart, firstWordEnd - firstWordStart));
        for (const auto& [name, mask] : argumentSources_) {
            if (name == command) worldMask = mask;
        }
    }
    auto maskAt = [&](std::size_t start) { return start <= firstWordStart ? ALL_SOURCES : worldMask; };

    // The longest span that starts at least one name.
    std::size_t spanStart = 0;
    bool found = false;
    for (std::size_t i = startCount; i-- > 0 && !found;) {
        if (hasMatch(indexAt(starts[i]), std::string_view(lowered).substr(starts[i]), maskAt(starts[i]))) {
            spanStart = starts[i];
            found = true;
        }
    }
    if (!found) return result;

    // The matches are one run of the index; of a name in two sources the first (earlier source) stays.
    const std::string_view prefix = std::string_view(lowered).substr(spanStart);
    const Index& index = indexAt(spanStart);
    // Only the first MAX_LISTED names are copied out: a Tab after "warp " matches every name.
    const Entry* firstHit = nullptr;
    const Entry* lastHit = nullptr;
    const SourceMask mask = maskAt(spanStart);
    for (auto at = lowerBound(index, prefix); at != index.end() && std::string_view(at->key).starts_with(prefix); ++at) {
        if (!allowed(mask, at->source)) continue;
        if (lastHit && lastHit->key == at->key) continue;
        if (!firstHit) firstHit = &*at;
        lastHit = &*at;
        if (result.matches.size() < MAX_LISTED) result.matches.push_back(at->name);
        ++result.matchCount;
    }

    const std::string_view before = std::string_view(line).substr(0, spanStart);
    const std::string_view after = std::string_view(line).substr(wordEnd);
    if (result.matchCount == 1) {
        const std::string& name = firstHit->name;
        result.unique = true;
        result.text.assign(before);
        result.text += name;
        if (!after.starts_with(' ')) result.text += ' ';
        result.text += after;
        result.cursor = spanStart + name.size() + 1;
        return result;
    }

    // Sorted keys: the prefix the first and the last share is shared by all.
    const std::string& firstKey = firstHit->key;
    const std::string& lastKey = lastHit->key;
    std::size_t common = 0;
    while (common < firstKey.size() && common < lastKey.size() && firstKey[common] == lastKey[common]) ++common;
    while (common > 0 && common < firstKey.size() && isContinuation(firstKey[common])) --common;
    // Only text typed as a partial character could leave the common prefix shorter than the span.
    if (common < prefix.size()) return result;

    result.text.assign(before);
    result.text.append(firstHit->name, 0, common);
    result.text += after;
    result.cursor = spanStart + common;
    return result;
}

}  // namespace ROZUdeduz::Console
