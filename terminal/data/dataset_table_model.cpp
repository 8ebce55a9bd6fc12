/*
 * Presents a Dataset to Qt views without copying its rows: cell reads go straight to the dataset,
 * and only the column list is kept here. set_columns resolves field names to indexes once, and
 * data, flags and setData then work through those indexes. Changes come back through the observer
 * calls, whose before and after halves must bracket the dataset's own change because rowCount
 * reads the live record count. Typed input goes through the dataset's edit and post, and
 * follow_cursor ties its cursor to a selection model.
 */
#include "terminal/data/dataset_table_model.h"

#include <QItemSelectionModel>

namespace terminal {

namespace {

// A value holding none of these four types, null included, becomes an invalid QVariant.
QVariant to_variant(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
  if (auto* i = std::get_if<int64_t>(&v)) return QVariant::fromValue<qlonglong>(*i);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return QVariant();
}

// Works by exclusion, so kTime and kAutoInc also count as numbers and are right-aligned.
bool is_number(FieldType t) {
  return t != FieldType::kText && t != FieldType::kWideText && t != FieldType::kBool;
}

}  // namespace

DatasetTableModel::DatasetTableModel(Dataset& dataset, const QString& name, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset) {
  setObjectName(name);
  set_columns({});
  // Registered last, so that notifications find the columns already built.
  dataset_.add_observer(this);
}

DatasetTableModel::~DatasetTableModel() { dataset_.remove_observer(this); }

QString DatasetTableModel::data_source_name(std::string_view dataset_name) {
  // Tested first, since the general rule below would give dsPreParam.
  if (dataset_name == "mdPreParam") return QStringLiteral("dsInstrumentPara");
  if (dataset_name.substr(0, 2) == "md") dataset_name.remove_prefix(2);
  return QStringLiteral("ds") +
         QString::fromUtf8(dataset_name.data(), static_cast<qsizetype>(dataset_name.size()));
}

void DatasetTableModel::set_columns(std::vector<ColumnSpec> columns) {
  beginResetModel();
  columns_.clear();
  // An empty list stands for all fields, hidden ones included; those keep their mark for the view
  // to read through column_hidden.
  if (columns.empty()) {
    for (const FieldDef& f : dataset_.fields()) {
      ColumnSpec spec;
      spec.field = f.name;
      spec.hidden = f.hidden;
      columns.push_back(std::move(spec));
    }
  }
  for (ColumnSpec& spec : columns) {
    Column c;
    c.field = dataset_.field_index(spec.field);
    if (c.field < 0) continue;  // a view asking for a field the dataset lacks shows nothing
    if (spec.caption.empty()) spec.caption = dataset_.field(c.field).title();
    c.spec = std::move(spec);
    columns_.push_back(std::move(c));
  }
  endResetModel();
}

// An unknown name gives a negative index, which matches no column because set_columns drops such
// fields. A field shown twice gives its first column.
int DatasetTableModel::column_of(std::string_view field) const {
  int f = dataset_.field_index(field);
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].field == f) return static_cast<int>(c);
  }
  return -1;
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : dataset_.record_count();
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return QVariant();
  const Column& c = columns_[static_cast<size_t>(index.column())];
  const FieldDef& def = dataset_.field(c.field);
  const Value& v = dataset_.value_at(index.row(), c.field);
  switch (role) {
    case Qt::DisplayRole: {
      // A boolean shows only its check box, unless the dataset supplies text for the field.
      if (def.type == FieldType::kBool && !dataset_.has_get_text(c.field)) return QVariant();
      if (c.spec.lookup) {
        Value shown = c.spec.lookup->lookup(c.spec.key_field, v, c.spec.result_field);
        if (!is_null(shown)) {
          int rf = c.spec.lookup->field_index(c.spec.result_field);
          return QString::fromStdString(c.spec.lookup->format_value(rf, shown));
        }
        // Without blank_without_match, an unmatched key falls through to the field's own text.
        if (c.spec.blank_without_match) return QString();
      }
      return QString::fromStdString(dataset_.display_text_at(index.row(), c.field));
    }
    case Qt::EditRole:
      return to_variant(v);
    case Qt::CheckStateRole:
      if (def.type != FieldType::kBool) return QVariant();
      return std::holds_alternative<bool>(v) && std::get<bool>(v) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      if (c.spec.lookup) {
        const int rf = c.spec.lookup->field_index(c.spec.result_field);
        // When unmatched cells show the field's own text, the column can mix that with looked-up
        // numbers, so it keeps the default alignment.
        if (rf >= 0 && is_number(c.spec.lookup->field(rf).type) && c.spec.blank_without_match)
          return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
      }
      if (is_number(def.type)) return QVariant::fromValue<int>(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant();
    default:
      return QVariant();
  }
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  // Row headings count from 1 and return before the column range check.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return QVariant();
  return QString::fromStdString(columns_[static_cast<size_t>(section)].spec.caption);
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (!index.isValid() || read_only_) return f;
  const FieldDef& def = dataset_.field(columns_[static_cast<size_t>(index.column())].field);
  if (def.type == FieldType::kAutoInc) return f;
  if (def.type == FieldType::kBool) return f | Qt::ItemIsUserCheckable;
  return f | Qt::ItemIsEditable;
}

