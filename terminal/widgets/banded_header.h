// BandedHeader: a horizontal header with a second row of bands above the column titles.
// Each band spans a run of logical columns and shows its caption centred over the visible
// ones, in its own text colour when given.
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QHeaderView>
#include <QString>
#include <optional>
#include <vector>

namespace terminal {

class BandedHeader : public QHeaderView {
  Q_OBJECT

 public:
  struct Band {
    QString caption;
    int first = 0;  // logical columns, inclusive
    int last = 0;
    std::optional<QColor> text;
  };

  explicit BandedHeader(QWidget* parent = nullptr);
  void set_bands(std::vector<Band> bands);
  const std::vector<Band>& bands() const { return bands_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override;

 private:
  int band_height() const;

  std::vector<Band> bands_;
};

}  // namespace terminal
