#pragma once

// Whether the client may talk to a server, decided from four facts about the certificate it
// presented. The rules, in the order they apply:
//   1. The file of known servers pins another certificate for this server: Changed. Nothing can
//      trust it from the client; the player edits or deletes the line. This holds even when the
//      trust anchors verify the new certificate: a pin is only ever replaced by the player.
//   2. The certificate is outside its validity dates (expired, not yet valid, or dates that
//      cannot be read): Refused, also when it is pinned, and an unknown one is not offered for
//      trust. A pin names one certificate, and that certificate's own dates say how long its
//      holder meant it to be trusted; a renewed certificate has a new fingerprint anyway, so
//      honouring an expired pin would only help a key that its server has retired.
//   3. The trust anchors verify the chain and the certificate names the host asked for:
//      TrustedByAnchors.
//   4. The pin equals the certificate's fingerprint: TrustedByPin, whatever host name the
//      certificate carries (the pin is the server's identity).
//   5. The anchors verify the chain but the certificate names another host: Refused.
//   6. Otherwise (no anchor verifies it, no line for it): Unknown; the player may choose to trust it.
#include <string_view>

namespace ROZUdeduz::Trust {

enum class Verdict { TrustedByAnchors, TrustedByPin, Unknown, Changed, Refused };

enum class PinMatch {
    None,      // no line for this server
    Equal,     // the line holds this certificate's fingerprint
    Different  // the line holds another fingerprint
};

enum class Validity { Current, Expired, NotYetValid, Unreadable };

struct TrustFacts {
    bool chainVerified = false;  // the chain leads to a trust anchor (host names aside)
    bool hostMatches = false;    // the certificate names the host, or the address, connected to
    Validity validity = Validity::Current;
    PinMatch pin = PinMatch::None;
};

Verdict decide(const TrustFacts& facts);

// TrustedByAnchors and TrustedByPin: the handshake may complete.
constexpr bool isTrusted(Verdict verdict) { return verdict == Verdict::TrustedByAnchors || verdict == Verdict::TrustedByPin; }

// "TrustedByAnchors", "TrustedByPin", "Unknown", "Changed", "Refused".
std::string_view verdictName(Verdict verdict);

}  // namespace ROZUdeduz::Trust
