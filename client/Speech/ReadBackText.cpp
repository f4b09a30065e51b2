/*
 * Builds the sentences that tell the player about their character and the known sites, with a
 * fallback phrase where a fact is missing.
 */
#include "Speech/ReadBackText.h"

namespace ROZUdeduz::Speech {

std::string characterSentence(const CharacterFacts& facts) {
    if (facts.name.empty()) return "No character yet.";
    std::string said = facts.name + " at " + (facts.system.empty() ? "an unknown system" : facts.system);
    if (!facts.proximity.empty()) said += ", " + facts.proximity;
    said += ". Experience:";
    bool any = false;
    for (const auto& [name, value] : facts.experience) {
        // Zero entries are left out: A 0 and B 5 read "Experience: B 5."
        if (!value) continue;
        said += std::string(any ? ", " : " ") + name + " " + std::to_string(value);
        any = true;
    }
    if (!any) said += " none yet";
    return said + ".";
}

std::string sitesSentence(const std::string& system, const std::vector<std::string>& sites) {
    if (sites.empty()) return "No sites known.";
    std::string said = "Sites of " + (system.empty() ? std::string("this system") : system) + ":";
    // Numbers start at 1: "Sites of this system: 1 Alpha, 2 Beta."
    for (std::size_t i = 0; i < sites.size(); ++i) said += (i ? ", " : " ") + std::to_string(i + 1) + " " + sites[i];
    return said + ".";
}

}  // namespace ROZUdeduz::Speech
