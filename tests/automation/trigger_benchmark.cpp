// Triggers over realistic server text: 200 triggers over 100,000 rows with the engine (PCRE2 with
// its JIT), the same patterns with std::regex in the same run, and the cost of a burst of 1,000 rows
// (what the frame that shows them pays). Prints rows per second and the ratio; not run by ctest.
// Every trigger's body is an #echo, which no send limit or loop guard can stop, so every rule stays
// on for the whole run; the engine's hits over the rows std::regex reads must equal std::regex's
// hits (the exit status is 1 when they do not). --smoke: a tenth of the rows, for CI.
#include <chrono>
#include <cstdio>
#include <cstring>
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

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const std::vector<std::string> texts = patterns();
    const std::vector<std::string> server = rows(smoke ? 10000 : 100000);
    // std::regex is slow enough that a tenth of the rows gives a steady rate; the engine's hits are
    // compared over the same first rows.
    const std::size_t regexRows = server.size() / 10;
    std::size_t sent = 0, echoed = 0;
    double clock = 0;
    Engine engine(
        Engine::Host{[&](const std::string&) { ++sent; }, [&](const std::string&, const std::string&) { ++echoed; }, [] {}, {}, {}},
        [&] { return clock; });
    std::string line;
    for (const auto& text : texts) {
        line = "#trigger {" + text + "} {#echo hit}";
        engine.typed(line);
    }
    const auto engineHits = [&] {
        std::size_t hits = 0;
        for (const auto& rule : engine.rules()) hits += rule->hits;
        return hits;
    };
    std::size_t jit = 0;
    for (const auto& rule : engine.rules()) jit += rule->pattern && rule->pattern->jit();
    std::printf("%zu triggers (%zu with the JIT), bodies #echo (no send limit applies), %zu rows of server text\n", engine.rules().size(),
                jit, server.size());

    std::size_t hitsOverRegexRows = 0;
    const std::size_t echoesBefore = echoed;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < server.size(); ++i) {
        if (i == regexRows) hitsOverRegexRows = engineHits();
        clock += 0.01;
        engine.serverRow(server[i]);
    }
    const double engineSeconds = seconds(Clock::now() - start);
    const std::size_t hits = engineHits();
    std::size_t enabled = 0;
    for (const auto& rule : engine.rules()) enabled += rule->enabled;
    const double engineRate = static_cast<double>(server.size()) / engineSeconds;
    std::printf(
        "engine (PCRE2):   %10.0f rows/s  (%.3f s over %zu rows, %zu trigger hits, %zu echoes, %zu sends, %zu of %zu rules on at the "
        "end)\n",
        engineRate, engineSeconds, server.size(), hits, echoed - echoesBefore, sent, enabled, engine.rules().size());

    std::vector<std::regex> regexes;
    for (const auto& text : texts) regexes.emplace_back(text, std::regex::ECMAScript | std::regex::multiline);
    std::size_t regexHits = 0;
    std::smatch match;
    const auto regexStart = Clock::now();
    for (std::size_t i = 0; i < regexRows; ++i) {
        for (const auto& regex : regexes) regexHits += std::regex_search(server[i], match, regex);
    }
    const double regexSeconds = seconds(Clock::now() - regexStart);
    const double regexRate = static_cast<double>(regexRows) / regexSeconds;
    std::printf("std::regex:       %10.0f rows/s  (%.3f s over %zu rows, %zu hits)\n", regexRate, regexSeconds, regexRows, regexHits);
    std::printf("hits over the first %zu rows: engine %zu, std::regex %zu: %s\n", regexRows, hitsOverRegexRows, regexHits,
                hitsOverRegexRows == regexHits ? "equal" : "DIFFERENT");
    std::printf("ratio engine / std::regex: %.1fx\n", engineRate / regexRate);

    // A burst of 1,000 rows, as one frame drains it.
    double worst = 0;
    for (int burst = 0; burst < 20; ++burst) {
        const auto burstStart = Clock::now();
        for (std::size_t i = 0; i < 1000; ++i) engine.serverRow(server[(burst * 1000 + i) % server.size()]);
        worst = std::max(worst, seconds(Clock::now() - burstStart));
    }
    std::printf("burst of 1,000 rows with %zu triggers: at most %.1f ms of its frame (of 20 bursts, %zu hits in all)\n",
                engine.rules().size(), worst * 1000, engineHits() - hits);
    std::printf("goals: >= 50000 rows/s: %s; >= 10x std::regex: %s; burst <= 50 ms: %s\n", engineRate >= 50000 ? "met" : "NOT MET",
                engineRate >= 10 * regexRate ? "met" : "NOT MET", worst <= 0.05 ? "met" : "NOT MET");
    return hitsOverRegexRows == regexHits && enabled == engine.rules().size() ? 0 : 1;
}
