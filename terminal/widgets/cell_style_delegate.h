// CellStyleDelegate: the item delegate of the account and funds grids. It draws each
// cell in the style a function gives (colours, bold), keeps read-only cells from being
// edited, and offers the editors the columns need: a masked line for secrets (it starts
// empty and writes only what was typed, so the stored value is never shown or sealed
// twice) and a drop-down of fixed or current choices.
//
// GUI thread only.
#pragma once

#include <QAbstractItemView>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

#include "terminal/widgets/cell_style.h"

namespace terminal {

class CellPixmapCache;

class CellStyleDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Editor { kDefault, kSecret, kChoice, kNone };

  // Index given are those of the view's model.
  using StyleFn = std::function<CellStyle(const QModelIndex&)>;
  using EditorFn = std::function<Editor(const QModelIndex&)>;
  using ChoicesFn = std::function<QStringList(const QModelIndex&)>;

  explicit CellStyleDelegate(QObject* parent = nullptr);
  ~CellStyleDelegate() override;

  void set_style(StyleFn style) { style_ = std::move(style); }
  void set_editor(EditorFn editor) { editor_ = std::move(editor); }
  void set_choices(ChoicesFn choices) { choices_ = std::move(choices); }
  // Keeps finished pictures of plain cells and blits them when a cell repaints unchanged
  // (see CellPixmapCache): for grids that repaint often, such as the trading grids.
  void set_cache_cells(bool on);
  const CellPixmapCache* cell_cache() const { return cache_.get(); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  Editor editor_for(const QModelIndex& index) const {
    return editor_ ? editor_(index) : Editor::kDefault;
  }

  StyleFn style_;
  EditorFn editor_;
  ChoicesFn choices_;
  // Drawing through it changes only its pictures, not what is drawn: mutable.
  mutable std::unique_ptr<CellPixmapCache> cache_;
};

// Commits and closes the editor open in view (the one holding the focus), if any, so a
// typed value is kept before an action reads the data.
void commit_open_editor(QAbstractItemView* view);

}  // namespace terminal
