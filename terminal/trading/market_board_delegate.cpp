/*
 * Draws board cells entirely by itself, without calling the base class, from the roles the model
 * answers. Painting and measuring share one font helper, so a size hint matches the text as drawn.
 * Where the model leaves a role empty, the palette or a fixed alignment takes its place.
 */
#include "terminal/trading/market_board_delegate.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace terminal {

namespace {
// The selected row's gradient, top to bottom.
const QColor kSelectedTop(0xD9, 0xEA, 0xF7);
const QColor kSelectedBottom(0xA4, 0xC4, 0xEB);

QFont cell_font(const QStyleOptionViewItem& option, const QModelIndex& index) {
  QFont font = option.font;
  font.setPointSize(MarketBoardDelegate::kPointSize);
  const QVariant weight = index.data(Qt::FontRole);
  // Only the weight is taken from the model's font; the family comes from the view and the size
  // from kPointSize.
  font.setBold(weight.isValid() && weight.value<QFont>().bold());
  return font;
}
}  // namespace

void MarketBoardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The painter is shared between cells, so the font and pen set here must not leak into the next
  // one.
  painter->save();
  const QRect rect = option.rect;
  if (option.state & QStyle::State_Selected) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, kSelectedTop);
    gradient.setColorAt(1, kSelectedBottom);
    painter->fillRect(rect, gradient);
  } else {
    const QVariant back = index.data(Qt::BackgroundRole);
    painter->fillRect(rect, back.isValid() ? back.value<QColor>() : option.palette.base().color());
  }
  const QFont font = cell_font(option, index);
  painter->setFont(font);
  const QVariant fore = index.data(Qt::ForegroundRole);
  painter->setPen(fore.isValid() ? fore.value<QColor>() : option.palette.text().color());
  // A cell 80 pixels wide leaves 78 for the text, and the ellipsis is worked out for that width.
  const QRect text_rect = rect.adjusted(1, 0, -1, 0);
  const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                     Qt::ElideRight, text_rect.width());
  const QVariant align = index.data(Qt::TextAlignmentRole);
  const int flags = align.isValid() ? align.toInt() : int(Qt::AlignRight | Qt::AlignVCenter);
  painter->drawText(text_rect, flags, text);
  painter->restore();
}

QSize MarketBoardDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const QFontMetrics metrics(cell_font(option, index));
  return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 8,
          metrics.height() + 6};
}

}  // namespace terminal
