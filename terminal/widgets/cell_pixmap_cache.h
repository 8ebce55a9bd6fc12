// CellPixmapCache: finished pictures of grid cells, so a grid that repaints rows whose
// texts and looks did not change blits them instead of laying out and shaping every
// text again (text layout is most of a busy grid's paint).
//
// A picture is the cell as the view would leave it: the viewport's background, the
// row's panel (alternate rows) and the style's item drawn over it, keyed by everything
// the style reads from the option for a cell without an icon (text, font, colours,
// size, state with selection and focus, features, alignment, check state, style). Cells
// the cache cannot stand in for are drawn directly: cells being edited, cells with an
// icon, a patterned background, a base that is no opaque colour, a device pixel ratio
// other than 1, or a painter that is more than moved by whole pixels.
//
// GUI thread only.
#pragma once

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>
#include <QtGlobal>

class QPainter;
class QStyle;

namespace terminal {

class CellPixmapCache {
 public:
  // Draws the item described by option (initStyleOption done) as style draws it with
  // CE_ItemViewItem, from the cache when it can.
  void draw(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style);

  // Pictures drawn since the start (misses) and cells blitted from the cache (hits).
  int drawn() const { return drawn_; }
  int blitted() const { return blitted_; }

 private:
  struct Key {
    QString text;
    QFont font;
    quintptr style = 0;
    QRgb base = 0;
    QRgb alternate = 0;
    QRgb text_colour = 0;
    QRgb highlight = 0;
    QRgb highlighted_text = 0;
    QRgb background = 0;
    int background_style = 0;
    QSize size;
    int state = 0;
    int features = 0;
    int alignment = 0;
    int elide = 0;
    int check = 0;
    int position = 0;
    int direction = 0;

    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& key, size_t seed);

  // Whether a picture can stand in for the direct drawing of this cell.
  static bool cacheable(const QPainter* painter, const QStyleOptionViewItem& option);
  static Key key_of(const QStyleOptionViewItem& option, const QStyle* style);
  // Makes room for at least two screens of the view's cells (1 M pixels at least).
  void fit_to(const QStyleOptionViewItem& option);

  QCache<Key, QPixmap> pictures_;
  int drawn_ = 0;
  int blitted_ = 0;
};

}  // namespace terminal
