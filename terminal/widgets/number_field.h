// Number fields that never change what the user typed. Qt's spin boxes drop each
// character they cannot take as it is typed ("-2.5" in a box of whole numbers from 1
// becomes "25") and put the last good value back when the focus leaves, so another number
// than the one typed would stand. These keep the text as typed: a text that is not a
// number of the field's kind within its range stays, drawn in red; value() keeps the last
// good number and hasAcceptableInput() is false until the text is mended. Whoever sends
// what a field holds checks it first (refused_number_text). The arrows and the wheel
// still step from the last good number.
//
// GUI thread only.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <functional>

namespace terminal {

template <class Box>
class KeptTextNumberField : public Box {
 public:
  explicit KeptTextNumberField(QWidget* parent = nullptr);
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;

  // Called after every change of the text (typed, stepped or set), after value() follows
  // an acceptable text.
  std::function<void()> text_changed;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Mark();
};

using WholeNumberField = KeptTextNumberField<QSpinBox>;
using DecimalNumberField = KeptTextNumberField<QDoubleSpinBox>;

// Empty when the field holds a number it takes; else the refusal, naming caption, the
// text as typed and what the field takes ("数量[-2.5]无效：请输入1到10000之间的整数").
QString refused_number_text(const QString& caption, const QSpinBox& field);
QString refused_number_text(const QString& caption, const QDoubleSpinBox& field);

}  // namespace terminal
