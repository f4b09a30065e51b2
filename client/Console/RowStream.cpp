#include "Console/RowStream.h"

#include <utility>

namespace ROZUdeduz::Console {

void RowStream::push(StreamRow row) {
    if (waiting_.size() >= MAX_WAITING) {
        ++dropped_;
        return;
    }
    waiting_.push_back(std::move(row));
    if (handing_) return;
    handing_ = true;
    while (!waiting_.empty()) {
        StreamRow current = std::move(waiting_.front());
        waiting_.pop_front();
        if (styler_) styler_(current);
        ++passed_;
        for (const Reader& reader : readers_) reader(current);
    }
    handing_ = false;
}

}  // namespace ROZUdeduz::Console
