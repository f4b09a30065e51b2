#include "Automation/LuaCost.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ROZUdeduz::Automation {

namespace {

constexpr double SATURATED = 1e30;  // far over every cap; keeps the products finite

double capped(double value) { return std::min(value, SATURATED); }

// The end of the set that begins at `i` ('['), as Lua's matcher finds it (the first character after
// '[' or "[^" is always in the set, "%]" is escaped); the pattern's end when it is not closed.
std::size_t setEnd(std::string_view p, std::size_t i) {
    ++i;
    if (i < p.size() && p[i] == '^') ++i;
    do {
        if (i >= p.size()) return p.size();
        if (p[i++] == '%' && i < p.size()) ++i;
    } while (i < p.size() && p[i] != ']');
    return std::min(i + 1, p.size());
}

struct Item {
    enum Kind { Fixed, Scan, Single } kind = Fixed;
    double width = 1;  // Fixed: its own cost; Single: the cost of one character test
    char repeat = 0;   // Single: '*', '+', '-', '?' or none
};

}  // namespace

double patternSteps(std::string_view p, std::size_t subjectLength, bool startsAnywhere) {
    const double n = static_cast<double>(subjectLength) + 1;
    std::size_t i = 0;
    const bool anchored = !startsAnywhere && !p.empty() && p[0] == '^';
    if (anchored) i = 1;
    std::vector<Item> items;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '(') {
            i += (i + 1 < p.size() && p[i + 1] == ')') ? 2 : 1;
            items.push_back({Item::Fixed, 1, 0});
        } else if (c == ')') {
            ++i;
            items.push_back({Item::Fixed, 1, 0});
        } else if (c == '$' && i + 1 == p.size()) {
            ++i;
            items.push_back({Item::Fixed, 1, 0});
        } else if (c == '%' && i + 1 < p.size() && p[i + 1] == 'b') {
            i = std::min(i + 4, p.size());
            items.push_back({Item::Scan, 1, 0});
        } else if (c == '%' && i + 1 < p.size() && p[i + 1] == 'f') {
            const std::size_t end = (i + 2 < p.size() && p[i + 2] == '[') ? setEnd(p, i + 2) : p.size();
            items.push_back({Item::Fixed, static_cast<double>(end - i), 0});
            i = end;
        } else if (c == '%' && i + 1 < p.size() && std::isdigit(static_cast<unsigned char>(p[i + 1]))) {
            i += 2;
            items.push_back({Item::Scan, 1, 0});
        } else {
            Item item{Item::Single, 1, 0};
            if (c == '%') {
                i = std::min(i + 2, p.size());
            } else if (c == '[') {
                const std::size_t end = setEnd(p, i);
                item.width = static_cast<double>(end - i);
                i = end;
            } else {
                ++i;
            }
            if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '-' || p[i] == '?')) item.repeat = p[i++];
            items.push_back(item);
        }
    }
    // From the last item back: what matching the rest of the pattern from one position may cost.
    double rest = 1;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        switch (it->kind) {
            case Item::Fixed: rest = capped(it->width + rest); break;
            case Item::Scan: rest = capped(n + rest); break;
            case Item::Single:
                switch (it->repeat) {
                    case '*':
                    case '+': rest = capped(n * it->width + n * rest); break;
                    case '-': rest = capped(n * (it->width + rest)); break;
                    case '?': rest = capped(it->width + 2 * rest); break;
                    default: rest = capped(it->width + rest); break;
                }
                break;
        }
    }
    return anchored ? rest : capped(n * rest);
}

double plainFindSteps(std::size_t needleLength, std::size_t subjectLength) {
    return (static_cast<double>(subjectLength) + 1) * (static_cast<double>(needleLength) + 1);
}

double formatUnits(std::string_view format, std::size_t insertedBytes) {
    constexpr double CONVERSION_UNITS = 3000;  // snprintf of a number, up to 99 wide and 99 digits (about 3 us)
    double conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        ++conversions;
    }
    return static_cast<double>(format.size()) + static_cast<double>(insertedBytes) + conversions * CONVERSION_UNITS;
}

}  // namespace ROZUdeduz::Automation
