// Dataset: locate, unique keys, the kept order under appends and edits (with every
// notification replayed on a mirror), bookmarks, master-detail, typed input and its
// handlers, hooks, batches and the change log.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/data/dataset.h"

namespace terminal {
namespace {

// The size counts characters, not bytes: "跟双向单" just fills a field of size 4, though it takes 12
// bytes in UTF-8.
FieldDef text(std::string name, int size) { return {std::move(name), FieldType::kText, size}; }
FieldDef whole(std::string name) { return {std::move(name), FieldType::kInt32}; }

// Replays a dataset's notifications on its own list of record ids; after every change it
// must equal the dataset's visible order, or a view would show the wrong rows.
class Mirror : public DatasetObserver {
 public:
  // after_reset() is called by hand to take the first snapshot, so a mirror can be attached to a
  // dataset that already has rows. That call lifts resets from -1 to 0, and from then on the count
  // holds real resets alone.
  explicit Mirror(Dataset& ds) : ds_(ds) {
    ds_.add_observer(this);
    after_reset();
  }
  // The dataset must outlive the mirror. The tests declare the mirror after its dataset, so it is
  // destroyed first and unregisters while the dataset still exists.
  ~Mirror() override { ds_.remove_observer(this); }
  // after_insert() gets no row number, so the position is kept here for it.
  void before_insert(int row) override { pending_ = row; }
  void after_insert() override {
    // The new record's id can be read from the dataset once the row is in place, which is why the
    // list grows here and not in before_insert().
    rows_.insert(rows_.begin() + pending_, ds_.bookmark_at(pending_));
    ++inserts;
  }
  void before_remove(int row) override { rows_.erase(rows_.begin() + row); }
  // The target is counted with the moving row already taken out. When the second of four rows goes
  // to the bottom, from is 1 and to is 3, which is the end of the three ids left after the erase.
  void before_move(int from, int to) override {
    pending_ = to;
    // The id is saved before the erase, since after_move() has to put the same record back.
    moved_ = rows_[static_cast<size_t>(from)];
    rows_.erase(rows_.begin() + from);
  }
  void after_move() override {
    rows_.insert(rows_.begin() + pending_, moved_);
    ++moves;
  }
  // An edit in place changes neither the ids nor their order, so counting is enough.
  void row_changed(int row) override { ++changes; }
  void before_reset() override { ++resets_begun; }
  void after_reset() override {
    rows_.clear();
    for (int r = 0; r < ds_.record_count(); ++r) rows_.push_back(ds_.bookmark_at(r));
    ++resets;
  }
  void cursor_moved(int row) override { cursor = row; }

  // The sizes are compared first, which keeps the index into rows_ in range in the loop below.
  bool in_step() const {
    if (static_cast<int>(rows_.size()) != ds_.record_count()) return false;
    for (int r = 0; r < ds_.record_count(); ++r) {
      if (rows_[static_cast<size_t>(r)] != ds_.bookmark_at(r)) return false;
    }
    return true;
  }
  // resets starts at -1 to cancel the snapshot taken in the constructor. resets_begun needs no
  // such offset, because the constructor does not call before_reset().
  int inserts = 0, moves = 0, changes = 0, resets = -1, resets_begun = 0, cursor = -1;

