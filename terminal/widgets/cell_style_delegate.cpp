/*
 * Paints and edits cells as the style, editor and choices callbacks decide, falling back to
 * QStyledItemDelegate where none is set. Both paths of paint pass through initStyleOption, so a
 * cell gets the same style with or without the cache. The kind of editor is asked for anew when an
 * editor is created, filled and committed. The callback must therefore give the same answer for an
 * index while its editor is open, because the casts rely on it.
 */
#include "terminal/widgets/cell_style_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "terminal/widgets/cell_pixmap_cache.h"
#include "terminal/widgets/colors.h"

namespace terminal {

CellStyleDelegate::CellStyleDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Defined here, where CellPixmapCache is complete, as the unique_ptr needs that to delete it.
CellStyleDelegate::~CellStyleDelegate() = default;

void CellStyleDelegate::set_cache_cells(bool on) {
  if (!on) {
    // Drops the pictures too; switching on again starts empty, while switching on twice keeps what
    // is there.
    cache_.reset();
  } else if (!cache_) {
    cache_ = std::make_unique<CellPixmapCache>();
  }
}

void CellStyleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (!cache_) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // What QStyledItemDelegate::paint does, with the item drawn through the cache.
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  cache_->draw(painter, opt, style);
}

QWidget* CellStyleDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  switch (editor_for(index)) {
    case Editor::kNone:
      // Without a widget the view opens no editor, which makes the cell read-only.
      return nullptr;
    case Editor::kSecret: {
      auto* line = new QLineEdit(parent);
      line->setEchoMode(QLineEdit::Password);
      return line;
    }
    case Editor::kChoice: {
      auto* box = new QComboBox(parent);
      if (choices_) box->addItems(choices_(index));
      return box;
    }
    case Editor::kDefault:
      break;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void CellStyleDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  switch (editor_for(index)) {
    case Editor::kSecret:
      static_cast<QLineEdit*>(editor)->clear();
      return;
    case Editor::kChoice: {
      auto* box = static_cast<QComboBox*>(editor);
      // A text that is not among the choices gives -1, which leaves the box with nothing selected
      // instead of its first item.
      box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
      return;
    }
    default:
      QStyledItemDelegate::setEditorData(editor, index);
  }
}

void CellStyleDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  switch (editor_for(index)) {
    case Editor::kSecret: {
      auto* line = static_cast<QLineEdit*>(editor);
      // Opening and leaving the editor untouched keeps the stored value. Typing something and
      // deleting it again counts as modified and writes an empty text.
      if (line->isModified()) model->setData(index, line->text(), Qt::EditRole);
      return;
    }
    case Editor::kChoice: {
      auto* box = static_cast<QComboBox*>(editor);
      // With nothing selected the model is left alone, so a value outside the choices survives
      // opening the editor.
      if (box->currentIndex() >= 0) model->setData(index, box->currentText(), Qt::EditRole);
      return;
    }
    default:
      QStyledItemDelegate::setModelData(editor, model, index);
  }
}

bool CellStyleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  // A read-only tick box does not toggle either.
  if (editor_for(index) == Editor::kNone) return false;
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void CellStyleDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  // Runs first because it fills palette, background and font from the model's roles; the style
  // below then overrides them. A style that is not bold does not remove a bold font the model
  // gave.
  QStyledItemDelegate::initStyleOption(option, index);
  if (!style_) return;
  const CellStyle style = style_(index);
  // Without a colour group this sets the text colour for active, inactive and disabled cells
  // alike.
  if (style.text) option->palette.setColor(QPalette::Text, color_from_bgr(*style.text));
  if (style.background) option->backgroundBrush = QBrush(color_from_bgr(*style.background));
  if (style.bold) option->font.setBold(true);
}

void commit_open_editor(QAbstractItemView* view) {
  QWidget* editor = QApplication::focusWidget();
  // Editors are children of the viewport, so focus elsewhere, even in another grid, means there is
  // nothing to commit.
  if (view == nullptr || editor == nullptr || !view->viewport()->isAncestorOf(editor)) return;
  // Both slots are protected in QAbstractItemView and are therefore invoked by name. On the GUI
  // thread the calls are direct, so the commit is done before the editor closes and before this
  // function returns.
  QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor));
  QMetaObject::invokeMethod(
      view, "closeEditor", Q_ARG(QWidget*, editor),
      Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

}  // namespace terminal
