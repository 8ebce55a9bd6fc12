// The boxes of a start over damaged data files and a lost key file, and the box of a
// close whose saves fail, as the program shows them.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "terminal/app/final_save.h"
#include "terminal/app/start_problems.h"
#include "terminal/data/data_module.h"
#include "terminal/data/ini_options.h"
#include "terminal/widgets/prompts.h"

namespace {

// Message boxes as the program shows them, each photographed as soon as it shows and
// closed as Esc would close it (no, give up, OK). Each box takes the next name.
class PhotographedPrompts : public MessageBoxPrompts {
 public:
  PhotographedPrompts(const QDir& folder, std::vector<QString> names)
      : folder_(folder), names_(std::move(names)) {}
  bool ok() const { return ok_ && next_ == names_.size(); }

  void Information(const QString& title, const QString& text) override {
    TakeNext();
    MessageBoxPrompts::Information(title, text);
  }
  void Warning(const QString& title, const QString& text) override {
    TakeNext();
    MessageBoxPrompts::Warning(title, text);
  }
  void Error(const QString& title, const QString& text) override {
    TakeNext();
    MessageBoxPrompts::Error(title, text);
  }
  bool Question(const QString& title, const QString& text) override {
    TakeNext();
    return MessageBoxPrompts::Question(title, text);
  }
  bool RetryOrGiveUp(QWidget* parent, const QString& title, const QString& text) override {
    TakeNext();
    return MessageBoxPrompts::RetryOrGiveUp(parent, title, text);
  }

 private:
  // The timer fires inside the box's own event loop.
  void TakeNext() {
    if (next_ == names_.size()) {
      ok_ = false;
      return;
    }
    const QString name = names_[next_++];
    QTimer::singleShot(0, [this, name] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        std::fprintf(stderr, "no box for %s\n", qPrintable(name));
        ok_ = false;
        return;
      }
      const QString path = folder_.filePath(name + QStringLiteral(".png"));
      if (box->grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
      } else {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ok_ = false;
      }
      if (QAbstractButton* escape = box->escapeButton()) {
        escape->click();
      } else {
        box->reject();
      }
    });
  }

  QDir folder_;
  std::vector<QString> names_;
  size_t next_ = 0;
  bool ok_ = true;
};

bool damage(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write("not a table of this program") > 0;
}

}  // namespace

bool render_prompt_boxes(QWidget* main_window, const QDir& folder) {
  QTemporaryDir program;
  const std::string dir = program.path().toStdString() + "/";
  LibraryLink quiet;
  quiet.Fut_Request = [](st_cpack*) { return 0; };
  quiet.Fut_GetNextRequestID = [] { return 1; };
  TIniOptions options;
  {
    // A first run keeps an account with its password sealed under the folder's key.
    TdmData first(dir, quiet, options);
    terminal::Dataset& accounts = first.ds("mdAccountInfo");
    accounts.append();
    accounts.set_value("accno", terminal::Value("000201"));
    accounts.set_text(accounts.field_index("password"), "sim201");
    accounts.post();
  }
  bool ok = QFile::remove(QString::fromStdString(dir + "corvane.key")) &&
            damage(dir + "dat/mdAccountInfo2.dat") && damage(dir + "dat/mdgd.dat");
  if (!ok) std::fprintf(stderr, "cannot prepare the start's problems in %s\n", dir.c_str());

  PhotographedPrompts prompts(folder,
                              {QStringLiteral("start_data_files"), QStringLiteral("start_key_file"),
                               QStringLiteral("close_saves_failed")});
  TdmData second(dir, quiet, options);
  TellStartProblems(second, prompts);
  const std::vector<std::string> failed = {dir + "dat/mdAccountInfo.dat", dir + "config.ini"};
  SaveUntilWrittenOrGivenUp([&] { return failed; }, prompts, main_window);
  ok &= prompts.ok();
  return ok;
}
