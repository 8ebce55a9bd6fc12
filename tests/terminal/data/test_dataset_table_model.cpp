// DatasetTableModel: notifications (checked by Qt's own model tester), one reset per
// batch, captions, hidden and lookup columns, typed input, and the cursor and a view's
// current row following each other.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include "terminal/data/dataset_table_model.h"

namespace terminal {
namespace {

// Drives an order dataset and the DatasetTableModel over it from both ends, and checks what a Qt
// view would see: signals, cell and header texts, refusals and the current row. The tests address
// columns by position, so the order returned here matters: 0 BrokerOrderSeq, 1 InsertTime, 2
// LimitPrice, 3 Direction, 4 key. The fixture sorts rows by InsertTime, latest first, so row
// numbers follow from the times given to add_order and not from the order of the calls.
std::vector<FieldDef> order_fields() {
  FieldDef seq("BrokerOrderSeq", FieldType::kInt32);
  seq.caption = "委托号";
  FieldDef time("InsertTime", FieldType::kText, 9);
  time.caption = "委托时间";
  FieldDef price("LimitPrice", FieldType::kDouble);
  price.caption = "价格";
  price.format = "#,#0.00";
  FieldDef direction("Direction", FieldType::kText, 1);
  FieldDef key("key", FieldType::kText, 40);
  key.hidden = true;
  return {seq, time, price, direction, key};
}

// Fills and posts one row; key stays unset. The ASSERTs return from this helper only, so after a
// failure the calling test runs on.
void add_order(Dataset& ds, int seq, const char* time, double price = 3500) {
  ASSERT_TRUE(ds.append());
  ds.set_value("BrokerOrderSeq", int64_t{seq});
  ds.set_value("InsertTime", time);
  ds.set_value("LimitPrice", price);
  ds.set_value("Direction", "0");
  ASSERT_TRUE(ds.post());
}

// Members are built in the order declared and destroyed in reverse, which matters because model
// refers to ds and tester watches model. The tester is already attached when the constructor body
// sets the index and the sort.
class OrderModel : public ::testing::Test {
 protected:
  OrderModel() : ds("mdOrder", order_fields()), model(ds, "dsOrder") {
    // The true makes the index unique, which is why a BrokerOrderSeq already held by another row
    // is refused when typed.
    ds.add_index("BrokerOrderSeq", {"BrokerOrderSeq"}, true);
    ds.set_sort({{"InsertTime", true}});
  }
  Dataset ds;
  DatasetTableModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(OrderModel, ABatchOfAThousandAppendsIsOneReset) {
  QSignalSpy about(&model, &QAbstractItemModel::modelAboutToBeReset);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  ds.disable_controls();
  for (int i = 0; i < 1000; ++i) add_order(ds, i, "09:00:00");
  ds.enable_controls();
  EXPECT_EQ(about.count(), 1);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(model.rowCount(), 1000);

  // Outside a batch each append is one inserted row, each edit one changed row.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The earlier spies keep their counts from the batch, so reset has to stay at 1 while inserted
  // goes from 0 to 1. The new spy starts at 0, and its final 1 means that the append itself
  // reports no dataChanged.
  add_order(ds, 5000, "10:00:00");
  ASSERT_TRUE(ds.locate("BrokerOrderSeq", int64_t{5000}));
  ds.edit();
  ds.set_value("LimitPrice", 3501.0);
  ds.post();
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 1);
}

TEST_F(OrderModel, ShowsCaptionsFormatsHiddenAndLookupColumns) {
  Dataset directions("mdDirection",
                     {{"name", FieldType::kText, 1}, {"value", FieldType::kText, 20}});
  for (auto [n, v] :
       std::vector<std::pair<const char*, const char*>>{{"0", "买"}, {"1", "    卖"}}) {
    directions.append();
    directions.set_value("name", n);
    directions.set_value("value", v);
    directions.post();
  }
  add_order(ds, 1, "09:00:00", 1234.5);
  EXPECT_EQ(model.objectName(), "dsOrder");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "委托号");
  EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Direction");  // no caption: the name
  EXPECT_TRUE(model.column_hidden(model.column_of("key")));
  EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1,234.50");
  EXPECT_EQ(model.data(model.index(0, 2), Qt::EditRole).toDouble(), 1234.5);
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), "0");

  ColumnSpec direction;
  direction.field = "Direction";
  direction.caption = "买卖";
  direction.lookup = &directions;
  direction.key_field = "name";
  direction.result_field = "value";
  ColumnSpec price;
  price.field = "LimitPrice";
  // Replaces the column list, so column 0 is now Direction and column 1 LimitPrice. The stored "0"
  // is looked up in name and shown as its value; price sets no caption and falls back to the
  // field's own.
  model.set_columns({direction, price});
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "买");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "买卖");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "价格");

  EXPECT_EQ(DatasetTableModel::data_source_name("mdAccountInfo"), "dsAccountInfo");
  EXPECT_EQ(DatasetTableModel::data_source_name("mdPreParam"), "dsInstrumentPara");
}