bool DatasetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || read_only_ || (role != Qt::EditRole && role != Qt::CheckStateRole))
    return false;
  int field = columns_[static_cast<size_t>(index.column())].field;
  std::string text = role == Qt::CheckStateRole ? (value.toInt() == Qt::Checked ? "True" : "False")
                                                : value.toString().toStdString();
  // The cursor moves first because edit takes no row and so works on the current one. A failure
  // here returns false without input_refused, which is emitted only when set_text or post refuses.
  if (!dataset_.move_to(index.row()) || !dataset_.edit()) return false;
  std::string error;
  if (!dataset_.set_text(field, text, &error) || !dataset_.post(&error)) {
    dataset_.cancel();
    emit input_refused(QString::fromStdString(error));
    return false;
  }
  return true;
}

void DatasetTableModel::set_current_row(int row) {
  if (row != dataset_.row()) dataset_.move_to(row);
}

void DatasetTableModel::follow_cursor(QItemSelectionModel* selection) {
  connect(selection, &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) set_current_row(current.row());
          });
  auto show = [this, selection](int row) {
    if (row < 0) {
      // Clearing sends an invalid index to the handler above, which ignores it, so the dataset's
      // cursor is not moved.
      selection->clearCurrentIndex();
      return;
    }
    // Ends the round trip: a row picked in the view moves the cursor, and the resulting
    // notification finds that row already current. set_current_row makes the same test in the
    // other direction.
    if (selection->currentIndex().row() == row) return;
    int column = selection->currentIndex().isValid() ? selection->currentIndex().column() : 0;
    selection->setCurrentIndex(index(row, column),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  // With selection as the context object, Qt drops the connection when the selection model is
  // destroyed.
  connect(this, &DatasetTableModel::current_row_changed, selection, show);
  show(dataset_.row());
}

void DatasetTableModel::before_insert(int row) { beginInsertRows(QModelIndex(), row, row); }
void DatasetTableModel::after_insert() { endInsertRows(); }
void DatasetTableModel::before_remove(int row) { beginRemoveRows(QModelIndex(), row, row); }
void DatasetTableModel::after_remove() { endRemoveRows(); }

// For example, moving row 2 to 5 passes 6, while moving row 5 to 2 passes 2.
void DatasetTableModel::before_move(int from, int to) {
  // Qt names the destination as the row it goes before, counted with the moved row.
  beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
}

void DatasetTableModel::after_move() { endMoveRows(); }

void DatasetTableModel::row_changed(int row) {
  // With no columns there is no last cell to name in the signal.
  if (columns_.empty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DatasetTableModel::before_reset() { beginResetModel(); }
void DatasetTableModel::after_reset() { endResetModel(); }
void DatasetTableModel::cursor_moved(int row) { emit current_row_changed(row); }

}  // namespace terminal
