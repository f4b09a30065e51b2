#include "Replay/ReplaySession.h"

#include <iostream>
#include <utility>

#include "Console/LogEscape.h"
#include "Console/LogLine.h"
#include "Replay/RecordingReader.h"

namespace ROZUdeduz::Replay {

using Console::escapeForLog;
using Console::logLine;

ReplaySession::ReplaySession(Host host) : host_(std::move(host)) {}

void ReplaySession::start(const std::string& file) {
    file_ = file;
    RecordingRead read = readRecording(file);
    problem_ = read.error;
    logLine(std::cout, "Client: Replaying ", escapeForLog(file), ": ", read.records.size(), " records, ",
            read.records.empty() ? 0 : read.records.back().timeMs / 1000, " s.");
    if (read.headerValid && host_.named) host_.named(read.header);
    controller_ = std::make_unique<ReplayController>(
        std::move(read.records), [this](const Record& record, bool /*catchingUp*/) { apply(record); },
        [this] {
            if (host_.forget) host_.forget();
        });
    lastFrameMs_ = 0;
    if (!problem_.empty()) {
        logLine(std::cerr, "Client Warning: ", problem_);
        host_.row("Replay", problem_ + "; the records before it are played.");
    }
    if (host_.pauseAutomation) host_.pauseAutomation(true);
    // What the session began with shows at once, and the replay plays on from there.
    catchUp([this] { controller_->seek(0); });
    controller_->play();
}

void ReplaySession::end() {
    controller_.reset();
    problem_.clear();
}

void ReplaySession::frame(uint64_t nowMs) {
    if (!controller_) return;
    const double elapsed = lastFrameMs_ == 0 || nowMs < lastFrameMs_ ? 0.0 : static_cast<double>(nowMs - lastFrameMs_);
    lastFrameMs_ = nowMs;
    controller_->advance(elapsed);
}

void ReplaySession::seek(uint64_t timeMs) {
    if (!controller_) return;
    catchUp([&] { controller_->seek(timeMs); });
}

bool ReplaySession::step() {
    if (!controller_) return false;
    bool stepped = false;
    catchUp([&] { stepped = controller_->stepToNextCommand(); });
    return stepped;
}

void ReplaySession::refuse(const std::string& shown) { host_.row(">" + shown, "Not sent: this is a replay."); }

// Records applied to catch up make no sound and say nothing: only where the replay lands counts.
void ReplaySession::catchUp(const std::function<void()>& move) {
    if (host_.hold) host_.hold(true);
    move();
    if (host_.hold) host_.hold(false);
}

void ReplaySession::apply(const Record& record) {
    if (host_.applied) host_.applied();
    if (record.kind == RecordKind::Inbound) {
        // A kick in the recording ends the session there; the replay stays on the desktop.
        if (const std::optional<std::string> ended = host_.receive(record.payload))
            host_.row("Replay", "The session ended here: " + *ended);
        return;
    }
    // A command the player sent: its row, as the live session showed it.
    if (const std::optional<std::string> shown = sentCommandText(record.payload)) host_.row(">" + *shown, "Command sent.");
}

}  // namespace ROZUdeduz::Replay
