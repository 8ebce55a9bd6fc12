/*
 * Builds the About dialog: a raised panel with icon, product name and version above a centred OK
 * button, in a window that cannot be resized. The constructor makes the widgets once, and
 * showEvent then places the dialog in the middle of its screen. The widgets belong to their Qt
 * parents, which delete them.
 */
#include "terminal/settings/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace terminal {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("关于"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);

  auto* icon = new QLabel(panel);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  QIcon program_icon = QApplication::windowIcon();
  // Without an application icon the style's computer icon takes its place, so the label is not
  // left blank.
  if (program_icon.isNull()) program_icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  icon->setPixmap(program_icon.pixmap(48, 48));

  product_name_ = new QLabel(QStringLiteral("澄岚交易台"), panel);
  product_name_->setObjectName(QStringLiteral("ProductName"));
  QFont name_font = product_name_->font();
  // Scales from the label's own font, so 10 points become 15.
  name_font.setPointSizeF(name_font.pointSizeF() * 1.5);
  name_font.setBold(true);
  product_name_->setFont(name_font);
  version_ = new QLabel(QStringLiteral("1.0.0"), panel);
  version_->setObjectName(QStringLiteral("Version"));

  auto* panel_layout = new QGridLayout(panel);
  panel_layout->setContentsMargins(16, 16, 24, 16);
  panel_layout->setHorizontalSpacing(16);
  panel_layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  panel_layout->addWidget(product_name_, 0, 1);
  panel_layout->addWidget(version_, 1, 1);

  ok_button_ = new QPushButton(QStringLiteral("OK"), this);
  ok_button_->setObjectName(QStringLiteral("OKButton"));
  ok_button_->setDefault(true);  // Enter; Escape rejects the dialog as a cancel button would
  connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_button_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addLayout(buttons);
  // Holds the dialog at the layout's size hint, so it follows longer texts or larger fonts yet
  // cannot be dragged to another size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event) {
  // Centred on the screen, not on the owner.
  if (QScreen* screen = this->screen()) {
    // frameGeometry includes the title bar and move places the frame's corner, so the whole window
    // is centred. The move must precede the base handler, which would centre a dialog not yet
    // moved over its parent.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace terminal
