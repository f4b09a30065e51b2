// The trust decision on its own: the cases a player meets, by name, and the rules that must hold
// for every combination of facts (nothing outside its dates is ever trusted or offered, a changed
// pin is never trusted, a host name is only waived by a matching pin).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Trust/TrustDecision.h"

using namespace ROZUdeduz::Trust;

namespace {

TEST(TrustDecision, TheCasesAPlayerMeets) {
    struct Case {
        const char* name;
        TrustFacts facts;
        Verdict verdict;
    };
    const std::vector<Case> cases = {
        {"anchors verify, host matches", {true, true, Validity::Current, PinMatch::None}, Verdict::TrustedByAnchors},
        {"anchors verify, host matches, pinned too", {true, true, Validity::Current, PinMatch::Equal}, Verdict::TrustedByAnchors},
        {"anchors verify, wrong host", {true, false, Validity::Current, PinMatch::None}, Verdict::Refused},
        {"anchors verify, wrong host, pinned", {true, false, Validity::Current, PinMatch::Equal}, Verdict::TrustedByPin},
        {"pinned, no anchor", {false, true, Validity::Current, PinMatch::Equal}, Verdict::TrustedByPin},
        {"pinned, no anchor, wrong host", {false, false, Validity::Current, PinMatch::Equal}, Verdict::TrustedByPin},
        {"pin differs", {false, true, Validity::Current, PinMatch::Different}, Verdict::Changed},
        {"pin differs though the anchors verify", {true, true, Validity::Current, PinMatch::Different}, Verdict::Changed},
        {"pin differs and expired", {false, true, Validity::Expired, PinMatch::Different}, Verdict::Changed},
        {"unknown", {false, true, Validity::Current, PinMatch::None}, Verdict::Unknown},
        {"unknown, wrong host", {false, false, Validity::Current, PinMatch::None}, Verdict::Unknown},
        {"expired through anchors", {true, true, Validity::Expired, PinMatch::None}, Verdict::Refused},
        {"not yet valid through anchors", {true, true, Validity::NotYetValid, PinMatch::None}, Verdict::Refused},
        {"expired, pinned", {false, true, Validity::Expired, PinMatch::Equal}, Verdict::Refused},
        {"not yet valid, pinned", {false, true, Validity::NotYetValid, PinMatch::Equal}, Verdict::Refused},
        {"expired, unknown", {false, true, Validity::Expired, PinMatch::None}, Verdict::Refused},
        {"unreadable dates, unknown", {false, true, Validity::Unreadable, PinMatch::None}, Verdict::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(verdictName(decide(c.facts)), verdictName(c.verdict)) << c.name;
}

TEST(TrustDecision, RulesForEveryCombination) {
    for (const bool chain : {false, true}) {
        for (const bool host : {false, true}) {
            for (const Validity validity : {Validity::Current, Validity::Expired, Validity::NotYetValid, Validity::Unreadable}) {
                for (const PinMatch pin : {PinMatch::None, PinMatch::Equal, PinMatch::Different}) {
                    const TrustFacts facts{chain, host, validity, pin};
                    const Verdict verdict = decide(facts);
                    SCOPED_TRACE(::testing::Message() << "chain " << chain << " host " << host << " validity " << static_cast<int>(validity)
                                                      << " pin " << static_cast<int>(pin));
                    // Changed exactly when a line pins another certificate; never trusted then.
                    EXPECT_EQ(verdict == Verdict::Changed, pin == PinMatch::Different);
                    // Outside its dates: never trusted, never offered.
                    EXPECT_TRUE(validity == Validity::Current || verdict == Verdict::Refused || verdict == Verdict::Changed);
                    // Trust needs the anchors and the host name, or the pin.
                    EXPECT_TRUE(verdict != Verdict::TrustedByAnchors || (chain && host));
                    EXPECT_TRUE(verdict != Verdict::TrustedByPin || pin == PinMatch::Equal);
                    // The offer to trust is made only for a certificate no anchor vouches for and no line names.
                    EXPECT_TRUE(verdict != Verdict::Unknown || (!chain && pin == PinMatch::None && validity == Validity::Current));
                    EXPECT_EQ(isTrusted(verdict), verdict == Verdict::TrustedByAnchors || verdict == Verdict::TrustedByPin);
                }
            }
        }
    }
}

}  // namespace

#include "Trust/TrustPrompt.h"

namespace {

TEST(TrustPrompt, TypedFingerprintDigits) {
    const std::string fp = "SHA256:0a1b2c3d" + std::string(56, 'e');
    const struct {
        const char* typed;
        bool trusts;
    } cases[] = {
        {"0a1b2c3d", true},  {"0A1B2C3D", true}, {"  0a1B2c3D ", true}, {"0a1b2c3", false},   {"0a1b2c3de", false},
        {"0a1b2c3e", false}, {"", false},        {"SHA256:0a", false},  {"0a1b 2c3d", false}, {"0g1b2c3d", false},
    };
    for (const auto& c : cases) EXPECT_EQ(typedFingerprintMatches(c.typed, fp), c.trusts) << c.typed;
    EXPECT_FALSE(typedFingerprintMatches("0a1b2c3d", "0a1b2c3d"));  // no "SHA256:" prefix: nothing matches
}

}  // namespace
