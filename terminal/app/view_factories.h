// ViewFactories: the table from a view's class name ("TFrmOrder") to the function that
// makes it. The main window embeds its views and opens its menu windows only through this
// table; a view whose unit is not built yet has no entry, so its page or panel shows a
// placeholder with the view's caption and its menu entry stays disabled. Each unit
// registers its views where the program's parts fill the table.
//
// GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace terminal {

class ViewFactories {
 public:
  // Makes the view of the given kind (0 order accounts, 1 sample accounts; views
  // without kinds ignore it) with the given parent. The kind is given at creation, so
  // the view has it before it is shown.
  using Factory = std::function<QWidget*(int kind, QWidget* parent)>;

  // A later registration of the same name replaces the earlier one.
  void Register(const QString& name, Factory factory);
  bool Has(const QString& name) const;
  // nullptr when the name has no entry.
  QWidget* Make(const QString& name, int kind, QWidget* parent) const;

 private:
  std::map<QString, Factory> factories_;
};

// The placeholder a page or panel shows for a view without an entry: a frame named
// "placeholder_<name>" that shows the caption and says the view is not available.
QWidget* MakeViewPlaceholder(const QString& name, const QString& caption, QWidget* parent);

}  // namespace terminal
