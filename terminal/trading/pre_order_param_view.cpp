/*
 * Builds the parameter window and keeps its fields and the controller's values in step. A changed
 * field runs Typed, which sends all the values to the controller; the controller's changed() runs
 * Refresh, which fills the fields the other way. The refreshing_ flag, shared by the two, stops a
 * refresh from being taken for typing. Losing the activation stores the values in the table.
 */
#include "terminal/trading/pre_order_param_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "terminal/trading/pre_order_param_controller.h"
#include "terminal/widgets/number_field.h"

namespace terminal {

namespace {

// The object name lets the field be found by name; the range starts at 0 because the group titles
// define 0 as "not in force".
WholeNumberField* value_box(const char* name, QWidget* parent) {
  auto* box = new WholeNumberField(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(0, 9999999);
  return box;
}

}  // namespace

// The null parent makes this a window of its own, so whoever creates it has to delete it; the
// fields and groups belong to the window and go with it.
PreOrderParamView::PreOrderParamView(PreOrderParamController& controller)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), controller_(controller) {
  setObjectName(QStringLiteral("TFrmPreOrderParam"));
  stop_lost_ = value_box("edtStopLost", this);
  take_profit_ = value_box("edtTakeProfit", this);
  trace_stop_ = new QCheckBox(QStringLiteral("追踪止损"), this);
  trace_stop_->setObjectName(QStringLiteral("cbTraceStop"));
  auto_close_ = new QCheckBox(QStringLiteral("成交后立即下平仓单"), this);
  auto_close_->setObjectName(QStringLiteral("cbAutoClose"));
  stop_time_ = value_box("edtStopTime", this);
  stop_day_ = value_box("edtStopDay", this);
  wait_ = value_box("edtWait", this);

  auto* stops = new QGroupBox(QStringLiteral("止损止盈(参数=0表示无效)"), this);
  auto* grid = new QGridLayout(stops);
  grid->addWidget(new QLabel(QStringLiteral("止损(点)"), stops), 0, 0);
  grid->addWidget(stop_lost_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("止盈(点)"), stops), 0, 2);
  grid->addWidget(take_profit_, 0, 3);
  grid->addWidget(trace_stop_, 1, 0, 1, 2);
  grid->addWidget(auto_close_, 1, 2, 1, 2);
  grid->addWidget(stop_time_, 2, 0);
  grid->addWidget(new QLabel(QStringLiteral("秒后强制平仓"), stops), 2, 1);
  grid->addWidget(stop_day_, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("收盘前N秒平仓"), stops), 2, 3);

  auto* chase = new QGroupBox(QStringLiteral("追单(参数=0表示无效)"), this);
  auto* row = new QHBoxLayout(chase);
  row->addWidget(new QLabel(QStringLiteral("下单后等待"), chase));
  row->addWidget(wait_);
  row->addWidget(new QLabel(QStringLiteral("秒不成交则撤单以对手价下单"), chase));
  row->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stops);
  layout->addWidget(chase);

  for (QSpinBox* box : {stop_lost_, take_profit_, stop_time_, stop_day_, wait_}) {
    connect(box, &QSpinBox::valueChanged, this, &PreOrderParamView::Typed);
    // The cast is valid because all five boxes come from value_box. fields_changed is looked up at
    // each call, so it may be set after construction, and an empty one is skipped.
    static_cast<WholeNumberField*>(box)->text_changed = [this] {
      if (fields_changed) fields_changed();
    };
  }
  for (QCheckBox* box : {trace_stop_, auto_close_})
    connect(box, &QCheckBox::toggled, this, &PreOrderParamView::Typed);
  connect(&controller_, &PreOrderParamController::changed, this, &PreOrderParamView::Refresh);
  // The controller may have loaded an instrument before this window existed, and its changed()
  // would have been missed.
  Refresh();
}

void PreOrderParamView::ShowOver(const QWidget& owner) {
  // Settles the size first, since the centring below uses width() and height(); a window 300 wide
  // starts 150 left of the owner's centre.
  adjustSize();
  const QRect frame = owner.frameGeometry();
  move(frame.center() - QPoint(width() / 2, height() / 2));
  show();
  raise();
  activateWindow();
}

QString PreOrderParamView::refused_text() const {
  const std::pair<const char*, const QSpinBox*> fields[] = {{"止损(点)", stop_lost_},
                                                            {"止盈(点)", take_profit_},
                                                            {"强平时间(秒)", stop_time_},
                                                            {"收盘前Ns平仓", stop_day_},
                                                            {"等待N秒重下", wait_}};
  // The array order decides which refusal is reported when several fields are wrong: the stop-loss
  // field comes first.
  for (const auto& [caption, box] : fields) {
    const QString refused = refused_number_text(QString::fromUtf8(caption), *box);
    if (!refused.isEmpty()) return refused;
  }
  return {};
}

void PreOrderParamView::Refresh() {
  // Each setValue that changes a field emits valueChanged at once. Without the flag, Typed would
  // then copy the fields not yet filled, still holding old values, into the controller, and p, a
  // reference to those same values, would hand the old numbers to the lines below.
  refreshing_ = true;
  const PreOrderParams& p = controller_.params();
  stop_lost_->setValue(p.stop_lost);
  take_profit_->setValue(p.take_profit);
  trace_stop_->setChecked(p.trace_stop);
  auto_close_->setChecked(p.auto_close);
  stop_time_->setValue(p.stop_time);
  stop_day_->setValue(p.stop_day);
  wait_->setValue(p.wait);
  setWindowTitle(controller_.caption());
  refreshing_ = false;
}

void PreOrderParamView::Typed() {
  if (refreshing_) return;
  // Starts from defaults and then fills all seven members, so a member added to PreOrderParams
  // must be read here too or each edit resets it.
  PreOrderParams p;
  p.stop_lost = stop_lost_->value();
  p.take_profit = take_profit_->value();
  p.trace_stop = trace_stop_->isChecked();
  p.auto_close = auto_close_->isChecked();
  p.stop_time = stop_time_->value();
  p.stop_day = stop_day_->value();
  p.wait = wait_->value();
  controller_.SetParams(p);
}

// Losing the focus stores the values (a text the fields take is already the value; a
// refused one keeps the last good value).
void PreOrderParamView::changeEvent(QEvent* event) {
  // The event comes both on gaining and on losing the activation; the second test picks the loss.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
    Typed();
    controller_.Store();
  }
  QWidget::changeEvent(event);
}

}  // namespace terminal
