/*
 * Maps names to functions that make widgets, and builds a labelled frame for a name that has none.
 * Callers can ask Has first or test the result of Make for nullptr.
 */
#include "terminal/app/view_factories.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace terminal {

void ViewFactories::Register(const QString& name, Factory factory) {
  factories_[name] = std::move(factory);
}

// An entry holding an empty function counts as absent, here as in Make, where calling it would
// throw std::bad_function_call.
bool ViewFactories::Has(const QString& name) const {
  const auto found = factories_.find(name);
  return found != factories_.end() && found->second;
}

QWidget* ViewFactories::Make(const QString& name, int kind, QWidget* parent) const {
  const auto found = factories_.find(name);
  if (found == factories_.end() || !found->second) return nullptr;
  return found->second(kind, parent);
}

QWidget* MakeViewPlaceholder(const QString& name, const QString& caption, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("placeholder_") + name);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* layout = new QVBoxLayout(frame);
  auto* title = new QLabel(caption, frame);
  title->setObjectName(QStringLiteral("placeholderCaption"));
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setBold(true);
  // Scales the default size: 10 points become 13.
  font.setPointSizeF(font.pointSizeF() * 1.3);
  title->setFont(font);
  auto* note = new QLabel(QStringLiteral("（此功能尚未提供）"), frame);
  note->setAlignment(Qt::AlignCenter);
  // This stretch and the equal one below the labels keep them in the vertical middle.
  layout->addStretch(1);
  layout->addWidget(title);
  layout->addWidget(note);
  layout->addStretch(1);
  return frame;
}

}  // namespace terminal