TEST_F(OrderModel, TypedInputGoesThroughTheDatasetAndARefusalIsReported) {
  add_order(ds, 1, "09:00:00");
  add_order(ds, 2, "09:00:01");
  QSignalSpy refused(&model, &DatasetTableModel::input_refused);
  // With the latest time first, order 2 is row 0 and order 1 is row 1, so this edit and the two
  // refused ones are typed into order 1.
  EXPECT_TRUE(model.setData(model.index(1, 2), "3600.5"));
  EXPECT_EQ(model.data(model.index(1, 2)).toString(), "3,600.50");
  EXPECT_FALSE(model.setData(model.index(1, 1), "09:00:00:000"));  // longer than 9
  EXPECT_FALSE(model.setData(model.index(1, 0), "2"));             // duplicate key
  ASSERT_EQ(refused.count(), 2);
  // A refused input must not leave the dataset in an open edit, and the old value has to show
  // again.
  EXPECT_EQ(ds.state(), Dataset::State::kBrowse);
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), "09:00:00");
  // An edit that moves the row in the order: the model moves it too (the tester checks).
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  // Order 1 passes 09:00:01 and goes from row 1 to row 0; the next edit takes it back to row 1.
  EXPECT_TRUE(model.setData(model.index(1, 1), "09:00:02"));
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "1");
  EXPECT_TRUE(model.setData(model.index(0, 1), "08:59:59"));  // and down again
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "1");
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved[1][1].toInt(), 0);  // start row
  EXPECT_EQ(moved[1][4].toInt(), 2);  // Qt's destination: before row 2, counted with it
}

TEST_F(OrderModel, CursorAndTheViewsCurrentRowFollowEachOther) {
  for (int i = 1; i <= 3; ++i) add_order(ds, i, ("09:00:0" + std::to_string(i)).c_str());
  QItemSelectionModel selection(&model);
  model.follow_cursor(&selection);
  EXPECT_EQ(selection.currentIndex().row(), ds.row());

  ds.last();
  EXPECT_EQ(selection.currentIndex().row(), 2);
  selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(ds.row(), 1);
  EXPECT_EQ(ds.as_int("BrokerOrderSeq"), 2);

  // A newer order sorts above the current one: the view keeps showing the same order.
  add_order(ds, 9, "09:00:09");
  // The rows are now 9, 3, 2, 1, so order 2 has gone from row 1 to row 2 and the view's current
  // row must have gone with it.
  ASSERT_TRUE(ds.locate("BrokerOrderSeq", int64_t{2}));
  EXPECT_EQ(selection.currentIndex().row(), ds.row());
  EXPECT_EQ(model.data(model.index(selection.currentIndex().row(), 0)).toString(), "2");

  ds.disable_controls();
  ds.first();
  ds.enable_controls();
  EXPECT_EQ(selection.currentIndex().row(), 0);
}

}  // namespace
}  // namespace terminal
