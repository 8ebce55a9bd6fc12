#include "terminal/widgets/number_field.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

namespace terminal {

template <class Box>
KeptTextNumberField<Box>::KeptTextNumberField(QWidget* parent) : Box(parent) {
  QObject::connect(this->lineEdit(), &QLineEdit::textChanged, this, [this] { Mark(); });
}

// What the spin box itself takes stays acceptable; anything else is kept as typed (never
// dropped) and stays unacceptable.
template <class Box>
QValidator::State KeptTextNumberField<Box>::validate(QString& text, int& pos) const {
  QString copy = text;
  int copy_pos = pos;
  return Box::validate(copy, copy_pos) == QValidator::Acceptable ? QValidator::Acceptable
                                                                 : QValidator::Intermediate;
}

template <class Box>
void KeptTextNumberField<Box>::fixup(QString&) const {}

// The spin box's own focus-out puts the last good value back over a refused text: then
// only the line edit hears of the focus change.
template <class Box>
void KeptTextNumberField<Box>::focusOutEvent(QFocusEvent* event) {
  if (this->hasAcceptableInput()) {
    Box::focusOutEvent(event);
    return;
  }
  QCoreApplication::sendEvent(this->lineEdit(), event);
  this->update();
}

// Enter over a refused text is left to the window (its default button refuses it with a
// message) instead of putting the last good value back.
template <class Box>
void KeptTextNumberField<Box>::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !this->hasAcceptableInput()) {
    event->ignore();
    return;
  }
  Box::keyPressEvent(event);
}

template <class Box>
void KeptTextNumberField<Box>::Mark() {
  if (text_changed) text_changed();
  QLineEdit* edit = this->lineEdit();
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, this->hasAcceptableInput()
                                       ? this->palette().color(QPalette::Text)
                                       : QColor(Qt::red));
  edit->setPalette(palette);
}

template class KeptTextNumberField<QSpinBox>;
template class KeptTextNumberField<QDoubleSpinBox>;

QString refused_number_text(const QString& caption, const QSpinBox& field) {
  if (field.hasAcceptableInput()) return {};
  return QStringLiteral("%1[%2]无效：请输入%3到%4之间的整数")
      .arg(caption, field.text())
      .arg(field.minimum())
      .arg(field.maximum());
}

QString refused_number_text(const QString& caption, const QDoubleSpinBox& field) {
  if (field.hasAcceptableInput()) return {};
  return QStringLiteral("%1[%2]无效：请输入%3到%4之间、最多%5位小数的数")
      .arg(caption, field.text(), field.textFromValue(field.minimum()),
           field.textFromValue(field.maximum()))
      .arg(field.decimals());
}

}  // namespace terminal
