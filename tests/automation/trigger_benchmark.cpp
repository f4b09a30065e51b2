// Triggers over realistic server text: 200 triggers over 100,000 rows with the engine (PCRE2 with
// its JIT), the same patterns with std::regex in the same run, and the cost of a burst of 1,000 rows
// (what the frame that shows them pays). Prints rows per second and the ratio; not run by ctest.
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "Automation/Engine.h"

using namespace ROZUdeduz::Automation;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> SYSTEMS = {"Nodeia", "Veyra", "Kestrel", "Orin", "Talos", "Mirada", "Cygna", "Ardent", "Pell", "Sorrow"};
const std::vector<std::string> PLAYERS = {"pilot", "Miner", "Ruth", "Okafor", "zed", "Anya"};

// Patterns as players write them: a site or system name in a template, captures where they want
// the value. The same text compiles as PCRE2 and as std::regex (ECMAScript).
std::vector<std::string> patterns() {
    const std::vector<std::string> templates = {
        "You are at ([A-Za-z ]+) in SYS",
        "^\\[\\*\\]: \\[mine\\]: Mined (\\d+) ore at SYS",
        "^\\[ \\]: \\[warp\\]: .*SYS",
        "Jumped to SYS\\. You are at ([A-Za-z ]+)\\.",
        "^(\\w+): .*\\bSYS\\b",
        "Scan of SYS [A-Za-z]+: (.*)",
        "Sold (\\d+) ore for (\\d+) credits at SYS",
        "^\\w+: (?:help|sos) SYS",
        "Other ships here: (\\d+)\\. SYS",
        "pirates? (?:near|at) SYS",
        "^\\[\\*\\]: \\[trade\\]: .* SYS Station",
        "SYS Belt.*experience: (\\d+)",
        "Jumps from the gate: .*SYS",
        "^(\\w+) warped to SYS",
        "SYS: (\\d+) players",
        "^\\[ \\]: \\[jump\\]: .* SYS",
        "ship #(\\d+) at \\((-?\\d+), (-?\\d+)\\) SYS",
        "^SYS (?:Gate|Station|Belt|Planet)$",
        "credits: (\\d+) in SYS",
        "welcome to SYS",
    };
    std::vector<std::string> out;
    for (const auto& system : SYSTEMS) {
        for (std::string t : templates) {
            for (std::size_t p = t.find("SYS"); p != std::string::npos; p = t.find("SYS")) t.replace(p, 3, system);
            out.push_back(t);
        }
    }
    return out;
}

// Rows as the command log shows them: acknowledgements of look, scan, mine, trade, warp and jump,
// refusals, chat lines.
std::vector<std::string> rows(std::size_t count) {
    std::mt19937 random(42);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string system = pick(SYSTEMS);
        switch (random() % 8) {
            case 0:
                out.push_back("[*]: [look]: You are at " + system + " Belt in " + system +
                              ", at (12, -40). A dense field of rock and ice. " + "Sites in the system: " + system + " Gate, " + system +
                              " Station, " + system + " Belt, " + system + " Planet. Jumps from the gate: " + pick(SYSTEMS) + ", " +
                              pick(SYSTEMS) + ". Other ships here: 2.");
                break;
            case 1:
                out.push_back("[*]: [scan]: Scan of " + system + " Belt: Asteroid 1 at (3, 4), Asteroid 2 at (-20, 8). Contacts: ship #" +
                              std::to_string(random() % 100) + " at (5, 6). Exploration experience: " + std::to_string(random() % 500) +
                              ".");
                break;
            case 2:
                out.push_back("[*]: [mine]: Mined " + std::to_string(random() % 30) +
                              " ore. Mining experience: " + std::to_string(random() % 900) + ".");
                break;
            case 3: out.push_back("[*]: [trade]: Sold 42 ore for 420 credits. Trade experience: 17."); break;
            case 4: out.push_back("[ ]: [warp]: No site named '" + pick(SYSTEMS) + " Moon' in " + system + "."); break;
            case 5: out.push_back(pick(PLAYERS) + ": anyone seen pirates near " + system + "?"); break;
            case 6: out.push_back("[*]: [warp]: Warped to " + system + " Station."); break;
            default: out.push_back(pick(PLAYERS) + ": o/"); break;
        }
    }
    return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    const std::vector<std::string> texts = patterns();
    const std::vector<std::string> server = rows(100000);
    std::size_t fired = 0;
    double clock = 0;
    Engine engine(Engine::Host{[&](const std::string&) { ++fired; }, [](const std::string&, const std::string&) {}, [] {}, {}, {}},
                  [&] { return clock; });
    std::string line;
    for (const auto& text : texts) {
        line = "#trigger {" + text + "} {say %1}";
        engine.typed(line);
    }
    std::size_t jit = 0;
    for (const auto& rule : engine.rules()) jit += rule->pattern && rule->pattern->jit();
    std::printf("%zu triggers (%zu with the JIT), %zu rows of server text\n", engine.rules().size(), jit, server.size());

    const auto start = Clock::now();
    for (const auto& row : server) {
        clock += 0.01;
        engine.serverRow(row);
    }
    const double engineSeconds = seconds(Clock::now() - start);
    std::size_t hits = 0;
    for (const auto& rule : engine.rules()) hits += rule->hits;
    const double engineRate = static_cast<double>(server.size()) / engineSeconds;
    std::printf("engine (PCRE2):   %10.0f rows/s  (%.3f s, %zu trigger hits)\n", engineRate, engineSeconds, hits);

    // std::regex is slow enough that a tenth of the rows gives a steady rate.
    std::vector<std::regex> regexes;
    for (const auto& text : texts) regexes.emplace_back(text, std::regex::ECMAScript | std::regex::multiline);
    const std::size_t regexRows = server.size() / 10;
    std::size_t regexHits = 0;
    std::smatch match;
    const auto regexStart = Clock::now();
    for (std::size_t i = 0; i < regexRows; ++i) {
        for (const auto& regex : regexes) regexHits += std::regex_search(server[i], match, regex);
    }
    const double regexSeconds = seconds(Clock::now() - regexStart);
    const double regexRate = static_cast<double>(regexRows) / regexSeconds;
    std::printf("std::regex:       %10.0f rows/s  (%.3f s over %zu rows, %zu hits)\n", regexRate, regexSeconds, regexRows, regexHits);
    std::printf("ratio engine / std::regex: %.1fx\n", engineRate / regexRate);

    // A burst of 1,000 rows, as one frame drains it.
    double worst = 0;
    for (int burst = 0; burst < 20; ++burst) {
        const auto burstStart = Clock::now();
        for (std::size_t i = 0; i < 1000; ++i) engine.serverRow(server[(burst * 1000 + i) % server.size()]);
        worst = std::max(worst, seconds(Clock::now() - burstStart));
    }
    std::printf("burst of 1,000 rows with %zu triggers: at most %.1f ms of its frame (of 20 bursts)\n", engine.rules().size(),
                worst * 1000);
    std::printf("goals: >= 50000 rows/s: %s; >= 10x std::regex: %s; burst <= 50 ms: %s\n", engineRate >= 50000 ? "met" : "NOT MET",
                engineRate >= 10 * regexRate ? "met" : "NOT MET", worst <= 0.05 ? "met" : "NOT MET");
    return 0;
}
