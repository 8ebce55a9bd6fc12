/*
 * Shows the controller's ladder rows as a Qt table. The model keeps no cells of its own: it asks
 * the controller on each call, so a change appears once Reset or Refresh has made the view ask
 * again. The delegate goes past the model and takes the whole cell, with its colours, font and
 * alignment, straight from the controller.
 */
#include "terminal/trading/quick_order_table.h"

#include <QAbstractItemView>
#include <QPainter>

#include "terminal/trading/quick_order_controller.h"
#include "terminal/widgets/colors.h"

namespace terminal {

QuickOrderModel::QuickOrderModel(QuickOrderController& controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller) {}

int QuickOrderModel::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for the children of a cell, and a flat table has to answer 0 there.
  return parent.isValid() ? 0 : controller_.row_count();
}

int QuickOrderModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kLadderColumns;
}

QVariant QuickOrderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return controller_.Cell(index.row(), index.column()).text;
}

QVariant QuickOrderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The range check also guards the index into kCaptions below.
  if (orientation != Qt::Horizontal || section < 0 || section >= kLadderColumns) return {};
  if (role == Qt::DisplayRole)
    return QString::fromUtf8(QuickOrderController::kCaptions[static_cast<size_t>(section)]);
  if (role == Qt::ForegroundRole && (section == kBuyCloseToday || section == kSellCloseToday))
    return color_from_bgr(QuickOrderController::kUp);
  return {};
}

void QuickOrderModel::Reset() {
  beginResetModel();
  endResetModel();
}

void QuickOrderModel::Refresh() {
  // With no rows there is no valid corner index to report, so nothing is emitted.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kLadderColumns - 1));
}

void QuickOrderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QRect rect = option.rect;
  if (controller_.instrument().isEmpty()) {
    painter->fillRect(rect, option.palette.base());
    return;
  }
  const LadderCell cell = controller_.Cell(index.row(), index.column());
  painter->save();
  painter->fillRect(rect, color_from_bgr(cell.fill));
  if (!cell.text.isEmpty()) {
    // Size 17 keeps the view's own font family; the other sizes are drawn in Arial.
    QFont font(cell.font_size == 17 ? option.font.family() : QStringLiteral("Arial"));
    font.setPointSize(cell.font_size);
    font.setBold(cell.bold);
    font.setUnderline(cell.underline);
    painter->setFont(font);
    painter->setPen(color_from_bgr(cell.colour));
    painter->drawText(rect.adjusted(2, 0, -2, 0), static_cast<int>(cell.alignment), cell.text);
  }
  if (!cell.change.isEmpty()) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    painter->setFont(font);
    painter->setPen(color_from_bgr(cell.change_colour));
    // In a cell 100 wide, half is 50: the left part covers pixels 2 to 49 and the right part 50 to
    // 97, so the two never overlap.
    const int half = rect.width() / 2;
    const QRect part = cell.change_alignment & Qt::AlignLeft
                           ? QRect(rect.left() + 2, rect.top(), half - 2, rect.height())
                           : QRect(rect.left() + half, rect.top(), half - 2, rect.height());
    painter->drawText(part, static_cast<int>(cell.change_alignment | Qt::AlignVCenter),
                      cell.change);
  }
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Each cell draws its own piece of the line, last, so that the fill does not cover it.
  if (view && view->currentIndex().isValid() && view->currentIndex().row() == index.row()) {
    painter->setPen(QPen(Qt::red, 1));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  }
  painter->restore();
}

}  // namespace terminal
