// The copy-trading view (following on, one link running, one stopped, a few engine lines)
// and the contract pair editor, rendered for the README (called by render_views.cpp's
// main over its data module with the sample accounts).
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTableView>
#include <cstdio>

#include "terminal/copytrading/contract_pair_view.h"
#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

namespace {

using terminal::Dataset;
using terminal::Value;

// Fills the copy-trading datasets with sample rows and saves pictures of two windows as PNG files.
// The rows must be in place before rendering, which focuses the account, starts following, stops
// one link and photographs the result. A window is shown and its events are processed before the
// grab, so that it is laid out by then. Failures are gathered into one result, and a picture that
// cannot be saved does not keep the next from being tried.
bool save_shot(QWidget* widget, const QDir& folder, const QString& name) {
  widget->show();
  QApplication::processEvents();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  const bool ok = widget->grab().save(path);
  std::printf("%s\n", qPrintable(path));
  widget->hide();
  return ok;
}

}  // namespace

// Links of the first order account (000201 follows 000101 and 000102) and engine lines.
void fill_copy_trading_rows(TdmData& data) {
  Dataset& accounts = data.ds("mdAccountInfo");
  // The link rows below name just the followed account, so 000201 is made the current account
  // first; without it neither links nor log lines are added.
  if (!accounts.locate("accno", Value("000201"))) return;
  Dataset& links = data.ds("mdGD");
  struct Link {
    const char* sample;
    int direction;
    const char* sides;
    const char* instruments;
  };
  for (const Link& l : {Link{"000101", 0, "跟双向", "rb,m,IF"}, Link{"000102", 1, "只跟多", ""}}) {
    links.append();
    links.set_value("follow_accountid", Value(l.sample));
    links.set_value("direction", Value(int64_t{l.direction}));
    links.set_value("str0", Value(l.sides));
    links.set_value("instrument", Value(l.instruments));
    links.post();
  }
  Dataset& log = data.ds("mdGDLog");
  const char* lines[][2] = {
      {"09:31:12",
       "【收到委托】 账号=000101|000101|委托号=2|rb2701|买|开|3512.000|1|S=3 【对冲下单】 "
       "ID=75022008|000201|rb2705|买|0-开|3512.000|1| []"},
      {"09:32:40",
       "【收到成交】 账号=000101|000101|委托号=4|m2705|卖|开|委托价=2810.000|成交价=2810.000|V=2|"
       "本次成交=2|ST=0  【对冲下单】 ID=75022012|000201|m2709|卖|开|2810.000|2| []"},
  };
  for (const auto& line : lines) {
    log.append();
    log.set_value("time", Value(line[0]));
    log.set_value("level", Value(int64_t{0}));
    log.set_value("logstr", Value(line[1]));
    log.post();
  }
}

bool render_copy_trading_windows(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                 const QDir& folder, const std::string& pair_file) {
  bool ok = true;
  {
    terminal::CopyTradingView view(data, link, prompts, false);
    view.resize(1280, 600);
    // The account is focused before following starts, since the controller is given no account as
    // an argument.
    data.ds("mdAccountInfo").locate("accno", Value("000201"));
    view.controller().StartFollowing();
    Dataset& links = data.ds("mdGD");
    // StopFocusedLink acts on the current link, so the cursor goes to 000102 first. That leaves
    // 000101 running, and the picture shows one link of both kinds.
    if (links.locate("follow_accountid", Value("000102"))) view.controller().StopFocusedLink();
    links.first();
    ok &= save_shot(&view, folder, QStringLiteral("copy_trading"));
    // Following is ended after the picture is taken and before the view is destroyed at the end of
    // this block.
    view.controller().StopFollowing();
  }
  {
    terminal::ContractPairView pairs(prompts, nullptr, pair_file);
    // Replaces whatever the editor holds after construction, so the picture does not depend on the
    // contents of the pair file.
    pairs.editor()->setPlainText(
        QStringLiteral("rb2701=rb2705\nIF2701=IF2703\nHSI1601=HSIF6\nm2705=m2709"));
    pairs.resize(640, 320);
    ok &= save_shot(&pairs, folder, QStringLiteral("contract_pair"));
  }
  return ok;
}
