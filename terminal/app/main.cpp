// Corvane: the trading terminal.
//
// The program's folder becomes the working folder first: the libraries read ./config.ini
// and ./trade.wav and write ./log/. Then the units initialise (a missing library or
// export ends the program with exit code 1), the program block runs, and the libraries
// are released.
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "terminal/app/program_block.h"
#include "terminal/app/qt_translation.h"
#include "terminal/app/terminal_program_parts.h"
#include "terminal/app/terminal_units.h"
#include "terminal/app/termination_signals.h"
#include "terminal/app/window_placement.h"
#include "terminal/widgets/prompts.h"

int main(int argc, char** argv) {
  const std::string program_dir = module_dir();
  if (chdir(program_dir.c_str()) != 0) {
    std::fprintf(stderr, "Corvane: cannot enter %s: %s\n", program_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  QApplication app(argc, argv);
  TerminationSignals termination;
  terminal::KeepWindowsOnScreen keep_on_screen;
  MessageBoxPrompts prompts;

  TerminalUnits units(program_dir);
  if (!units.Initialise(prompts)) return 1;
  InstallQtChineseTranslation(app);
  TerminalProgramParts parts(units, prompts);
  const int code = RunProgramBlock(parts, units.options(), units.config_path(), prompts);
  units.Finalise();
  return code;
}
