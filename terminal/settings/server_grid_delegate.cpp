/*
 * Decides, column by column, which editor a server grid cell gets, what that editor starts with
 * and what is written back. Qt calls createEditor, then setEditorData, and setModelData on commit;
 * the column sets filled at setup steer all three. The focus filter can close an editor before a
 * commit happens.
 */
#include "terminal/settings/server_grid_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

#include "terminal/data/dataset.h"

namespace terminal {

void ServerGridDelegate::set_choices(int column, const Dataset* choices, std::string key_field,
                                     std::string result_field) {
  // There is one lookup column: a second call replaces the first.
  choice_column_ = column;
  choices_ = choices;
  key_field_ = std::move(key_field);
  result_field_ = std::move(result_field);
}

void ServerGridDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Only the painted text changes; the model still holds the real value. An empty cell stays
  // empty, so the user can see that nothing is stored.
  if (masked_.count(index.column()) && !option->text.isEmpty())
    option->text = QString::fromLatin1(kMaskedText);
}

QWidget* ServerGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  const int column = index.column();
  if (read_only_.count(column)) return nullptr;
  if (column == choice_column_ && choices_ != nullptr) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("choiceEditor"));
    const int key = choices_->field_index(key_field_);
    const int shown = choices_->field_index(result_field_);
    // Each item shows the result field and carries the key as its data; the key is what gets
    // stored.
    for (int r = 0; r < choices_->record_count(); ++r) {
      box->addItem(QString::fromStdString(choices_->display_text_at(r, shown)),
                   QString::fromStdString(choices_->display_text_at(r, key)));
    }
    return box;
  }
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor); line && masked_.count(column))
    line->setEchoMode(QLineEdit::Password);
  return editor;
}

void ServerGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const int column = index.column();
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // A stored key missing from the choices gives index -1, an empty box, and setModelData then
    // leaves the cell alone.
    box->setCurrentIndex(box->findData(index.data(Qt::EditRole).toString()));
    return;
  }
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line && masked_.count(column)) {
    line->clear();  // typed blind: the stored value never comes back into a field
    return;
  }
  if (line && shown_text_.count(column)) {
    line->setText(index.data(Qt::DisplayRole).toString());
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void ServerGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    if (box->currentIndex() >= 0) model->setData(index, box->currentData(), Qt::EditRole);
    return;
  }
  auto* line = qobject_cast<QLineEdit*>(editor);
  // A masked editor starts empty, so committing it untouched would otherwise wipe the stored
  // value.
  if (line && masked_.count(index.column()) && line->text().isEmpty()) return;
  // If a stored cipher text is shown as "1234" and the editor still says "1234", nothing is
  // written; typing "1235" goes on to the model.
  if (line && shown_text_.count(index.column()) &&
      line->text() == index.data(Qt::DisplayRole).toString())
    return;  // unchanged: the stored value stays as it is
  QStyledItemDelegate::setModelData(editor, model, index);
}

bool ServerGridDelegate::eventFilter(QObject* object, QEvent* event) {
  // Must run before the base filter, which answers a lost focus by committing the editor. Focus
  // counts as inside when it is on the editor, on a child of it, or anywhere in the grid that owns
  // the viewport.
  if (cancel_on_focus_loss_ && event->type() == QEvent::FocusOut) {
    auto* editor = qobject_cast<QWidget*>(object);
    QWidget* grid = editor ? editor->parentWidget() : nullptr;  // the grid's viewport
    QWidget* now = QApplication::focusWidget();
    const bool inside = now != nullptr && grid != nullptr &&
                        (now == editor || editor->isAncestorOf(now) ||
                         (grid->parentWidget() && grid->parentWidget()->isAncestorOf(now)));
    // A popup of the editor itself (a combo's list) takes the focus without leaving.
    if (editor && !inside && QApplication::activePopupWidget() == nullptr) {
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      return false;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace terminal
