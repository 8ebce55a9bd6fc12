// How the columns of a DatasetTableModel export: a number field shown in its display
// format exports as a number (a lookup column or a field with its own display text shows
// text, so it exports its text), and a field holding a secret is never exported.
#pragma once

#include "terminal/export/grid_export_table.h"

namespace terminal {

class DatasetTableModel;

// The model must outlive the function.
ExportColumnInfoFn dataset_export_columns(DatasetTableModel& model);

}  // namespace terminal
