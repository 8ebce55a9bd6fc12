// Typing into the terminal's widgets as a user does, for widget tests.
#pragma once

#include <QAbstractSpinBox>
#include <QTest>

namespace terminal_test {

// Replaces what a number field holds by typed (an empty text deletes it).
inline void retype_number(QAbstractSpinBox* field, const char* typed) {
  field->setFocus();
  field->selectAll();
  if (*typed == '\0') {
    QTest::keyClick(field, Qt::Key_Delete);
  } else {
    QTest::keyClicks(field, typed);
  }
}

}  // namespace terminal_test
