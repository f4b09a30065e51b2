#pragma once

// Applies a recorded record to a Game headless, through the Game's own inbound path.
#include "Core/Game.h"
#include "Replay/Recording.h"
#include "support/GameTestAccess.h"

namespace replay_bench {

inline void applyRecord(ROZUdeduz::Core::Game& game, const ROZUdeduz::Replay::Record& record, bool /*catchingUp*/) {
    if (record.kind != ROZUdeduz::Replay::RecordKind::Inbound) return;
    ROZUdeduz::Core::GameTestAccess::inbound(game).push_back(record.payload);
    game.client_process_incoming_messages();
}

}  // namespace replay_bench
