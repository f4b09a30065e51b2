#include "Console/RowStream.h"

#include <utility>

namespace ROZUdeduz::Console {

void RowStream::push(StreamRow row) {
    if (handing_) {
        // A row caused by the one being handed out (a trigger's output): a chain of them ends.
        if (caused_ >= MAX_CAUSED || waiting_.size() >= MAX_CAUSED) {
            ++dropped_;
            return;
        }
        ++caused_;
        waiting_.push_back(std::move(row));
        return;
    }
    waiting_.push_back(std::move(row));
    handing_ = true;
    caused_ = 0;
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
