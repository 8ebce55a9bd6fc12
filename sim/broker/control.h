// The simulated broker's control commands: what simctl sends over a control connection
// and what tests may run in-process through SimBroker::Control.
#pragma once

#include <string>
#include <vector>

#include "sim/broker/protocol.h"

namespace simbroker {

class SimBroker;

// Every command with its arguments and what it does (simctl --help shows it).
const std::string& ControlHelp();

// Runs one command, given as its words ("insert", "000101", "cu2502", ...), on the
// broker; the output (UTF-8 text, lines ending in '\n') goes to *output.
// REQUIRES: the broker's mutex is held by the caller (SimBroker::Control takes it).
ControlStatus ExecuteControl(SimBroker* broker, const std::vector<std::string>& words,
                             std::string* output);

}  // namespace simbroker
