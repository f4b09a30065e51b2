#pragma once

// The heights of the command log's rows at one wrap width, with their running sums, so that a
// window showing thousands of word-wrapped rows measures each row once (again only when the width
// or the font changes) and finds the rows in view with a binary search. Rows are numbered among all
// rows ever added, so rows dropped at the front or added at the back are followed without measuring
// the others again. How a row is measured is the caller's (the UI library's text size).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace ROZUdeduz::Console {

class RowHeights {
public:
    // Brings the heights up to date: the log holds `count` rows, the first of which is row number
    // `first` of all rows ever added; `widthKey` is whatever changes every height (the wrap width,
    // the font size). `measure(i)` gives the height of the i-th row held.
    void update(uint64_t first, std::size_t count, float widthKey, const std::function<float(std::size_t)>& measure);

    std::size_t size() const { return heights_.size(); }
    float total() const;                                    // all rows
    float top(std::size_t i) const;                         // of the i-th row held (total() for i == size())
    std::size_t rowAt(float y) const;                       // the row that holds `y` (size() past the last)
    std::size_t remeasured() const { return remeasured_; }  // rows measured by the last update

private:
    uint64_t first_ = 0;
    float widthKey_ = -1.0f;
    std::deque<float> heights_;
    std::deque<double> tops_;  // tops_[i]: sum of the heights before row i, from an origin that drifts with dropped rows
    std::size_t remeasured_ = 0;
};

}  // namespace ROZUdeduz::Console
