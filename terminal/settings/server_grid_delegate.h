// ServerGridDelegate: how the server lists' editable grids show and take their cells.
// Masked columns show asterisks and are typed blind (an empty entry keeps the value);
// measured columns cannot be typed; a column whose grid text differs from its stored
// value (a deciphered broker id) is edited from the text shown; a lookup column is
// chosen from the names of another dataset; and, when asked, an open editor is dropped
// without storing anything once the grid loses the focus.
//
// GUI thread only.
#pragma once

#include <QStyledItemDelegate>
#include <set>
#include <string>

namespace terminal {

class Dataset;

class ServerGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ServerGridDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  // Columns are those of the grid's model (the data source's; the sort proxy keeps them).
  void set_masked(int column) { masked_.insert(column); }
  void set_read_only(int column) { read_only_.insert(column); }
  void set_edit_shown_text(int column) { shown_text_.insert(column); }
  // The column stores key_field of a row of choices and shows its result_field.
  void set_choices(int column, const Dataset* choices, std::string key_field,
                   std::string result_field);
  // An editor that loses the focus to something outside the grid is closed unstored.
  void set_cancel_on_focus_loss(bool on) { cancel_on_focus_loss_ = on; }

  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  std::set<int> masked_;
  std::set<int> read_only_;
  std::set<int> shown_text_;
  int choice_column_ = -1;
  const Dataset* choices_ = nullptr;
  std::string key_field_;
  std::string result_field_;
  bool cancel_on_focus_loss_ = false;
};

// What a masked cell shows in place of a non-empty value.
inline constexpr const char* kMaskedText = "******";

}  // namespace terminal
