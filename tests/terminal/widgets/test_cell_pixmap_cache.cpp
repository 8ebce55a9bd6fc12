// The cell pictures of CellStyleDelegate: a grid drawn through the cache looks exactly
// like the same grid drawn directly, also after its data, selection or palette changed.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <functional>
#include <memory>

#include "terminal/widgets/cell_pixmap_cache.h"
#include "terminal/widgets/cell_style_delegate.h"

namespace {

using terminal::CellStyle;
using terminal::CellStyleDelegate;

// A grid as the trading grids set theirs up: alternate rows, styled cells, a tick box
// column, right-aligned numbers and a text too long for its column.
struct Grid {
  explicit Grid(bool cached) {
    model.setColumnCount(4);
    for (int r = 0; r < 6; ++r) {
      auto* text = new QStandardItem(QStringLiteral("账户%1").arg(r));
      auto* number = new QStandardItem(QString::number(3500 + r * 7));
      number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      auto* tick = new QStandardItem;
      tick->setCheckable(true);
      tick->setCheckState(r % 2 ? Qt::Checked : Qt::Unchecked);
      auto* long_text = new QStandardItem(QStringLiteral("CTP:资金不足，报单被拒绝 %1").arg(r));
      model.appendRow({text, number, tick, long_text});
    }
    view.setModel(&model);
    view.setAlternatingRowColors(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setColumnWidth(3, 60);
    auto* delegate = new CellStyleDelegate(&view);
    delegate->set_cache_cells(cached);
    delegate->set_style([](const QModelIndex& index) {
      if (index.column() != 1) return CellStyle{};
      return index.row() % 2 ? CellStyle{16711680u, 14548957u, false}  // blue on light green
                             : CellStyle{255u, 14540287u, true};       // red on light red, bold
    });
    view.setItemDelegate(delegate);
    view.resize(420, 220);
    this->delegate = delegate;
  }
  QImage picture() { return view.grab().toImage(); }

  QStandardItemModel model;
  QTableView view;
  CellStyleDelegate* delegate = nullptr;
};

struct Step {
  const char* name;
  std::function<void(Grid&)> change;
};

TEST(CellPixmapCache, CachedGridLooksLikeTheDirectOneThroughChanges) {
  const Step steps[] = {
      {"first paint", [](Grid&) {}},
      {"repaint unchanged", [](Grid&) {}},
      {"texts changed",
       [](Grid& g) {
         g.model.item(0, 0)->setText(QStringLiteral("新账户"));
         g.model.item(2, 1)->setText(QStringLiteral("71100"));
       }},
      {"tick changed", [](Grid& g) { g.model.item(0, 2)->setCheckState(Qt::Checked); }},
      {"row selected", [](Grid& g) { g.view.selectRow(2); }},
      {"selection moved", [](Grid& g) { g.view.selectRow(4); }},
      {"row inserted above",
       [](Grid& g) { g.model.insertRow(0, {new QStandardItem(QStringLiteral("插入"))}); }},
      {"column narrowed", [](Grid& g) { g.view.setColumnWidth(0, 30); }},
      {"palette changed",
       [](Grid& g) {
         QPalette p = g.view.palette();
         p.setColor(QPalette::Base, QColor(250, 250, 230));
         p.setColor(QPalette::AlternateBase, QColor(230, 240, 250));
         p.setColor(QPalette::Text, QColor(40, 40, 40));
         g.view.setPalette(p);
       }},
      {"font changed",
       [](Grid& g) {
         QFont f = g.view.font();
         f.setPointSize(f.pointSize() + 2);
         g.view.setFont(f);
       }},
  };
  Grid cached(true);
  Grid direct(false);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(cached);
    step.change(direct);
    EXPECT_TRUE(cached.picture() == direct.picture());
  }
  const terminal::CellPixmapCache* cache = cached.delegate->cell_cache();
  ASSERT_NE(cache, nullptr);
  EXPECT_GT(cache->blitted(), 0);  // the repaints found their unchanged cells
  EXPECT_GT(cache->drawn(), 0);
  EXPECT_EQ(direct.delegate->cell_cache(), nullptr);
}

}  // namespace
