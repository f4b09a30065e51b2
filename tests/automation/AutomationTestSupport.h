#pragma once

// An engine with a recording host and a clock the test moves.
#include <optional>
#include <string>
#include <vector>

#include "Automation/Engine.h"

namespace orbitra_test {

struct EngineRig {
    double clock = 1000.0;
    std::vector<std::string> sent;
    std::vector<std::string> rows;  // "who: text"
    int saves = 0;
    std::vector<std::string> spoken;
    bool speechOn = false;
    ROZUdeduz::Automation::Engine engine{
        ROZUdeduz::Automation::Engine::Host{[this](const std::string& text) { sent.push_back(text); },
                                            [this](const std::string& who, const std::string& text) { rows.push_back(who + ": " + text); },
                                            [this] { ++saves; }, [this](const std::string& text) { spoken.push_back(text); },
                                            [this](std::optional<bool> on) {
                                                if (on) speechOn = *on;
                                                return speechOn;
                                            }},
        [this] { return clock; }};

    // A typed line as the command line handles it: what automation does not take is sent as typed.
    void type(std::string line) {
        if (!engine.typed(line)) sent.push_back(line);
    }
    void clear() {
        sent.clear();
        rows.clear();
    }
    bool rowContains(const std::string& part) const {
        for (const auto& row : rows)
            if (row.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace orbitra_test
