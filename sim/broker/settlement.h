// The settlement statement of an account: the text a broker sends for a trading day, and
// the fixed-size pieces it sends it in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/broker/engine.h"

namespace simbroker {

// The statement of the engine's trading day for one account (UTF-8): account summary,
// deposits and withdrawals, trades, closed positions, position details and positions,
// valued at the current prices as if the day were settled now.
// REQUIRES: the caller serialises access to the engine (the broker's mutex).
std::string SettlementStatement(const Engine& engine, const Account& account);

// Cuts a text into pieces of `piece` bytes, the last one shorter, wherever the count
// falls (even inside a GBK character), as brokers send statements. An empty text gives
// no piece. REQUIRES: piece > 0.
std::vector<std::string> CutPieces(const std::string& text, size_t piece);

}  // namespace simbroker
