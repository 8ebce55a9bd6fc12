// TAboutBox: the About box ("关于"), shown modally from the main window's "(&A)关于...".
// A raised panel with the program's icon, the product name and the version, and "OK"
// (the default and the cancel button). GUI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace terminal {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* product_name() const { return product_name_; }
  QLabel* version() const { return version_; }
  QPushButton* ok_button() const { return ok_button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* product_name_ = nullptr;
  QLabel* version_ = nullptr;
  QPushButton* ok_button_ = nullptr;
};

}  // namespace terminal
