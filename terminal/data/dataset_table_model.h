// DatasetTableModel: a Dataset seen as a Qt table, one per data source (dsOrder over
// mdOrder). Columns are fields with a caption, a hidden mark and an optional lookup into
// another dataset; the dataset's notifications become the model's (a batch becomes one
// reset); the dataset's cursor and a view's current row follow each other.
//
// GUI thread only, like the dataset. The model observes the dataset for its whole life,
// so the dataset must outlive it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/data/dataset.h"

class QItemSelectionModel;

namespace terminal {

struct ColumnSpec {
  std::string field;
  std::string caption;  // empty: the field's caption (or its name)
  bool hidden = false;
  // A lookup column shows result_field of the row of lookup whose key_field equals this
  // field's value (the field's own value when nothing matches).
  const Dataset* lookup = nullptr;
  std::string key_field;
  std::string result_field;
  // The lookup shows nothing (not the field's own value) when no row or value matches.
  bool blank_without_match = false;
};

// A plain column: a field, its caption (empty: the field's) and whether it is hidden.
inline ColumnSpec column_of_field(std::string field, std::string caption = {},
                                  bool hidden = false) {
  ColumnSpec spec;
  spec.field = std::move(field);
  spec.caption = std::move(caption);
  spec.hidden = hidden;
  return spec;
}

class DatasetTableModel : public QAbstractTableModel, private DatasetObserver {
  Q_OBJECT

 public:
  // name is the data source's name, also the object's name ("dsOrder").
  DatasetTableModel(Dataset& dataset, const QString& name, QObject* parent = nullptr);
  ~DatasetTableModel() override;

  // The name the data source of a dataset has: "ds" and the dataset's name without "md"
  // ("dsOrder" for "mdOrder"), except mdPreParam's "dsInstrumentPara".
  static QString data_source_name(std::string_view dataset_name);

  Dataset& dataset() { return dataset_; }
  // Every field of the dataset in order, with its caption and hidden mark, unless given.
  void set_columns(std::vector<ColumnSpec> columns);
  const ColumnSpec& column_spec(int column) const {
    return columns_[static_cast<size_t>(column)].spec;
  }
  bool column_hidden(int column) const { return column_spec(column).hidden; }
  int column_of(std::string_view field) const;  // -1 when not shown
  void set_read_only(bool read_only) { read_only_ = read_only; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Typed input: moves the cursor to the row and posts the field's text through the
  // dataset's typed-input rules; a refusal emits input_refused and changes nothing.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  int current_row() const { return dataset_.row(); }
  // Keeps a view's current row and the dataset's cursor together, both ways.
  void follow_cursor(QItemSelectionModel* selection);

 public slots:
  void set_current_row(int row);

 signals:
  void current_row_changed(int row);
  void input_refused(const QString& message);

 private:
  struct Column {
    ColumnSpec spec;
    int field = -1;
  };
  void before_insert(int row) override;
  void after_insert() override;
  void before_remove(int row) override;
  void after_remove() override;
  void before_move(int from, int to) override;
  void after_move() override;
  void row_changed(int row) override;
  void before_reset() override;
  void after_reset() override;
  void cursor_moved(int row) override;

  Dataset& dataset_;
  std::vector<Column> columns_;
  bool read_only_ = false;
};

}  // namespace terminal
