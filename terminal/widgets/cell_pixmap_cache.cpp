/*
 * Draws grid cells through a QCache of pixmaps whose costs are counted in pixels. draw asks
 * cacheable first and sends a refused cell straight to the style. Otherwise key_of reduces the
 * option to a Key: a hit is blitted, while a miss is painted at the origin of a new pixmap,
 * blitted and then stored once fit_to has raised the limit. A look that changes the drawing but is
 * absent from Key would bring back an outdated picture, so Key, key_of, qHash and cacheable have
 * to change together.
 */
#include "terminal/widgets/cell_pixmap_cache.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <memory>

namespace terminal {

namespace {

// At least this many pixels of pictures are kept per cache (4 MB).
constexpr qsizetype kMinimumPixels = 1024 * 1024;

// An open editor draws over the cell; nothing else in the state is left out.
constexpr int kUncachedStates = QStyle::State_Editing;

// The colour group the style draws the item in.
QPalette::ColorGroup color_group(const QStyleOptionViewItem& option) {
  // Tested before the active state, so a disabled cell in the active window still takes the
  // Disabled colours.
  if (!(option.state & QStyle::State_Enabled)) return QPalette::Disabled;
  return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

bool whole(qreal v) { return v == std::floor(v); }

}  // namespace

// Hashes the same fields that the defaulted operator== compares, so equal keys hash alike. A new
// field in Key joins the comparison by itself but has to be added here by hand.
size_t qHash(const CellPixmapCache::Key& key, size_t seed) {
  return qHashMulti(seed, key.text, key.font, key.style, key.base, key.alternate, key.text_colour,
                    key.highlight, key.highlighted_text, key.background, key.background_style,
                    key.size.width(), key.size.height(), key.state, key.features, key.alignment,
                    key.elide, key.check, key.position, key.direction);
}

bool CellPixmapCache::cacheable(const QPainter* painter, const QStyleOptionViewItem& option) {
  if (option.state & kUncachedStates) return false;
  if (!option.icon.isNull() || (option.features & QStyleOptionViewItem::HasDecoration))
    return false;
  // Key keeps just a brush's colour and style, which cannot tell two gradients or textures apart.
  const Qt::BrushStyle background = option.backgroundBrush.style();
  if (background != Qt::NoBrush && background != Qt::SolidPattern) return false;
  const QBrush& base = option.palette.brush(QPalette::Base);
  if (base.style() != Qt::SolidPattern || !base.isOpaque()) return false;
  // An empty rectangle would make a null pixmap, which no painter can draw on.
  if (option.rect.isEmpty()) return false;
  const QPaintDevice* device = painter->device();
  if (device == nullptr || device->devicePixelRatio() != 1.0) return false;
  const QTransform t = painter->deviceTransform();
  // The transform types are ordered, so this admits identity and pure moves but no scaling or
  // rotation. A move by (12, -40) passes; (12.5, 0) fails, as the blit would no longer fall on
  // whole pixels.
  return t.type() <= QTransform::TxTranslate && whole(t.dx()) && whole(t.dy());
}

CellPixmapCache::Key CellPixmapCache::key_of(const QStyleOptionViewItem& option,
                                             const QStyle* style) {
  const QPalette::ColorGroup group = color_group(option);
  Key key;
  key.text = option.text;
  key.font = option.font;
  // The address serves as an identity and is not dereferenced through the key.
  key.style = reinterpret_cast<quintptr>(style);
  // Read in the palette's current group rather than in group, because draw fills a new picture
  // with this same brush.
  key.base = option.palette.brush(QPalette::Base).color().rgba();
  key.alternate = option.palette.color(group, QPalette::AlternateBase).rgba();
  key.text_colour = option.palette.color(group, QPalette::Text).rgba();
  key.highlight = option.palette.color(group, QPalette::Highlight).rgba();
  key.highlighted_text = option.palette.color(group, QPalette::HighlightedText).rgba();
  key.background = option.backgroundBrush.color().rgba();
  // A default brush is black with NoBrush, so the style keeps "no background" apart from solid
  // black.
  key.background_style = static_cast<int>(option.backgroundBrush.style());
  // The position stays out of the key: equal cells at (0, 40) and (0, 60) share one picture.
  key.size = option.rect.size();
  key.state = static_cast<int>(option.state);
  key.features = static_cast<int>(option.features);
  key.alignment = static_cast<int>(option.displayAlignment);
  key.elide = static_cast<int>(option.textElideMode);
  key.check = static_cast<int>(option.checkState);
  key.position = static_cast<int>(option.viewItemPosition);
  key.direction = static_cast<int>(option.direction);
  return key;
}

void CellPixmapCache::fit_to(const QStyleOptionViewItem& option) {
  qsizetype pixels = kMinimumPixels;
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
    const QSize screen = view->viewport()->size();
    // The cast comes first so the product is computed in qsizetype. A 1920x1080 viewport asks for
    // 4147200 pixels; 800x600 gives 960000 and stays at the minimum of 1048576.
    pixels = std::max(pixels, 2 * static_cast<qsizetype>(screen.width()) * screen.height());
  }
  // The limit only grows, since lowering it would evict pictures, for instance when views of
  // different sizes share a delegate.
  if (pictures_.maxCost() < pixels) pictures_.setMaxCost(pixels);
}

void CellPixmapCache::draw(QPainter* painter, const QStyleOptionViewItem& option, QStyle* style) {
  const QWidget* widget = option.widget;
  if (!cacheable(painter, option)) {
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
    return;
  }
  Key key = key_of(option, style);
  if (const QPixmap* picture = pictures_.object(key)) {
    ++blitted_;
    painter->drawPixmap(option.rect.topLeft(), *picture);
    return;
  }
  // What the view leaves under the item: the viewport's background, then the row's
  // panel (the alternate rows' colour), as the view draws them before the delegate.
  // An opaque fill keeps the picture without alpha, so text is antialiased as on the
  // window's own (opaque) surface.
  auto picture = std::make_unique<QPixmap>(option.rect.size());
  picture->fill(option.palette.brush(QPalette::Base).color());
  {
    // The block ends this painter before the finished pixmap is itself drawn from.
    QPainter cell(picture.get());
    QStyleOptionViewItem at = option;
    at.rect.moveTo(0, 0);
    style->drawPrimitive(QStyle::PE_PanelItemViewRow, &at, &cell, widget);
    style->drawControl(QStyle::CE_ItemViewItem, &at, &cell, widget);
  }
  ++drawn_;
  painter->drawPixmap(option.rect.topLeft(), *picture);
  // Has to precede the insert: a QCache starts with a limit of 100, and an 80x20 cell already
  // costs 1600.
  fit_to(option);
  const qsizetype cost = static_cast<qsizetype>(option.rect.width()) * option.rect.height();
  // The cache takes ownership and deletes a picture at once if its cost exceeds the limit, hence
  // the blit above comes first.
  pictures_.insert(std::move(key), picture.release(), cost);
}

}  // namespace terminal
