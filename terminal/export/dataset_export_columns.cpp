/*
 * Tells how a model column exports by following its spec to the dataset field; the returned
 * function holds a reference to the model and looks everything up anew on each call.
 */
#include "terminal/export/dataset_export_columns.h"

#include "terminal/data/dataset_table_model.h"

namespace terminal {

ExportColumnInfoFn dataset_export_columns(DatasetTableModel& model) {
  return [&model](int column) {
    ExportColumnInfo info;
    if (column < 0 || column >= model.columnCount()) return info;
    const ColumnSpec& spec = model.column_spec(column);
    const Dataset& dataset = model.dataset();
    const int field = dataset.field_index(spec.field);
    if (field < 0) return info;
    const FieldDef& def = dataset.field(field);
    // Set before the number test, so a secret field is reported whatever its type.
    info.secret = def.secret;
    const bool number = def.type == FieldType::kInt32 || def.type == FieldType::kInt64 ||
                        def.type == FieldType::kDouble || def.type == FieldType::kAutoInc;
    if (number && spec.lookup == nullptr && !dataset.has_get_text(field)) {
      info.numeric = true;
      info.number_format = def.format;
    }
    return info;
  };
}

}  // namespace terminal
