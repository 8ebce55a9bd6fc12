/*
 * Makes a header taller by one strip and paints captions across groups of columns in it. sizeHint
 * reserves the strip, paintSection keeps the titles out of it, and paintEvent fills it; all three
 * rely on band_height, so they must keep using the same value.
 */
#include "terminal/widgets/banded_header.h"

#include <QPainter>
#include <QStyleOptionHeader>
#include <algorithm>

namespace terminal {

BandedHeader::BandedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setDefaultAlignment(Qt::AlignCenter);
}

void BandedHeader::set_bands(std::vector<Band> bands) {
  bands_ = std::move(bands);
  updateGeometry();
  viewport()->update();
}

int BandedHeader::band_height() const { return fontMetrics().height() + 8; }

QSize BandedHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // With a font 15 high the strip is 23, so a base height of 24 becomes 47.
  size.setHeight(size.height() + band_height());
  return size;
}

void BandedHeader::paintSection(QPainter* painter, const QRect& rect, int logical) const {
  // The column titles take the lower row; the bands are drawn over the upper one.
  QRect lower = rect;
  lower.setTop(rect.top() + band_height());
  QHeaderView::paintSection(painter, lower, logical);
}

void BandedHeader::paintEvent(QPaintEvent* event) {
  QHeaderView::paintEvent(event);
  QPainter painter(viewport());
  for (const Band& band : bands_) {
    int left = -1;
    int right = -1;
    // Stops at the real column count, so a band from 2 to 9 over five columns ends at 4.
    for (int c = band.first; c <= band.last && c < count(); ++c) {
      if (isSectionHidden(c)) continue;
      // Visible columns at 100 (50 wide) and 150 (60 wide) give a band from 100 to 210.
      const int x = sectionViewportPosition(c);
      left = left < 0 ? x : std::min(left, x);
      right = std::max(right, x + sectionSize(c));
    }
    if (left < 0 || right <= left) continue;
    const QRect rect(left, 0, right - left, band_height());
    QStyleOptionHeader option;
    // Drawing through the style makes a band look like an ordinary header section.
    initStyleOption(&option);
    option.rect = rect;
    option.section = 0;
    option.text = band.caption;
    option.textAlignment = Qt::AlignCenter;
    option.position = QStyleOptionHeader::Middle;
    if (band.text) option.palette.setColor(QPalette::ButtonText, *band.text);
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
  }
}

}  // namespace terminal
