// corvane_demo: the terminal run by a scripted user. The program's own start-up (binding,
// data module, dispatcher, login dialog, main window) runs in this process and the
// script drives its windows with QtTest input, each step waiting for its condition:
//
//   corvane_demo --phase first|second --broker HOST:PORT --user NAME --password TEXT
//                [--secret TEXT] [--instrument ID] [--pair-target ID] [--shots FOLDER]
//                [--pace-ms N] [--step-seconds N]
//
// The program folder is CORVANE_PROGRAM_DIR (or this program's folder), as for Corvane.
// --broker is the simulated broker (its fronts and its control connection, through which
// another terminal's order is placed); --pair-target is the contract the saved contract
// pair maps the instrument to; --shots makes the first phase write its
// screenshots (PNG, and shots.txt with each one's size); --pace-ms pauses after each
// action so a visible run can be followed. Exit code 0 when every step passed; a failed
// step is named on standard error and the process exits with 1, leaving the folder as it
// was.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "demo/demo_phases.h"
#include "demo/demo_script.h"
#include "terminal/app/main_window.h"
#include "terminal/app/program_block.h"
#include "terminal/app/qt_translation.h"
#include "terminal/app/terminal_program_parts.h"
#include "terminal/app/terminal_units.h"
#include "terminal/app/termination_signals.h"
#include "terminal/widgets/prompts.h"

namespace {

// Messages go to standard output instead of modal boxes (nobody would press them);
// questions are answered yes, as the user of the scenario would.
class PrintedPrompts : public Prompts {
 public:
  explicit PrintedPrompts(std::vector<QString>& shown) : shown_(shown) {}
  void Information(const QString& title, const QString& text) override { Show(title, text); }
  void Warning(const QString& title, const QString& text) override { Show(title, text); }
  void Error(const QString& title, const QString& text) override { Show(title, text); }
  bool Question(const QString& title, const QString& text) override {
    Show(title, text);
    return true;
  }
  // A save that fails at the end of the demo is shown and given up, never tried for ever.
  bool RetryOrGiveUp(QWidget*, const QString& title, const QString& text) override {
    Show(title, text);
    return false;
  }

 private:
  void Show(const QString& title, const QString& text) {
    shown_.push_back(text);
    std::printf("message: %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
  }
  std::vector<QString>& shown_;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "corvane_demo: %s\nusage: corvane_demo --phase first|second --broker HOST:PORT "
               "--user NAME --password TEXT [--secret TEXT] [--instrument ID] [--pair-target ID] "
               "[--shots FOLDER] "
               "[--pace-ms N] [--step-seconds N]\n",
               why);
  return 2;
}

bool parse_int(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  corvane_demo::DemoSettings settings;
  int pace_ms = 0;
  int step_seconds = 120;
  bool phase_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage(("missing value of " + option).c_str());
    const char* value = argv[++i];
    if (option == "--phase") {
      if (std::strcmp(value, "first") != 0 && std::strcmp(value, "second") != 0)
        return usage("--phase is first or second");
      settings.second_phase = std::strcmp(value, "second") == 0;
      phase_given = true;
    } else if (option == "--broker") {
      const char* colon = std::strrchr(value, ':');
      int port = 0;
      if (!colon || colon == value || !parse_int(colon + 1, 1, 65535, &port))
        return usage("--broker is HOST:PORT");
      settings.broker_host.assign(value, colon);
      settings.broker_port = static_cast<uint16_t>(port);
    } else if (option == "--user") {
      settings.user = value;
    } else if (option == "--password") {
      settings.password = value;
    } else if (option == "--secret") {
      settings.broker_secret = value;
    } else if (option == "--instrument") {
      settings.instrument = value;
    } else if (option == "--pair-target") {
      settings.pair_target = value;
    } else if (option == "--shots") {
      settings.shots_folder = QString::fromLocal8Bit(value);
    } else if (option == "--pace-ms") {
      if (!parse_int(value, 0, 10000, &pace_ms)) return usage("--pace-ms is 0..10000");
    } else if (option == "--step-seconds") {
      if (!parse_int(value, 1, 3600, &step_seconds)) return usage("--step-seconds is 1..3600");
    } else {
      return usage(("unknown option " + option).c_str());
    }
  }
  if (!phase_given || settings.user.empty() || settings.password.empty())
    return usage("--phase, --user and --password are needed");

  const std::string program_dir = module_dir();
  if (chdir(program_dir.c_str()) != 0) {
    std::fprintf(stderr, "corvane_demo: cannot enter %s: %s\n", program_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TerminationSignals termination;

  corvane_demo::DemoContext context;
  context.settings = settings;
  if (!settings.shots_folder.isEmpty()) {
    QDir shots(settings.shots_folder);
    if (!shots.mkpath(QStringLiteral("."))) return usage("the --shots folder cannot be made");
    shots.remove(QStringLiteral("shots.txt"));
  }
  std::string why;
  if (!context.control.Connect(settings.broker_host, settings.broker_port, settings.broker_secret,
                               10000, &why)) {
    std::fprintf(stderr, "corvane_demo: the broker's control connection: %s\n", why.c_str());
    return 1;
  }
  PrintedPrompts prompts(context.prompts);

  TerminalUnits units(program_dir);
  if (!units.Initialise(prompts)) return 1;
  InstallQtChineseTranslation(app);
  TerminalProgramParts parts(units, prompts);
  context.parts = &parts;
  parts.on_main_window_shown = [&context](terminal::TFrmMain& main) {
    main.resize(1280, 800);
    context.main = &main;
  };

  corvane_demo::DemoScript script(step_seconds, pace_ms);
  if (settings.second_phase) {
    corvane_demo::AddSecondPhase(script, context);
  } else {
    corvane_demo::AddFirstPhase(script, context);
  }
  script.Start();
  const int code = RunProgramBlock(parts, units.options(), units.config_path(), prompts);
  context.main = nullptr;
  units.Finalise();
  if (code != 0) return code;
  if (!script.finished()) {
    std::fprintf(stderr, "corvane_demo: the program ended before the last step\n");
    return 1;
  }
  std::printf("corvane_demo: the %s phase passed\n", settings.second_phase ? "second" : "first");
  return 0;
}
