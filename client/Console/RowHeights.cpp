/*
 * Caches row heights with their running tops, so that only new rows are measured while the width
 * key stays the same. update() first drops the rows gone from the front, then measures those added
 * at the back; total(), top() and rowAt() read the result. They subtract tops_.front(), because
 * dropping rows leaves the other tops unshifted.
 */
#include "Console/RowHeights.h"

#include <algorithm>

namespace ROZUdeduz::Console {

void RowHeights::update(uint64_t first, std::size_t count, float widthKey, const std::function<float(std::size_t)>& measure) {
    remeasured_ = 0;
    const bool sameRows = widthKey == widthKey_ && first >= first_ && first <= first_ + heights_.size();
    if (!sameRows) {
        heights_.clear();
        tops_.clear();
        first_ = first;
        widthKey_ = widthKey;
    }
    // Rows dropped at the front.
    while (first_ < first && !heights_.empty()) {
        heights_.pop_front();
        tops_.pop_front();
        ++first_;
    }
    first_ = first;
    if (heights_.size() > count) {  // cannot happen with a log that only drops at the front; start over
        heights_.clear();
        tops_.clear();
    }
    // Rows added at the back.
    while (heights_.size() < count) {
        const std::size_t i = heights_.size();
        // Without negative heights tops_ never decreases, which the binary search in rowAt()
        // needs.
        const float h = std::max(0.0f, measure(i));
        const double top = tops_.empty() ? 0.0 : tops_.back() + static_cast<double>(heights_.back());
        heights_.push_back(h);
        tops_.push_back(top);
        ++remeasured_;
    }
}

float RowHeights::total() const {
    if (heights_.empty()) return 0.0f;
    // Heights 10, 20 and 30 give the tops 0, 10 and 30; with the first row dropped this is 30 + 30
    // - 10 = 50.
    return static_cast<float>(tops_.back() + static_cast<double>(heights_.back()) - tops_.front());
}

float RowHeights::top(std::size_t i) const {
    if (i >= heights_.size()) return total();
    return static_cast<float>(tops_[i] - tops_.front());
}

std::size_t RowHeights::rowAt(float y) const {
    if (heights_.empty()) return 0;
    const double target = tops_.front() + static_cast<double>(y);
    // The last row whose top is at or above `target`.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), target);
    // A negative y gives the first row.
    if (it == tops_.begin()) return 0;
    const std::size_t i = static_cast<std::size_t>(it - tops_.begin()) - 1;
    if (static_cast<float>(y) >= total()) return heights_.size();
    return i;
}

}  // namespace ROZUdeduz::Console
