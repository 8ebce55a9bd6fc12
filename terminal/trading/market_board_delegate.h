// MarketBoardDelegate: paints a board cell as the model describes it: the cell's
// background (or, on the selected row, a vertical gradient), its text in the model's
// colour and weight at 12 points, one pixel in from the sides, vertically centred, in the
// model's alignment, with an ellipsis when it does not fit.
//
// GUI thread only.
#pragma once

#include <QStyledItemDelegate>

namespace terminal {

class MarketBoardDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kPointSize = 12;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace terminal
