// ExportTable: what a grid export writes, taken from a grid beforehand so the file
// writers never see a widget. Rows are the rows the grid shows, in its order; columns
// are its visible columns in their order. Columns holding secrets are never put here.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace terminal {

struct ExportColumn {
  QString caption;
  // Cells of a numeric column carry their value, which spreadsheets store as a number
  // shown in number_format (the grid's display format, "#,#0.00"; empty: plain).
  bool numeric = false;
  std::string number_format;
};

struct ExportCell {
  QString text;                  // what the grid shows
  std::optional<double> number;  // a numeric column's value; nullopt when the cell is empty
};

struct ExportTable {
  QString title;  // the view's caption: the HTML page's title
  std::vector<ExportColumn> columns;
  std::vector<std::vector<ExportCell>> rows;  // each holds one cell per column
};

}  // namespace terminal
