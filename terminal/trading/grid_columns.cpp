/*
 * Builds the column list of a trading grid from its own table of columns and the dataset's fields,
 * and reads back the text that such a column shows.
 */
#include "terminal/trading/grid_columns.h"

#include <string_view>

#include "terminal/data/data_module.h"

namespace terminal {

std::vector<ColumnSpec> grid_column_specs(TdmData& data, const Dataset& rows,
                                          std::span<const GridColumn> columns) {
  std::vector<ColumnSpec> specs;
  for (const GridColumn& c : columns) {
    ColumnSpec spec;
    spec.field = c.field;
    spec.caption = c.caption ? c.caption : rows.field(rows.field_index(c.field)).title();
    spec.hidden = c.hidden;
    if (c.lookup) {
      // The two kinds of lookup table name their key and result fields differently.
      const bool names = std::string_view(c.lookup) == "mdAccountName";
      spec.lookup = &data.ds(c.lookup);
      spec.key_field = names ? "accountid" : "name";
      spec.result_field = names ? "accountname" : "value";
    }
    specs.push_back(std::move(spec));
  }
  for (const FieldDef& f : rows.fields()) {
    bool listed = false;
    // A field listed twice keeps both columns and is not appended again.
    for (const GridColumn& c : columns) listed |= f.name == c.field;
    if (!listed) specs.push_back(column_of_field(f.name, f.title(), true));
  }
  return specs;
}

QString shown_text(const DatasetTableModel& model, int source_row, std::string_view field,
                   int nth) {
  for (int c = 0; c < model.columnCount(); ++c) {
    if (model.column_spec(c).field != field) continue;
    // Matches are counted down, so nth 1 skips the first column of the field and reads the second.
    if (nth-- > 0) continue;
    return model.index(source_row, c).data(Qt::DisplayRole).toString();
  }
  return QString();
}

}  // namespace terminal
