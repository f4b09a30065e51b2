/*
 * Sorts the facts about a certificate into one verdict by a chain of early returns, where each
 * test relies on the earlier ones having failed.
 */
#include "Trust/TrustDecision.h"

namespace ROZUdeduz::Trust {

Verdict decide(const TrustFacts& facts) {
    if (facts.pin == PinMatch::Different) return Verdict::Changed;
    if (facts.validity != Validity::Current) return Verdict::Refused;
    if (facts.chainVerified && facts.hostMatches) return Verdict::TrustedByAnchors;
    if (facts.pin == PinMatch::Equal) return Verdict::TrustedByPin;
    // A matching pin has already returned, so this is an unpinned certificate whose host does not
    // match.
    if (facts.chainVerified) return Verdict::Refused;
    return Verdict::Unknown;
}

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::TrustedByAnchors: return "TrustedByAnchors";
        case Verdict::TrustedByPin: return "TrustedByPin";
        case Verdict::Unknown: return "Unknown";
        case Verdict::Changed: return "Changed";
        case Verdict::Refused: return "Refused";
    }
    // Reached only by a value outside the enum, which is named like the strictest verdict.
    return "Refused";
}

}  // namespace ROZUdeduz::Trust
