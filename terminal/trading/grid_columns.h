// The column sets of the trading grids (orders, trades, positions, position details):
// the visible columns in order, each a field with an optional caption of the grid's own
// and an optional lookup table, followed by every other field of the dataset, hidden.
//
// GUI thread only (it reads the data module's lookup tables).
#pragma once

#include <span>
#include <vector>

#include "terminal/data/dataset_table_model.h"

class TdmData;

namespace terminal {

struct GridColumn {
  const char* field;
  const char* caption = nullptr;  // nullptr: the field's own
  // A lookup table of the data module: "mdAccountName" (accountid -> accountname), or a
  // fixed table (name -> value, "mdDirection"); nullptr for none.
  const char* lookup = nullptr;
  bool hidden = false;
};

// The columns of rows: columns in order, then the dataset's remaining fields hidden
// under their own captions.
std::vector<ColumnSpec> grid_column_specs(TdmData& data, const Dataset& rows,
                                          std::span<const GridColumn> columns);

// The text a model shows in a column of a row (the lookup's text for a lookup column).
QString shown_text(const DatasetTableModel& model, int source_row, std::string_view field,
                   int nth = 0);

}  // namespace terminal
