// The two phases of the terminal's demo, as steps of a DemoScript over the program's own
// windows:
//   first:  log in, add the broker's server entry, add an order and a sample account and
//           log both in, subscribe an instrument on the board, buy one lot from an order
//           ticket, change the ladder's lots and click mode, link the order account to
//           the sample account and start following, see another terminal's order on the
//           sample account hedged, save a contract pair, take the screenshots, close the
//           main window (the shutdown saves everything);
//   second: start again over the same folder: the user is remembered, the server entry,
//           both accounts (not logged in), the board's instruments, the link and the
//           contract pair are restored; the accounts log in again, the board shows quotes
//           and the ladder keeps its lots and click mode.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/broker/control_client.h"

class TerminalProgramParts;

namespace terminal {
class TFrmMain;
}

namespace corvane_demo {

class DemoScript;

struct DemoSettings {
  bool second_phase = false;
  std::string broker_host = "127.0.0.1";  // the simulated broker's trade and quote front
  uint16_t broker_port = 41205;
  std::string broker_secret;  // its control connection's secret
  std::string user;           // the account service's user
  std::string password;
  QString shots_folder;  // first phase: where the screenshots go (none when empty)
  std::string instrument = "rb2701";
  std::string pair_target = "rb2705";  // the contract pair maps instrument to it
};

// What the steps act on; filled while the program runs.
struct DemoContext {
  DemoSettings settings;
  TerminalProgramParts* parts = nullptr;
  terminal::TFrmMain* main = nullptr;  // set once the main window shows
  simbroker::ControlClient control;    // the broker, as another terminal and for checks
  std::vector<QString> prompts;        // every message the program showed
  int login_attempts = 0;
  QString board_row;  // the board's row of the instrument when last looked at
};

void AddFirstPhase(DemoScript& script, DemoContext& context);
void AddSecondPhase(DemoScript& script, DemoContext& context);

}  // namespace corvane_demo
