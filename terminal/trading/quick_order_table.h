// The ladder's table parts: QuickOrderModel, seven columns over the controller's rows
// (display texts and header captions; "平今" headers in red), and QuickOrderDelegate,
// which paints a cell as QuickOrderController::Cell describes it: the fill, the text in
// its font and colour, the volume's change in the half of the cell away from the price,
// and a red line under the current row. Without an instrument nothing is drawn but the
// background.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

namespace terminal {

class QuickOrderController;

class QuickOrderModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit QuickOrderModel(QuickOrderController& controller, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The controller's rows changed in number (reset) or in content (one dataChanged).
  void Reset();
  void Refresh();

 private:
  QuickOrderController& controller_;
};

class QuickOrderDelegate : public QStyledItemDelegate {
 public:
  QuickOrderDelegate(QuickOrderController& controller, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), controller_(controller) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  QuickOrderController& controller_;
};

}  // namespace terminal
