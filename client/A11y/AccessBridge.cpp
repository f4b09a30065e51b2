/*
 * Decides once, in begin, whether the client publishes, then compares each frame's tree with the
 * last published one and passes on only real differences. Until begin has started the publisher,
 * update returns without building anything.
 */
#include "A11y/AccessBridge.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "A11y/AccessChanges.h"

namespace ROZUdeduz::A11y {

AccessBridge::AccessBridge(std::function<void()> wake) : publisher_(std::move(wake)) {}

void AccessBridge::begin(bool flag, std::ostream& out, std::ostream& err) {
    const char* noBridge = std::getenv("NO_AT_BRIDGE");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    facts_ = GateFacts{};
    facts_.flag = flag;
    facts_.noBridge = noBridge && std::strcmp(noBridge, "1") == 0;
    // When the probe is skipped, facts_.session keeps busAnswered false, so shouldPublish refuses
    // below without a separate case.
    if (probeWanted(facts_.flag, facts_.noBridge, address && *address)) facts_.session = probeSession(SESSION_PROBE_DEADLINE_MS);
    if (!shouldPublish(facts_)) {
        if (flag)
            err << "Client Warning: Accessibility: not published (" << (facts_.noBridge ? "NO_AT_BRIDGE is set" : facts_.session.problem)
                << ")." << std::endl;
        return;
    }
    std::string problem;
    if (!publisher_.start(problem)) {
        err << "Client Warning: Accessibility: not published (" << problem << ")." << std::endl;
        return;
    }
    out << "Client: Accessibility: published to the desktop's screen reader"
        << (facts_.session.screenReaderEnabled ? " (a screen reader is running)." : ".") << std::endl;
}

void AccessBridge::update(const Scene& scene) {
    if (!publisher_.running()) return;
    Node tree = buildTree(scene);
    const Node& was = publisher_.published();
    // An empty key means nothing has been published yet, so the first tree goes out without a
    // comparison. Later an unchanged frame costs one build and one compare, but no bus traffic.
    if (!was.key.empty() && changesBetween(was, tree).empty()) return;
    publisher_.publish(tree);
}

}  // namespace ROZUdeduz::A11y