 private:
  Dataset& ds_;
  std::vector<Bookmark> rows_;
  int pending_ = 0;
  Bookmark moved_ = 0;
};

// Appends and posts one record, leaving it current. The ASSERT macros return from this function
// alone, so after a failure the calling test is marked failed but runs on. An empty list posts a
// row made of defaults.
void add(Dataset& ds, const std::vector<std::pair<std::string, Value>>& values) {
  ASSERT_TRUE(ds.append());
  for (const auto& [f, v] : values) ASSERT_TRUE(ds.set_value(f, v)) << f;
  std::string error;
  ASSERT_TRUE(ds.post(&error)) << error;
}

// Reads the display text in visible order, so a sort, a master filter or a get-text handler shows
// in the result.
std::vector<std::string> column(Dataset& ds, const std::string& f) {
  std::vector<std::string> out;
  int i = ds.field_index(f);
  for (int r = 0; r < ds.record_count(); ++r) out.push_back(ds.display_text_at(r, i));
  return out;
}

class InstrumentTable : public ::testing::Test {
 protected:
  // The rows stay in arrival order, as no sort is set, and the cursor ends on MA505, the last one
  // added. Volume 5 occurs twice, which gives the resort test a tie to break.
  InstrumentTable()
      : ds("mdMD", {text("InstrumentID", 31), text("ExchangeID", 9), whole("Volume")}) {
    ds.add_index("InstrumentID", {"InstrumentID"});
    for (auto [id, ex, vol] :
         std::vector<std::tuple<const char*, const char*, int>>{{"rb2505", "SHFE", 5},
                                                                {"RB2510", "SHFE", 7},
                                                                {"m2505", "DCE", 5},
                                                                {"MA505", "CZCE", 9}}) {
      // Whole numbers travel in a Value as int64_t, even for a kInt32 field.
      add(ds, {{"InstrumentID", id}, {"ExchangeID", ex}, {"Volume", int64_t{vol}}});
    }
  }
  Dataset ds;
};

TEST_F(InstrumentTable, LocateFindsTheFirstMatchingRowOrLeavesTheCursor) {
  // With several fields one row must match them all: "m" with "CZCE", prefix and any case, passes
  // over m2505 because its exchange is DCE and lands on MA505. With several candidates the first
  // row wins, so "rb" in any case gives rb2505, not RB2510.
  struct Case {
    std::vector<std::string> fields;
    std::vector<Value> values;
    // The first flag ignores case, the second accepts a prefix: {true, false} lets "M2505" find
    // m2505, and {false, true} lets "rb" find rb2505.
    Dataset::LocateOptions options;
    const char* expected;  // InstrumentID of the row found; nullptr: not found
  } cases[] = {
      {{"InstrumentID"}, {"m2505"}, {}, "m2505"},  // through the index
      {{"InstrumentID"}, {"M2505"}, {}, nullptr},
      {{"InstrumentID"}, {"M2505"}, {true, false}, "m2505"},
      {{"InstrumentID"}, {"rb"}, {}, nullptr},
      {{"InstrumentID"}, {"rb"}, {false, true}, "rb2505"},
      {{"InstrumentID"}, {"RB"}, {false, true}, "RB2510"},
      {{"InstrumentID"}, {"rb"}, {true, true}, "rb2505"},
      {{"instrumentid"}, {"ma"}, {true, true}, "MA505"},  // field names ignore case too
      {{"InstrumentID", "ExchangeID"}, {"m", "CZCE"}, {true, true}, "MA505"},
      {{"InstrumentID", "ExchangeID"}, {"m", "SHFE"}, {false, true}, nullptr},
      {{"Volume"}, {int64_t{9}}, {}, "MA505"},
      {{"Volume"}, {"7"}, {}, "RB2510"},  // a text for a number field is converted
      {{"Volume"}, {"seven"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts on MA505, so a failed search can be seen to leave the cursor there. Where
    // MA505 is itself the expected row the cursor proves nothing, and the returned bool decides.
    ds.last();
    bool found = ds.locate(c.fields, c.values, c.options);
    std::string where =
        c.fields[0] + "=" +
        (std::holds_alternative<std::string>(c.values[0]) ? std::get<std::string>(c.values[0])
                                                          : "number");
    EXPECT_EQ(found, c.expected != nullptr) << where;
    EXPECT_EQ(ds.as_string("InstrumentID"), c.expected ? c.expected : "MA505") << where;
  }
}

TEST(Dataset, UniqueIndexRefusesADuplicateKeyOnAppendAndEdit) {
  Dataset ds("mdAccountInfo", {text("accno", 50), text("str2", 60)});
  // The third argument makes the index unique. It is added before the rows, so the posts below are
  // checked against it.
  ds.add_index("accno", {"accno"}, true);
  add(ds, {{"accno", "1001"}});
  add(ds, {{"accno", "1002"}});

  ASSERT_TRUE(ds.append());
  ds.set_value("accno", "1001");
  std::string error;
  EXPECT_FALSE(ds.post(&error));
  EXPECT_NE(error.find("accno"), std::string::npos) << error;
  EXPECT_EQ(ds.state(), Dataset::State::kInsert);  // the typed row is not lost
  // Cancelling drops the row being inserted, so the count is back to the two posted ones.
  ds.cancel();
  EXPECT_EQ(ds.record_count(), 2);

  ASSERT_TRUE(ds.locate("accno", "1002"));
  ASSERT_TRUE(ds.edit());
  ds.set_value("accno", "1001");
  // A refused post leaves the row in edit, so the next lines can correct the key and post again
  // without a new edit().
  EXPECT_FALSE(ds.post());
  ds.set_value("accno", "1002");
  ds.set_value("str2", "张三");
  EXPECT_TRUE(ds.post());  // its own key is no duplicate
  // find() returns a bookmark, and 0 stands for no match.
  EXPECT_NE(ds.find("accno", {"1002"}), 0u);
  EXPECT_EQ(ds.find("accno", {"1003"}), 0u);
}

// Each step finds its row by seq and then appends, edits or deletes it, and the resulting order is
// compared with the expected one and with the mirror.
TEST(Dataset, SortIsKeptUnderAppendsEditsAndDeletesAndViewsSeeEveryStep) {
  Dataset ds("mdOrder", {whole("BrokerOrderSeq"), text("InsertTime", 9)});
  ds.add_index("seq", {"BrokerOrderSeq"}, true);
  ds.set_sort({{"InsertTime", true}});  // newest first; equal times in arrival order
  // Attached after set_sort(), so a reset counted later could come only from the steps themselves.
  Mirror mirror(ds);
  struct Step {
    int seq;
    const char* time;  // nullptr: delete the row of seq
    std::vector<int> expected;
  } steps[] = {
      {1, "09:00:01", {1}},
      {2, "09:00:03", {2, 1}},
      {3, "09:00:02", {2, 3, 1}},
      {4, "09:00:02", {2, 3, 4, 1}},  // equal time: after the earlier one
      {1, "09:00:05", {1, 2, 3, 4}},  // an edit moves to the top
      {2, "09:00:00", {1, 3, 4, 2}},  // and to the bottom
      {3, "09:00:02", {1, 3, 4, 2}},  // an edit without a new time stays
      {5, "09:00:02", {1, 3, 4, 5, 2}},
      {3, nullptr, {1, 4, 5, 2}},
      {4, "09:00:01", {1, 5, 4, 2}},
  };
  for (const Step& s : steps) {
    // A successful locate also makes the row current, which edit() and remove() below depend on.
    bool exists = ds.locate("BrokerOrderSeq", int64_t{s.seq});
    if (!s.time) {
      ASSERT_TRUE(ds.remove());
    } else {
      ASSERT_TRUE(exists ? ds.edit() : ds.append());
      ds.set_value("BrokerOrderSeq", int64_t{s.seq});
      ds.set_value("InsertTime", s.time);
      ASSERT_TRUE(ds.post());
      EXPECT_EQ(ds.as_int("BrokerOrderSeq"), s.seq) << "the cursor follows the posted row";
      // The cursor notice must carry the row's final position, after any move the post caused.
      EXPECT_EQ(mirror.cursor, ds.row());
    }
    std::vector<int> order;
    for (int r = 0; r < ds.record_count(); ++r) {
      order.push_back(static_cast<int>(std::get<int64_t>(ds.value_at(r, 0))));
    }
    EXPECT_EQ(order, s.expected) << "after seq " << s.seq;
    EXPECT_TRUE(mirror.in_step()) << "after seq " << s.seq;
  }
  // Changes under a sort reach a view as single inserts, moves and removes. A full reset would
  // also leave the mirror in step, so it has to be ruled out separately.
  EXPECT_EQ(mirror.resets, 0);
  EXPECT_GT(mirror.moves, 0);
}

// Thousands of rows, inserted, moved and deleted at random places: the order stays
// sorted, every record's row is found where it is, and a view sees every step.
TEST(Dataset, ManyRowsKeepTheirOrderAndRowsAcrossInsertsMovesAndDeletes) {
  Dataset ds("mdTrade", {whole("key"), whole("seq")});
  ds.add_index("seq", {"seq"}, true);
  ds.set_sort({{"key", true}});
  Mirror mirror(ds);
  // The fixed seed and the plain modulo make the sequence the same on each run and platform, so a
  // failure can be repeated.
  std::mt19937 random(11);
  auto pick = [&](unsigned n) { return static_cast<int64_t>(random() % n); };
  // Comparing neighbours is enough to prove the whole order, and >= allows equal keys. The
  // row_of() round trip checks that a record's row number is still right after rows before it came
  // or went. A failed ASSERT leaves the lambda, not the test.
  auto check = [&](const char* step) {
    ASSERT_TRUE(mirror.in_step()) << step;
    for (int r = 0; r < ds.record_count(); ++r) {
      ASSERT_EQ(ds.row_of(ds.bookmark_at(r)), r) << step;
      if (r > 0) {
        ASSERT_GE(std::get<int64_t>(ds.value_at(r - 1, 0)), std::get<int64_t>(ds.value_at(r, 0)))
            << step;
      }
    }
  };
  for (int seq = 0; seq < 5000; ++seq) {
    ds.append();
    // 5000 rows share 700 keys, so many sort positions are decided among equal keys.
    ds.set_value("key", pick(700));
    ds.set_value("seq", int64_t{seq});
    ASSERT_TRUE(ds.post());
  }
  check("after inserts");
  for (int i = 0; i < 1500; ++i) {
    // Nothing has been deleted yet, so seq 0 to 4999 all exist and the locate must succeed.
    ASSERT_TRUE(ds.locate("seq", pick(5000)));
    ds.edit();
    ds.set_value("key", pick(700));
    ASSERT_TRUE(ds.post());
  }
  check("after moves");
  for (int i = 0; i < 4000; ++i) {
    // The row is picked from the current count, which shrinks with each pass. The last pass still
    // has 1001 rows, so pick() never divides by zero.
    ASSERT_TRUE(ds.move_to(static_cast<int>(pick(static_cast<unsigned>(ds.record_count())))));
    ASSERT_TRUE(ds.remove());
  }
  check("after deletes");
  EXPECT_EQ(ds.record_count(), 1000);
  EXPECT_EQ(mirror.resets, 0);
}

TEST_F(InstrumentTable, BookmarksSurviveResortingAndDieWithTheirRow) {
  ASSERT_TRUE(ds.locate("InstrumentID", "m2505"));
  Bookmark m = ds.bookmark();
  ASSERT_TRUE(ds.locate("InstrumentID", "RB2510"));
  Bookmark rb = ds.bookmark();

  // Volume runs downward and InstrumentID breaks ties upward: 9 MA505, 7 RB2510, then the two
  // fives with m2505 before rb2505.
  ds.set_sort({{"Volume", true}, {"InstrumentID"}});
  EXPECT_EQ(column(ds, "InstrumentID"),
            (std::vector<std::string>{"MA505", "RB2510", "m2505", "rb2505"}));
  EXPECT_EQ(ds.as_string("InstrumentID"), "RB2510");  // the cursor kept its row
  ASSERT_TRUE(ds.goto_bookmark(m));
  EXPECT_EQ(ds.as_string("InstrumentID"), "m2505");
  EXPECT_EQ(ds.row(), 2);

  ASSERT_TRUE(ds.goto_bookmark(rb));
  ASSERT_TRUE(ds.remove());
  // A bookmark of a deleted row is refused, and the failed jump leaves the cursor alone.
  EXPECT_FALSE(ds.goto_bookmark(rb));
  EXPECT_EQ(ds.as_string("InstrumentID"), "m2505");  // the next row became current
  ds.empty();
  EXPECT_FALSE(ds.goto_bookmark(m));
  EXPECT_TRUE(ds.eof() && ds.bof());
  // With no rows the cursor is at both ends at once and its row number is -1.
  EXPECT_EQ(ds.row(), -1);
}

TEST(Dataset, DetailShowsTheMastersRowsAndFollowsItsCursorAndKey) {
  Dataset accounts("mdAccountInfo", {text("accno", 50)});
  Dataset links("mdGD",
                {{"ID", FieldType::kAutoInc}, text("accountID", 20), text("follow_accountid", 20)});
  for (const char* a : {"A", "B", "C"}) add(accounts, {{"accno", a}});
  for (auto [a, f] : std::vector<std::pair<const char*, const char*>>{
           {"A", "s1"}, {"B", "s2"}, {"A", "s3"}, {"C", "s4"}}) {
    add(links, {{"accountID", a}, {"follow_accountid", f}});
  }
  // add() left the cursor on account C. It goes back to A before the link is made, so the detail
  // starts with the rows of A.
  accounts.first();
  links.set_master(&accounts, {"accno"}, {"accountID"});
  Mirror mirror(links);
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s1", "s3"}));

  accounts.next();
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s2"}));
  EXPECT_TRUE(mirror.in_step());

  ASSERT_TRUE(links.append());  // a new link belongs to the master's row
  EXPECT_EQ(links.as_string("accountID"), "B");
  links.set_value("follow_accountid", "s5");
  ASSERT_TRUE(links.post());
  // Numbers are given across the whole table, not per master: four links exist, so this one gets 5
  // although the view shows it as the second row.
  EXPECT_EQ(links.as_int("ID"), 5);
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s2", "s5"}));

  // Detached, the detail shows its whole content of five rows. Attaching again filters on the
  // master's current row B, which has s2 and s5.
  links.detach_master();
  EXPECT_EQ(links.record_count(), 5);
  links.attach_master();
  EXPECT_EQ(links.record_count(), 2);

  // A detail row given another master key leaves the view.
  ASSERT_TRUE(links.locate("follow_accountid", "s5"));
  links.edit();
  links.set_value("accountID", "C");
  // The filter is applied again on post: s5 now belongs to C while the master stands on B, so the
  // row leaves the view but stays in the table.
  ASSERT_TRUE(links.post());
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s2"}));
  EXPECT_TRUE(mirror.in_step());

  // The master's key renamed: the detail filters on the new key.
  accounts.edit();
  accounts.set_value("accno", "C");
  ASSERT_TRUE(accounts.post());  // no unique index here
  // s4 belonged to C from the start and s5 was moved there above. The links keep their own keys
  // when the master is renamed, so s2 still says B and is no longer shown.
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s4", "s5"}));

  // While the master's controls are off the detail stays; it follows when they return.
  accounts.disable_controls();
  accounts.first();
  EXPECT_EQ(links.record_count(), 2);
  accounts.enable_controls();
  EXPECT_EQ(column(links, "follow_accountid"), (std::vector<std::string>{"s1", "s3"}));
  EXPECT_TRUE(mirror.in_step());

  accounts.empty();
  EXPECT_EQ(links.record_count(), 0);  // no master row, no detail rows
}

TEST(Dataset, SetTextHandlerRunsOnlyForTypedInputAndGetTextOnlyForDisplay) {
  Dataset ds("mdFutServers", {text("name", 100), text("BrokerID", 30)});
  int typed = 0;
  // The handler takes the place of the normal storing of typed text, and its result becomes that
  // of set_text(). It stores through set_value(), which does not call the handler, so there is no
  // recursion.
  ds.set_set_text("BrokerID", [&](Dataset& d, int f, std::string_view text, std::string*) {
    ++typed;
    return d.set_value(f, "enc:" + std::string(text));
  });
  // Strips the "enc:" prefix for display. A value without it, or one that is not text, shows as
  // "?".
  ds.set_get_text("BrokerID", [](const Dataset&, const Value& v, int) {
    const auto* s = std::get_if<std::string>(&v);
    return s && s->rfind("enc:", 0) == 0 ? s->substr(4) : std::string("?");
  });
  ASSERT_TRUE(ds.append());
  ds.set_value("BrokerID", "9999");  // code: stored as given
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(ds.as_string("BrokerID"), "9999");
  ASSERT_TRUE(ds.set_text(ds.field_index("BrokerID"), "8888"));
  EXPECT_EQ(typed, 1);
  ASSERT_TRUE(ds.post());
  // as_string() returns the stored value, while the display functions below go through the
  // get-text handler.
  EXPECT_EQ(ds.as_string("BrokerID"), "enc:8888");
  EXPECT_EQ(ds.display_text(ds.field_index("BrokerID")), "8888");
  EXPECT_EQ(ds.display_text_at(0, ds.field_index("BrokerID")), "8888");
}

TEST(Dataset, TypedInputIsCheckedAgainstTheFieldAndCodeTextIsCutOnACharacter) {
  FieldDef cancel_time = whole("O_canceltime");
  cancel_time.min_value = 3;
  cancel_time.max_value = 9999999;
  FieldDef when{"time", FieldType::kTime};
  Dataset ds("mdGD", {text("str0", 4),
                      cancel_time,
                      {"volrate", FieldType::kDouble},
                      {"gd", FieldType::kBool},
                      when,
                      {"ID", FieldType::kAutoInc},
                      {"t1", FieldType::kInt64}});
  // The cases share this one row in insert state, so their order matters: a refused input must
  // leave the value accepted before it. O_canceltime keeps "12" through four refusals until the
  // empty text clears it.
  ASSERT_TRUE(ds.append());
  // ID was numbered by append(), so it shows "1" and refuses typed input. The t1 value is 2^53 +
  // 1, which a double cannot hold, so it comes back intact only if it is parsed as an integer.
  struct Case {
    const char* field;
    const char* typed;
    bool accepted;
    const char* shown;  // display text afterwards
  } cases[] = {
      {"str0", "跟双向", true, "跟双向"},
      {"str0", "跟双向单", true, "跟双向单"},
      {"str0", "跟双向单x", false, "跟双向单"},
      {"O_canceltime", "5", true, "5"},
      {"O_canceltime", " 12 ", true, "12"},
      {"O_canceltime", "2", false, "12"},
      {"O_canceltime", "10000000", false, "12"},
      {"O_canceltime", "1.5", false, "12"},
      {"O_canceltime", "abc", false, "12"},
      {"O_canceltime", "", true, ""},
      {"volrate", "1.25", true, "1.25"},
      {"volrate", "1,25", false, "1.25"},
      {"gd", "True", true, "True"},
      {"gd", "maybe", false, "True"},
      {"time", "09:30:05", true, "09:30:05"},
      {"time", "25:00:00", false, "09:30:05"},
      {"ID", "7", false, "1"},
      {"t1", "9007199254740993", true, "9007199254740993"},
  };
  for (const Case& c : cases) {
    int f = ds.field_index(c.field);
    std::string error;
    EXPECT_EQ(ds.set_text(f, c.typed, &error), c.accepted) << c.field << " " << c.typed;
    // An error text must come with each refusal and with no accepted input.
    EXPECT_EQ(error.empty(), c.accepted) << c.field << " " << c.typed;
    EXPECT_EQ(ds.display_text(f), c.shown) << c.field << " " << c.typed;
  }
  // Code's texts are cut to the size on a character boundary, never refused.
  EXPECT_TRUE(ds.set_value("str0", "跟双向单边"));
  // set_value() cuts five characters to four, where set_text() above refused the fifth.
  EXPECT_EQ(ds.as_string("str0"), "跟双向单");
  EXPECT_FALSE(ds.set_value("O_canceltime", int64_t{1} << 40));    // not an int32
  EXPECT_FALSE(Dataset("x", {text("a", 1)}).set_value("a", "b"));  // not editing
}

TEST(Dataset, HooksRunAroundNewPostAndDelete) {
  Dataset ds("mdAccountInfo", {text("accno", 50), whole("int0"), {"selected", FieldType::kBool}});
  std::vector<std::string> calls;
  // Runs inside append(), when the row can already be written, so values set afterwards override
  // these defaults.
  ds.on_new_record = [&](Dataset& d) {
    calls.push_back("new");
    d.set_value("int0", int64_t{1});
    d.set_value("selected", true);
  };
  ds.after_post = [&](Dataset& d) { calls.push_back("post " + d.as_string("accno")); };
  // Runs while the row is still current, so its fields can be read: the log gets "delete 1001".
  ds.before_delete = [&](Dataset& d) { calls.push_back("delete " + d.as_string("accno")); };
  add(ds, {{"accno", "1001"}});
  EXPECT_EQ(ds.as_int("int0"), 1);
  EXPECT_TRUE(ds.as_bool("selected"));
  ds.remove();
  EXPECT_EQ(calls, (std::vector<std::string>{"new", "post 1001", "delete 1001"}));
  ds.set_tag(1);
  EXPECT_EQ(ds.tag(), 1);
}

TEST(Dataset, NestedDisableControlsSendsOneResetAndOneCursorNotice) {
  Dataset ds("mdPosition", {text("key", 40), whole("Position")});
  Mirror mirror(ds);
  add(ds, {{"key", "a"}});
  // The row added above was reported as an insert. Clearing the count lets the later check show
  // that the batch reported none.
  mirror.inserts = 0;
  ds.disable_controls();
  ds.disable_controls();
  for (int i = 0; i < 10; ++i) add(ds, {{"key", std::string("k").append(std::to_string(i))}});
  ds.enable_controls();
  // Two disables need two enables: the inner one sends nothing, and the remove() that follows
  // still belongs to the batch.
  EXPECT_EQ(mirror.resets, 0);
  ds.remove();
  ds.enable_controls();
  EXPECT_EQ(mirror.resets_begun, 1);
  EXPECT_EQ(mirror.resets, 1);
  EXPECT_EQ(mirror.inserts, 0);
  EXPECT_TRUE(mirror.in_step());
  EXPECT_EQ(mirror.cursor, ds.row());

  ds.disable_controls();  // a batch without changes sends nothing
  // Moving the cursor changes no rows, so the outer enable sends the new position, 0, without a
  // reset.
  ds.first();
  ds.enable_controls();
  EXPECT_EQ(mirror.resets, 1);
  EXPECT_EQ(mirror.cursor, 0);
}

TEST(Dataset, ChangeLogKeepsOneEntryPerChangedRow) {
  using Change = Dataset::Change;
  struct Op {
    // 'a' append, 'e' edit key, 'v' edit value only, 'd' delete; 'A' and 'V' append and
    // edit a value posted unlogged
    char kind;
    const char* key;
    const char* to;
  };
  struct Expected {
    Change change;
    const char* key;
    const char* original;  // of a modification; nullptr otherwise
  };
  // Changes to one row fold into one entry measured against its state before the first of them.
  // Renaming a to z to y gives "y" with original "a", an insert followed by its delete leaves
  // nothing, and a renamed row that is deleted is listed under its old key "a".
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<Expected> delta;
  } cases[] = {
      {"insert", {{'a', "c", nullptr}}, {{Change::kInserted, "c", nullptr}}},
      {"modify", {{'v', "a", "x"}}, {{Change::kModified, "a", "a"}}},
      {"rename", {{'e', "a", "z"}}, {{Change::kModified, "z", "a"}}},
      {"rename twice", {{'e', "a", "z"}, {'e', "z", "y"}}, {{Change::kModified, "y", "a"}}},
      {"delete", {{'d', "b", nullptr}}, {{Change::kDeleted, "b", nullptr}}},
      {"insert and delete", {{'a', "c", nullptr}, {'d', "c", nullptr}}, {}},
      {"insert and modify",
       {{'a', "c", nullptr}, {'e', "c", "d"}},
       {{Change::kInserted, "d", nullptr}}},
      {"modify and delete",
       {{'e', "a", "z"}, {'d', "z", nullptr}},
       {{Change::kDeleted, "a", nullptr}}},
      {"edit without change", {{'v', "a", ""}}, {}},
      {"order of first change",
       {{'d', "b", nullptr}, {'a', "c", nullptr}, {'v', "a", "x"}},
       {{Change::kDeleted, "b", nullptr},
        {Change::kInserted, "c", nullptr},
        {Change::kModified, "a", "a"}}},
      {"unlogged insert", {{'A', "c", nullptr}}, {}},
      {"unlogged insert, then modify",
       {{'A', "c", nullptr}, {'v', "c", "x"}},
       {{Change::kModified, "c", "c"}}},
      {"unlogged edit", {{'V', "a", "x"}}, {}},
      {"modify, then unlogged edit",
       {{'v', "a", "x"}, {'V', "a", "y"}},
       {{Change::kModified, "a", "a"}}},
  };
  for (const Case& c : cases) {
    Dataset ds("mdFutServers", {text("name", 100), text("add1", 100)});
    add(ds, {{"name", "a"}, {"add1", ""}});
    add(ds, {{"name", "b"}, {"add1", ""}});
    // Switched on after the two starting rows, so these count as existing content and not as
    // inserts.
    ds.set_change_log(true);
    for (const Op& op : c.ops) {
      if (op.kind == 'a') {
        add(ds, {{"name", op.key}});
        continue;
      }
      if (op.kind == 'A') {
        ds.append();
        ds.set_value("name", op.key);
        // An unlogged post becomes part of the starting state: a later edit of this row is logged
        // as a modification, not as an insert.
        ASSERT_TRUE(ds.post_unlogged());
        continue;
      }
      // Rows are found by their present name, so a step after a rename has to use the new key.
      ASSERT_TRUE(ds.locate("name", op.key)) << c.name;
      if (op.kind == 'd') {
        ds.remove();
        continue;
      }
      ds.edit();
      // Writing "" over the "" already in add1 changes nothing, so that case expects no entry
      // despite the post.
      ds.set_value(op.kind == 'e' ? "name" : "add1", op.to);
      ASSERT_TRUE(op.kind == 'V' ? ds.post_unlogged() : ds.post());
    }
    std::vector<Dataset::DeltaEntry> delta = ds.delta();
    EXPECT_EQ(ds.change_count(), static_cast<int>(c.delta.size())) << c.name;
    // Must be fatal, because the loop below indexes both lists by the same i.
    ASSERT_EQ(delta.size(), c.delta.size()) << c.name;
    for (size_t i = 0; i < delta.size(); ++i) {
      EXPECT_EQ(delta[i].change, c.delta[i].change) << c.name << " " << i;
      EXPECT_EQ(std::get<std::string>(delta[i].values[0]), c.delta[i].key) << c.name << " " << i;
      if (c.delta[i].original) {
        EXPECT_EQ(std::get<std::string>(delta[i].original[0]), c.delta[i].original) << c.name;
      }
    }
    // Accepts the changes as the new starting state: the log is emptied.
    ds.merge_change_log();
    EXPECT_EQ(ds.change_count(), 0);
    EXPECT_TRUE(ds.delta().empty());
  }
}

TEST(Dataset, LoadedRecordsReplaceTheContentAndKeepTheirNumbers) {
  Dataset ds("mdGD", {{"ID", FieldType::kAutoInc}, text("accountID", 3)});
  ds.add_index("ID", {"ID"}, true);
  add(ds, {{"accountID", "old"}});
  std::string error;
  // Both records carry ID 4, which the unique index forbids. The load is refused as a whole, so
  // the row "old" is still there.
  EXPECT_FALSE(ds.load_records({{int64_t{4}, "a"}, {int64_t{4}, "b"}}, &error));
  EXPECT_EQ(ds.record_count(), 1) << "a refused load changes nothing";
  ASSERT_TRUE(ds.load_records({{int64_t{4}, "abcdef"}, {int64_t{9}, "b"}}));
  // Loaded text is cut to the field size like text set by code: "abcdef" becomes "abc" in a field
  // of size 3.
  EXPECT_EQ(column(ds, "accountID"), (std::vector<std::string>{"abc", "b"}));
  EXPECT_EQ(ds.row(), 0);
  add(ds, {});
  // Numbering goes on from the highest loaded ID: after 4 and 9 the next is 10.
  EXPECT_EQ(ds.as_int("ID"), 10);
}

}  // namespace
}  // namespace terminal
