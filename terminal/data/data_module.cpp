/*
 * Owns the terminal's in-memory tables and moves data between them, the files on disk, the account
 * service and the market-data feed. The constructor builds the tables, binds their handlers and
 * then loads the stored files, and that order matters because the loading steps rely on both the
 * handlers and the log table. Instruments stay subscribed through two shared records: the board's
 * list and a count of holders for each instrument. Saving brings the board table in line with its
 * list first, and it leaves alone files that could not be read or whose tables were emptied for
 * this run.
 */
#include "terminal/data/data_module.h"

#include <QCoreApplication>
#include <QTime>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/field_catalogue.h"
#include "terminal/data/interface_types.h"
#include "terminal/data/text_cipher.h"

using terminal::Dataset;
using terminal::DatasetTableModel;
using terminal::FieldDef;
using terminal::FieldType;
using terminal::Value;

namespace {

// Bytes of a fixed record field up to its terminator.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  // A field that fills all N bytes has no terminator, so the scan stops at N instead of running
  // into the next member of the record.
  return std::string(field, strnlen(field, N));
}

// Both columns are kept as text here; CreateDatasets turns the name into a number for tables
// marked int_names.
struct LookupRow {
  const char* name;
  const char* value;
};

// int_names decides the type of the "name" column: a 32-bit integer when true, otherwise a short
// text, which codes such as "a" or "x" need.
struct LookupTable {
  const char* dataset;
  bool int_names;
  std::vector<LookupRow> rows;
};

// The fixed lookup tables; the leading blanks belong to the texts.
const std::vector<LookupTable>& lookup_tables() {
  // Built on the first call and deliberately left allocated, so the reference handed out stays
  // valid until the process ends.
  static const auto* tables = new std::vector<LookupTable>{
      {"mdDirection", false, {{"0", "买"}, {"1", "    卖"}}},
      {"mdPosDirection", false, {{"1", "净"}, {"2", "买"}, {"3", "    卖"}}},
      {"mdOffSet",
       false,
       {{"0", "开"},
        {"1", "    平"},
        {"2", "强平"},
        {"3", "平今"},
        {"4", "平昨"},
        {"5", "强减"},
        {"6", "本地强平"}}},
      {"mdHedge", false, {{"1", "投机"}, {"3", "套保"}}},
      {"mdOrderStatus",
       false,
       {{"0", "全部成交"},
        {"1", "部分成交"},
        {"2", "部成部撤"},
        {"3", "已申报"},
        {"4", "正在申报"},
        {"5", "全部撤单"},
        {"a", "已提交"},
        {"b", "待报"},
        {"c", "已触发"},
        {"x", "错单"}}},
      {"mdPosDate", false, {{"1", "今仓"}, {"2", "昨仓"}}},
      {"mdGDDirectionType", false, {{"0", "正向"}, {"1", "反向"}}},
      {"mdGDType", false, {{"0", "委托"}, {"1", "成交"}, {"2", "成交明细"}}},
      {"mdInterfaceType2",
       true,
       {{"0", "CTP"},
        {"10", "恒生期货周边"},
        {"20", "金仕达B2C"},
        {"30", "金仕达"},
        {"40", "易盛"},
        {"50", "融航子系统"},
        {"60", "金牛子系统"},
        {"70", "澎博子系统"}}},
      {"mdLoginStatus",
       true,
       {{"0", "未登录"}, {"1", "正在登录"}, {"2", "登录失败"}, {"3", "登录成功"}}},
      {"mdRunStatus", true, {{"0", "停止"}, {"1", "运行中"}}},
  };
  return *tables;
}

// The copy-trading engine's settings before any are loaded or edited.
const LookupRow kStgFutParaStart[] = {
    {"HedgeInstrument", ""},    {"HedgeThresholdMax", "1"},
    {"HedgeThresholdMin", "1"}, {"Order_Error_Pause_Seconds", "5"},
    {"SendOrders", "1"},        {"OrderCountLimit", "500"},
};

// Logs sort newest first by arrival: a hidden running number, since their "hh:mm:ss"
// times sort the night session below the evening after midnight.
constexpr const char* kArrivalField = "seq";
// The names accepted here get the hidden arrival column in CreateDatasets, which later sorts the
// same three by it. The two lists must agree, or a log would be sorted by a column it does not
// have.
bool is_log_dataset(std::string_view name) {
  return name == "mdApplog" || name == "mdGDLog" || name == "mdStrategyLog";
}

// Broker passwords and auth codes: the longest text each broker field takes, in GBK bytes.
constexpr size_t kPasswordBytes = 40;
constexpr size_t kAuthBytes = 100;
constexpr size_t kServerAuthCodeBytes = 50;

// Splits the field list at each semicolon and uses the unsplit text as the index name, so
// "BrokerOrderSeq;InvestorID" becomes an index of that name over two fields. A list without a
// semicolon gives a single field. The last part ends at the end of the text, which puts start one
// past it and ends the loop.
void add_index(Dataset& ds, const std::string& fields, bool unique = false) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    list.push_back(fields.substr(start, end - start));
    start = end + 1;
  }
  ds.add_index(fields, list, unique);
}

// Linear search by exact, case-sensitive comparison; an empty list gives false.
bool in_list(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

}  // namespace

// Writes into the current row, which the caller must already have put into append or edit, and
// leaves the post to the caller. Texts are converted from the feed's GBK to UTF-8, so code that
// looks a row up by InstrumentID has to convert its key the same way.
void WriteQuoteFields(Dataset& board, const CThostFtdcDepthMarketDataField& q) {
  auto text = [&](const char* field, std::string bytes) {
    board.set_value(field, Value(gbk_to_utf8(bytes)));
  };
  auto num = [&](const char* field, double v) { board.set_value(field, Value(v)); };
  auto whole = [&](const char* field, int v) { board.set_value(field, Value(int64_t{v})); };
  text("TradingDay", field_text(q.TradingDay));
  text("InstrumentID", field_text(q.InstrumentID));
  text("ExchangeID", field_text(q.ExchangeID));
  num("LastPrice", q.LastPrice);
  num("PreSettlementPrice", q.PreSettlementPrice);
  num("PreClosePrice", q.PreClosePrice);
  num("PreOpenInterest", q.PreOpenInterest);
  num("OpenPrice", q.OpenPrice);
  num("HighestPrice", q.HighestPrice);
  num("LowestPrice", q.LowestPrice);
  whole("Volume", q.Volume);
  num("Turnover", q.Turnover);
  num("OpenInterest", q.OpenInterest);
  num("ClosePrice", q.ClosePrice);
  num("SettlementPrice", q.SettlementPrice);
  num("UpperLimitPrice", q.UpperLimitPrice);
  num("LowerLimitPrice", q.LowerLimitPrice);
  text("UpdateTime", field_text(q.UpdateTime));
  num("BidPrice1", q.BidPrice1);
  num("BidVolume1", q.BidVolume1);
  num("AskPrice1", q.AskPrice1);
  num("AskVolume1", q.AskVolume1);
  num("BidPrice2", q.BidPrice2);
  whole("BidVolume2", q.BidVolume2);
  num("AskPrice2", q.AskPrice2);
  whole("AskVolume2", q.AskVolume2);
  num("BidPrice3", q.BidPrice3);
  whole("BidVolume3", q.BidVolume3);
  num("AskPrice3", q.AskPrice3);
  whole("AskVolume3", q.AskVolume3);
  num("BidPrice4", q.BidPrice4);
  whole("BidVolume4", q.BidVolume4);
  num("AskPrice4", q.AskPrice4);
  whole("AskVolume4", q.AskVolume4);
  num("BidPrice5", q.BidPrice5);
  whole("BidVolume5", q.BidVolume5);
  num("AskPrice5", q.AskPrice5);
  whole("AskVolume5", q.AskVolume5);
  num("AveragePrice", q.AveragePrice);
  text("ExchangeInstID", field_text(q.ExchangeInstID));
  num("CurrDelta", q.CurrDelta);
  num("PreDelta", q.PreDelta);
  whole("UpdateMillisec", q.UpdateMillisec);
}

// program_dir must end with a path separator, since file names and "dat/" are appended to it
// directly. A failure to create the folder or load a table is logged and does not stop
// construction.
TdmData::TdmData(std::string program_dir, const LibraryLink& link, TIniOptions& options,
                 terminal::SecretSealer* sealer)
    : program_dir_(std::move(program_dir)),
      link_(link),
      options_(options),
      request_id_(link),
      requests_(std::make_unique<FutInterface>(*this, link, options)) {
  // A sealer passed in stays the caller's and must outlive this object; with null, one is made
  // here, owned by this object and tied to the key file in the program folder.
  if (!sealer) {
    own_sealer_ = std::make_unique<terminal::SecretSealer>(program_dir_ + "corvane.key");
    sealer = own_sealer_.get();
  }
  sealer_ = sealer;

  // 1. The response bridge exists (start-up made it; a second call registers nothing).
  TFutRspManager::Create(link_);
  // 2. State, the data folder; the login blocks start zeroed.
  DataDir = program_dir_ + "dat/";
  // Tables come first because everything after this looks them up by name, and ds() ends the
  // program on an unknown one. Handlers come before loading so that ResetAccountRows can rely on
  // the after-post step to mirror names.
  CreateDatasets();
  BindHandlers();
  // Set after the tables exist, since AppLog adds a row to mdApplog.
  sealer_->set_reporter([this](const std::string& text) { AppLog(kLogLevelError, text); });
  std::error_code ec;
  std::filesystem::create_directories(DataDir, ec);
  if (ec) AppLog(kLogLevelError, "无法创建数据目录" + DataDir + ": " + ec.message());

  // 3. Server entries (filled by the service), adapters and both account lists.
  LoadDataSetFile(ds("mdInterfaceType"), data_files::kInterfaceType);
  LoadDataSetFile(ds("mdAccountInfo"), data_files::kAccountInfo);
  LoadDataSetFile(ds("mdAccountInfo2"), data_files::kAccountInfo2);
  // 4. Names mirrored, login states reset.
  ResetAccountRows(ds("mdAccountInfo"));
  // Both lists mirror their names into one table, so an account number present in both ends up
  // with the name from this second list.
  ResetAccountRows(ds("mdAccountInfo2"));
  // 5. Copy-trading links: stopped, migrated, attached to their order accounts again.
  LoadDataSetFile(ds("mdGD"), data_files::kGD);
  // Runs while the links are freshly loaded, so a stored "running" flag cannot restart copy
  // trading by itself.
  MigrateLinks();
  // 6. The other stored tables (the server list lives in the program folder itself).
  LoadDataSetFile(ds("mdMD"), data_files::kMD);
  LoadDataSetFile(ds("mdPreParam"), data_files::kPreParam);
  LoadDataSetFile(ds("mdParamInstrument"), data_files::kParamInstrument);
  LoadTable(ds("mdServer"), program_dir_ + data_files::kServer);
  // Comes after the last table with sealed fields, mdServer, has been loaded; an earlier count
  // would miss its values.
  CheckKeyOfSealedValues();
  // 9. No speed measured yet.
  for (const char* name : {"mdServer", "mdFutServers"}) {
    Dataset& d = ds(name);
    // mdFutServers has a second pair of speed columns that mdServer is not given here, so those
    // are written for it alone.
    const bool two = std::string_view(name) == "mdFutServers";
    d.disable_controls();
    for (int r = 0; r < d.record_count(); ++r) {
      d.move_to(r);
      d.edit();
      d.set_value("speed", Value(std::string()));
      d.set_value("speedvalue", Value(int64_t{0}));
      if (two) {
        d.set_value("speed2", Value(std::string()));
        d.set_value("speedvalue2", Value(int64_t{0}));
      }
      d.post();
    }
    d.first();
    d.enable_controls();
  }
  // 10. The board's instruments.
  Dataset& md = ds("mdMD");
  // The stored rows are the saved form of the board list. From here on the list is what counts,
  // and BringBoardInLine rebuilds the rows from it before a save. Rows with an empty or non-text
  // id are left out.
  for (const auto& rec : md.all_records()) {
    const Value& v = rec[static_cast<size_t>(md.field_index("InstrumentID"))];
    if (const auto* s = std::get_if<std::string>(&v); s && !s->empty())
      BoardInstruments.push_back(*s);
  }
}

// Saves unless saving was stopped, then drops the models before the datasets, because each model
// was built on a reference to its dataset.
TdmData::~TdmData() {
  if (!saving_stopped_) SaveAll();
  sources_.clear();
  datasets_.clear();
}

// The name and the reference are taken before the pointer is moved away. The reference stays good
// afterwards because the dataset itself does not move, just its owner.
Dataset& TdmData::add(std::unique_ptr<Dataset> dataset) {
  Dataset& ref = *dataset;
  std::string name = dataset->name();
  datasets_[name] = std::move(dataset);
  return ref;
}

// Creates the catalogue's tables and the fixed lookups, then adds indexes, sort orders and the
// master link, and builds the models last. Every index or sort below names a table that must have
// been created by then, or ds() ends the program.
void TdmData::CreateDatasets() {
  for (const std::string& name : terminal::catalogue_datasets()) {
    std::vector<FieldDef> fields = *terminal::catalogue_fields(name);
    if (is_log_dataset(name)) {
      // The running number is filled in on its own, so AddLogRow does not set it.
      FieldDef seq(kArrivalField, FieldType::kAutoInc);
      seq.hidden = true;
      fields.push_back(seq);
    }
    add(std::make_unique<Dataset>(name, std::move(fields)));
  }
  for (const LookupTable& table : lookup_tables()) {
    // With int_names the row text "10" is stored as the number 10; otherwise "0" stays the text
    // "0". Lookups must use the matching type.
    FieldDef name_field = table.int_names ? FieldDef("name", FieldType::kInt32)
                                          : FieldDef("name", FieldType::kText, 10);
    Dataset& d = add(std::make_unique<Dataset>(
        table.dataset, std::vector<FieldDef>{name_field, FieldDef("value", FieldType::kText, 30)}));
    for (const LookupRow& row : table.rows) {
      d.append();
      if (table.int_names)
        d.set_value("name", Value(int64_t{std::atoi(row.name)}));
      else
        d.set_value("name", Value(std::string(row.name)));
      d.set_value("value", Value(std::string(row.value)));
      d.post();
    }
    d.first();
  }
  // One row per setting, with every value held as text, including numbers such as "500".
  Dataset& para = ds("mdStgFutPara");
  for (const LookupRow& row : kStgFutParaStart) {
    para.append();
    para.set_value("Name", Value(std::string(row.name)));
    para.set_value("Value", Value(std::string(row.value)));
    para.post();
  }
  para.first();

  // BeforeDeleteServer depends on the change log: it tells rows the service sent from rows added
  // here, and it keeps the name a row had before editing.
  ds("mdFutServers").set_change_log(true);
  ds("mdFutServers").set_log_deletions(false);
  add_index(ds("mdFutServers"), "name");
  // Account numbers are unique within each list; the other indexes here allow duplicates.
  add_index(ds("mdAccountInfo"), "accno", true);
  add_index(ds("mdAccountInfo2"), "accno", true);
  add_index(ds("mdInterfaceType"), "name");
  add_index(ds("mdGD"), "accountID;follow_accountid");
  add_index(ds("mdGD"), "accountID");
  add_index(ds("mdServer"), "servername");
  add_index(ds("mdMD"), "InstrumentID");
  add_index(ds("mdInstrument"), "InstrumentID");
  add_index(ds("mdInstrument"), "ExchangeID");
  ds("mdInstrument").set_sort({{"ExchangeID"}});
  ds("mdParamInstrument").set_sort({{"ExchangeID"}});
  // Orders by date, then time, newest first: a night session's orders stay above the
  // evening's after midnight.
  for (const char* name : {"mdOrder", "mdOrder2"}) {
    add_index(ds(name), "BrokerOrderSeq");
    add_index(ds(name), "BrokerOrderSeq;InvestorID");
    add_index(ds(name), "InsertTime");
    add_index(ds(name), "InvestorID");
    ds(name).set_sort({{"InsertDate", true}, {"InsertTime", true}});
  }
  add_index(ds("mdOrderGDS"), "BrokerOrderSeq");
  add_index(ds("mdOrderGDS"), "BrokerOrderSeq;InvestorID");
  add_index(ds("mdOrderGDS"), "orderkey");
  ds("mdOrderGDS").set_sort({{"InsertDate", true}, {"ActiveTime", true}});
  for (const char* name : {"mdTrade", "mdTrade2"}) {
    add_index(ds(name), "TradeID");
    add_index(ds(name), "TradeID;OrderSysID;InvestorID");
    add_index(ds(name), "TradeDayTime");
    add_index(ds(name), "BrokerOrderSeq");
    add_index(ds(name), "InvestorID");
    ds(name).set_sort({{"TradeDayTime", true}});
  }
  for (const char* name : {"mdPosition", "mdPosition2"}) {
    add_index(ds(name), "key");
    add_index(ds(name), "InvestorID");
    ds(name).set_sort({{"InvestorID"}});
  }
  for (const char* name : {"mdTradingAccount", "mdTradingAccount2"}) {
    add_index(ds(name), "AccountID");
    add_index(ds(name), "AccountID;CurrencyID");
    ds(name).set_sort({{"AccountID"}});
  }
  add_index(ds("mdPositionDetail"), "TradeID;InvestorID");
  add_index(ds("mdInvestor"), "AccountID");
  add_index(ds("mdExchange"), "ExchangeID");
  add_index(ds("mdAccountName"), "accountid");
  for (const char* name : {"mdApplog", "mdGDLog", "mdStrategyLog"}) {
    ds(name).set_sort({{kArrivalField, true}});
  }
  // Ties the links to the current account: accountID must equal the accno of the current
  // mdAccountInfo row. Code that has to see every link, such as MigrateLinks and SaveLinks,
  // detaches the master first.
  ds("mdGD").set_master(&ds("mdAccountInfo"), {"accno"}, {"accountID"});

  // Done last, once every dataset is in the map, so that each one gets its model. The models keep
  // a reference to the dataset, which is why the destructor clears them first.
  for (const auto& [name, dataset] : datasets_) {
    QString source = DatasetTableModel::data_source_name(name);
    sources_[name] = std::make_unique<DatasetTableModel>(*dataset, source);
  }
}

// Attaches the rules that run when rows are created, posted, shown or deleted. The lambdas that
// capture this, and the secret fields that use the sealer, tie the tables to this object's
// lifetime.
void TdmData::BindHandlers() {
  // The account and server lists' texts reach the service and the brokers in GBK.
  for (const char* name : {"mdAccountInfo", "mdAccountInfo2", "mdServer", "mdFutServers"})
    ds(name).set_texts_gbk_only(true);
  for (const char* name : {"mdAccountInfo", "mdAccountInfo2"}) {
    Dataset& accounts = ds(name);
    terminal::bind_secret_field(accounts, "password", *sealer_, kPasswordBytes);
    terminal::bind_secret_field(accounts, "auth1", *sealer_, kAuthBytes);
    terminal::bind_secret_field(accounts, "auth2", *sealer_, kAuthBytes);
    accounts.on_new_record = [](Dataset& d) {
      d.set_value("status", Value(int64_t{0}));
      d.set_value("selected", Value(true));
      d.set_value("loginmd", Value(true));
      d.set_value("start", Value(true));
      d.set_value("int0", Value(int64_t{1}));
    };
    // Every post of an account row goes through here, including those of ResetAccountRows, which
    // is how the name table gets filled at start.
    accounts.after_post = [this](Dataset& d) { MirrorAccountName(d); };
  }
  terminal::bind_secret_field(ds("mdServer"), "AUTHCODE", *sealer_, kServerAuthCodeBytes);

  // Defaults for a newly added link. The 3 in int3 and int4 is the same value MigrateLinks gives
  // to older links that hold 0 there.
  ds("mdGD").on_new_record = [](Dataset& d) {
    d.set_value("direction", Value(int64_t{1}));
    d.set_value("gd", Value(true));
    d.set_value("vol", Value(int64_t{0}));
    d.set_value("volrate", Value(1.0));
    d.set_value("O_gdtype", Value(int64_t{2}));
    d.set_value("O_tickoff", Value(int64_t{0}));
    d.set_value("O_canceltime", Value(int64_t{5}));
    d.set_value("C_gdtype", Value(int64_t{2}));
    d.set_value("C_tickoff", Value(int64_t{0}));
    d.set_value("C_canceltime", Value(int64_t{5}));
    d.set_value("int1", Value(int64_t{20}));
    d.set_value("int2", Value(int64_t{20}));
    d.set_value("int3", Value(int64_t{3}));
    d.set_value("int4", Value(int64_t{3}));
    d.set_value("str0", Value(std::string("跟双向")));
    d.set_value("str1", Value(std::string("限价")));
  };

  Dataset& servers = ds("mdFutServers");
  servers.on_new_record = [this](Dataset& d) {
    d.set_value("add2", Value(options_.default_md_fronts));
  };
  // The broker id is kept enciphered as the account service stores it: the typed text
  // (in the broker's GBK) enciphered, shown deciphered.
  servers.set_set_text("BrokerID",
                       [](Dataset& d, int field, std::string_view text, std::string* error) {
                         // The size check is made on the enciphered bytes, since those are what
                         // the field stores; the length of the typed text does not decide. A text
                         // that is too long is refused and the stored value stays as it was.
                         std::string cipher = EncryptText(utf8_to_gbk(text), CipherKey());
                         if (static_cast<int>(cipher.size()) > d.field(field).size) {
                           if (error) *error = "经纪公司代码太长";
                           return false;
                         }
                         return d.set_value(field, Value(std::move(cipher)));
                       });
  // Reverses the set-text step: decipher, then GBK to UTF-8. An empty or undecipherable value
  // shows as empty text.
  servers.set_get_text("BrokerID", [this](const Dataset&, const Value& v, int) -> std::string {
    const auto* stored = std::get_if<std::string>(&v);
    if (!stored || stored->empty()) return "";
    std::optional<std::string> plain = DecryptText(*stored, CipherKey());
    if (!plain) {
      // A display text can be asked for again and again, so each undecipherable stored value is
      // remembered and logged once, not on every call.
      if (broker_id_reported_.insert(*stored).second)
        AppLog(kLogLevelError, "经纪公司代码无法解密, 请重新输入");
      return "";
    }
    return gbk_to_utf8(*plain);
  });
  servers.before_delete = [this](Dataset& d) { BeforeDeleteServer(d); };
}

// An unknown name is a programming error and ends the program with a message on stderr. Callers
// can therefore use the result unchecked; has_dataset is the way to ask first.
Dataset& TdmData::ds(std::string_view name) {
  auto it = datasets_.find(name);
  if (it == datasets_.end()) {
    std::fprintf(stderr, "TdmData: no dataset %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *it->second;
}

bool TdmData::has_dataset(std::string_view name) const { return datasets_.count(name) != 0; }

std::vector<std::string> TdmData::dataset_names() const {
  std::vector<std::string> names;
  for (const auto& [name, d] : datasets_) names.push_back(name);
  return names;
}

DatasetTableModel& TdmData::data_source(std::string_view dataset) {
  auto it = sources_.find(dataset);
  if (it == sources_.end()) ds(dataset);  // stops on an unknown name
  return *it->second;
}

// For files in the data folder; the server list lives elsewhere and goes to LoadTable with its
// full path.
terminal::StoredTableLoad TdmData::LoadDataSetFile(Dataset& dataset, const std::string& file) {
  return LoadTable(dataset, DataDir + file);
}

// Merging the change log makes the loaded rows the starting state instead of pending insertions. A
// refused file has its path remembered, and SaveTable then leaves that file untouched for the rest
// of the run. Messages go to the log table and are also collected in load_problems_.
terminal::StoredTableLoad TdmData::LoadTable(Dataset& dataset, const std::string& path) {
  terminal::StoredTableLoad result = terminal::load_stored_table(dataset, path);
  dataset.merge_change_log();
  dataset.first();
  if (result.status == terminal::StoredTableLoad::Status::kRefused) unread_files_.insert(path);
  // load_stored_table has written every problem to the program's log already.
  if (!result.message.empty()) {
    AddLogRow(kLogLevelError, result.message);
    load_problems_.push_back(result.message);
  }
  return result;
}

// Login states from the previous run mean nothing now, so each row goes back to status 0 with no
// error text. Each post also fires the after-post handler, so this pass fills mdAccountName.
void TdmData::ResetAccountRows(Dataset& accounts) {
  accounts.disable_controls();
  for (int r = 0; r < accounts.record_count(); ++r) {
    accounts.move_to(r);
    accounts.edit();
    accounts.set_value("errmsg", Value(std::string()));
    accounts.set_value("status", Value(int64_t{0}));
    accounts.post();  // mirrors the name
  }
  accounts.first();
  accounts.enable_controls();
}

// Updates the row for this account number, or adds one if there is none, so repeated posts do not
// pile up duplicates. The displayed name comes from the account's str2 field.
void TdmData::MirrorAccountName(Dataset& accounts) {
  Dataset& names = ds("mdAccountName");
  const Value accno(accounts.as_string("accno"));
  if (names.locate("accountid", accno)) {
    names.edit();
  } else {
    names.append();
    names.set_value("accountid", accno);
  }
  names.set_value("accountname", Value(accounts.as_string("str2")));
  names.post();
}

// Works through all links with the master detached; while attached, just those of the current
// account would be reached.
void TdmData::MigrateLinks() {
  Dataset& links = ds("mdGD");
  links.detach_master();
  // Settings written before this version may hold 0 in int3 and int4.
  const bool migrate = options_.app_version < kLinkRetryVersion;
  links.disable_controls();
  for (int r = 0; r < links.record_count(); ++r) {
    links.move_to(r);
    links.edit();
    links.set_value("int0", Value(int64_t{0}));  // copy trading starts stopped
    if (migrate) {
      // Replaces only a zero: a link with int3 = 0 and int4 = 5 comes out as 3 and 5.
      if (links.as_int("int3") == 0) links.set_value("int3", Value(int64_t{3}));
      if (links.as_int("int4") == 0) links.set_value("int4", Value(int64_t{3}));
    }
    links.post();
  }
  // The version moves on once links have really been migrated. With an empty table it stays, so
  // the step is still due at a later start.
  if (migrate && !links.is_empty()) options_.app_version = kLinkRetryVersion;
  links.first();
  links.enable_controls();
  links.attach_master();
}

// Tells the service to drop the entry that is about to be deleted. It runs before the deletion
// because the request is filled from the row's current values.
void TdmData::BeforeDeleteServer(Dataset& servers) {
  // Only an entry the service sent (not one added here since the last merge) exists there.
  if (servers.current_inserted()) return;
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SvcDeleteServer;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  pack.success = 1;
  // The service knows the entry by the name it was sent with, not by one typed since.
  const Value known_name = servers.base_value("name");
  // If the base value is not a text, the request goes out with an empty name.
  const auto* name = std::get_if<std::string>(&known_name);
  put_gbk(pack.body.scusttypes, name ? *name : std::string());
  put_gbk(pack.body.sbankname, servers.as_string("interfacetype"));
  const std::string stored = servers.as_string("BrokerID");
  // The table holds the broker id enciphered, while the request carries it deciphered. The
  // deciphered bytes are already GBK and are copied as they are, unlike the UTF-8 fields, which go
  // through put_gbk.
  if (std::optional<std::string> broker = DecryptText(stored, CipherKey())) {
    copy_field(pack.body.sbankname2, broker->c_str());
  } else {
    AppLog(kLogLevelError, "经纪公司代码无法解密, 删除请求不带经纪公司代码");
  }
  put_gbk(pack.body.scert_addr, servers.as_string("add1"));
  put_gbk(pack.body.ssectypes, servers.as_string("add2"));
  put_gbk(pack.body.vsvarstr0, servers.as_string("auth3"));
  put_gbk(pack.body.vsvarstr1, servers.as_string("auth1"));
  put_gbk(pack.body.vsvarstr2, servers.as_string("auth2"));
  if (link_.Fut_Request) link_.Fut_Request(&pack);
}

// Warns when stored secrets exist but the key file is gone. Without sealed values a missing key
// costs nothing, so the check ends quietly.
void TdmData::CheckKeyOfSealedValues() {
  if (!sealer_->key_missing()) return;
  int sealed = 0;
  for (const char* name : {"mdAccountInfo", "mdAccountInfo2", "mdServer"}) {
    Dataset& table = ds(name);
    for (const auto& values : table.all_records()) {
      for (int f = 0; f < table.field_count(); ++f) {
        const auto* text = std::get_if<std::string>(&values[static_cast<size_t>(f)]);
        // Counts values, not rows: an account with a sealed password and two sealed auth codes
        // adds 3.
        if (table.field(f).secret && text && terminal::is_sealed(*text)) ++sealed;
      }
    }
  }
  if (sealed == 0) return;
  // The sealer must not start a new key while these values wait for the old one; restoring the old
  // file is what brings them back, as the message tells the user.
  sealer_->allow_new_key(false);
  missing_key_message_ = "密钥文件" + sealer_->key_path() + "不存在: 已保存的" +
                         std::to_string(sealed) +
                         "个密码或认证码无法打开，显示为空。找回该文件后重新启动即可恢复它们。";
  AppLog(kLogLevelError, missing_key_message_);
}

// Makes mdMD match BoardInstruments before it is saved, adding missing rows first and then
// removing surplus ones. With board A and B, rows B and C, and an instrument list holding just B,
// A is added, then A and C are removed. Had the list been empty, A and B would remain.
void TdmData::BringBoardInLine() {
  Dataset& md = ds("mdMD");
  Dataset& instruments = ds("mdInstrument");
  // Without an instrument list this run nothing says a board instrument is gone.
  const bool list_arrived = !instruments.is_empty();
  md.disable_controls();
  for (const std::string& id : BoardInstruments) {
    if (md.find("InstrumentID", {Value(id)})) continue;
    md.append();
    auto quote = LatestQuotes.find(id);
    if (quote != LatestQuotes.end()) WriteQuoteFields(md, quote->second);
    // Set after the quote so that the row carries its id even when no quote has arrived yet.
    md.set_value("InstrumentID", Value(id));
    md.post();
  }
  // Goes from the last row to the first, because removing a row shifts those behind it; a forward
  // walk would skip the row that moves into the gap.
  for (int r = md.record_count() - 1; r >= 0; --r) {
    md.move_to(r);
    const std::string id = md.as_string("InstrumentID");
    const bool keep = in_list(BoardInstruments, id) &&
                      (!list_arrived || instruments.find("InstrumentID", {Value(id)}) != 0);
    if (!keep) md.remove();
  }
  md.first();
  md.enable_controls();
}

// Returns true when the file was written or is being left alone on purpose. On failure it logs the
// reason and adds to whichever of failed and error the caller passed; either may be null.
bool TdmData::SaveTable(Dataset& dataset, const std::string& path, std::vector<std::string>* failed,
                        std::string* error) {
  if (unread_files_.count(path)) return true;  // the user's file stays as it was found
  std::string why;
  if (terminal::save_stored_table(dataset, path, &why)) return true;
  // Shows the bare file name: "a/dat/x.y" becomes "x.y". A path without a slash is shown whole,
  // since npos + 1 wraps to 0.
  const std::string text = "保存" + path.substr(path.rfind('/') + 1) + "失败: " + why;
  AppLog(kLogLevelError, text);
  if (failed) failed->push_back(path);
  // Appends with a line break between messages, so one string can gather the failures of several
  // tables.
  if (error) *error += (error->empty() ? "" : "\n") + text;
  return false;
}

// Tries every table even after one has failed, because &= still evaluates its right side; the
// result is false if any save failed. Once saving is stopped, it does nothing and reports success.
bool TdmData::SaveAll(std::vector<std::string>* failed_files) {
  if (saving_stopped_) return true;
  bool ok = true;
  BringBoardInLine();
  ok &= SaveTable(ds("mdMD"), DataDir + data_files::kMD, failed_files);
  ok &= SaveTable(ds("mdInstrument"), DataDir + data_files::kInstrument, failed_files);
  ok &= SaveTable(ds("mdPreParam"), DataDir + data_files::kPreParam, failed_files);
  ok &= SaveTable(ds("mdServer"), program_dir_ + data_files::kServer, failed_files);
  ok &= SaveTable(ds("mdParamInstrument"), DataDir + data_files::kParamInstrument, failed_files);
  ok &= SaveLinks(failed_files);
  const std::pair<const char*, const char*> lists[] = {
      {"mdAccountInfo", data_files::kAccountInfo},
      {"mdAccountInfo2", data_files::kAccountInfo2},
      {"mdInterfaceType", data_files::kInterfaceType},
  };
  for (const auto& [name, file] : lists) {
    ds(name).merge_change_log();
    // The account lists are empty in memory for this run, and writing them would wipe the stored
    // accounts. The adapter list is not affected and is still saved.
    if (accounts_emptied_for_run_ && std::string_view(name) != "mdInterfaceType") continue;
    ok &= SaveTable(ds(name), DataDir + file, failed_files);
  }
  return ok;
}

bool TdmData::SaveLinks(std::vector<std::string>* failed_files) {
  Dataset& links = ds("mdGD");
  links.merge_change_log();
  if (accounts_emptied_for_run_) return true;
  // The master link would limit the save to the current account's links, so it is taken off for
  // the save and put back if it was on before.
  const bool attached = links.master_attached();
  links.detach_master();
  const bool ok = SaveTable(links, DataDir + data_files::kGD, failed_files);
  if (attached) links.attach_master();
  return ok;
}

// The flag goes up together with the emptying; it is what keeps SaveAll, SaveLinks and
// SaveAccountLists from writing the empty tables over the stored files.
void TdmData::EmptyAccountsForRun() {
  accounts_emptied_for_run_ = true;
  for (const char* name : {"mdGD", "mdAccountInfo", "mdAccountInfo2"}) ds(name).empty();
}

// Takes effect once. The adapter list is read before anything starts, and the copy-trading engine
// starts last, after the market-data and trading APIs. Entry points the library does not provide
// are skipped.
void TdmData::StartApis() {
  if (ApisStarted) return;
  ApisStarted = true;
  LoadInterfaceTypes();
  if (link_.start_mdapi) link_.start_mdapi();
  if (link_.start_tradeapi) link_.start_tradeapi();
  if (link_.STGF_Start) link_.STGF_Start();
}

// Stops the copy-trading engine before the trading API. ApisStarted stays set, so StartApis will
// not start them a second time; apis_stopped_ makes later subscription requests do nothing.
void TdmData::StopApis() {
  if (!ApisStarted) return;
  if (link_.stop_mdapi) link_.stop_mdapi();
  if (link_.STGF_Stop) link_.STGF_Stop();
  if (link_.stop_tradeapi) link_.stop_tradeapi();
  apis_stopped_ = true;
}

void TdmData::SendServiceLogout() {
  if (!ServiceLoggedIn) return;
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SvcLogout;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  put_gbk(pack.body.sname, options_.investor_id);
  if (link_.Fut_Request) link_.Fut_Request(&pack);
}

// True means that the request was accepted (result 0), not that the servers have arrived.
bool TdmData::QueryServers() {
  if (!ServiceLoggedIn || !link_.Fut_Request) return false;
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_SvcQryServer;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  put_gbk(pack.body.sname, options_.investor_id);
  return link_.Fut_Request(&pack) == 0;
}

void TdmData::LoadInterfaceTypes() {
  // One byte more than the library may fill, zeroed at first, so the text is empty when there is
  // no get_intface. The last byte is set to zero again after the call, so the parser finds an end
  // even if the buffer was filled completely.
  char text[kIntfaceTextMax + 1] = {};
  if (link_.get_intface) link_.get_intface(text);
  text[kIntfaceTextMax] = '\0';
  Dataset& types = ds("mdInterfaceType");
  types.disable_controls();
  // The library's list replaces the rows loaded from the stored file.
  types.empty();
  for (const auto& [id, name] : ParseInterfaceTypes(text)) {
    types.append();
    types.set_value("name", Value(gbk_to_utf8(id)));
    types.set_value("value", Value(gbk_to_utf8(name)));
    types.post();
  }
  types.first();
  types.enable_controls();
}

// Takes the first row of the funds table, so account 1001 gives "1001|1". With no funds row the
// key is just "|1".
std::string TdmData::FirstAccountKey() {
  Dataset& funds = ds("mdTradingAccount");
  std::string account;
  if (!funds.is_empty()) {
    const Value& v = funds.value_at(0, funds.field_index("AccountID"));
    if (const auto* s = std::get_if<std::string>(&v)) account = *s;
  }
  return account + "|1";
}

// The event is posted, not sent: the form handles it later from the event loop, and Qt deletes the
// event. CurrentInstrument is set first so that the new value is in place by then.
void TdmData::SelectInstrument(const std::string& instrument) {
  CurrentInstrument = instrument;
  if (QuickOrderForm) QCoreApplication::postEvent(QuickOrderForm, new SelectInstrumentEvent());
  FocusPositionRow(instrument);
}

void TdmData::FocusPositionRow(const std::string& instrument) {
  terminal::DatasetLocateOptions options;
  options.case_insensitive = true;
  options.partial = true;
  ds("mdPosition").locate("InstrumentID", Value(instrument), options);
}

// The pointer is borrowed. A form has to unregister before it is destroyed, or SelectInstrument
// would post to a dead object.
void TdmData::RegisterQuickOrder(QObject* form) { QuickOrderForm = form; }

void TdmData::UnregisterQuickOrder(QObject* form) {
  // Clears the pointer just for the form that holds it, so an old form closing late does not
  // unregister its successor.
  if (QuickOrderForm == form) QuickOrderForm = nullptr;
}

// Only BoardInstruments counts: mdMD also holds the latest quote of every instrument
// anything watched this run, so a row there says nothing about the board.
bool TdmData::CoveredByBoard(const std::string& instrument) {
  return in_list(BoardInstruments, instrument);
}

// Returns the library's result, -1 when there is no request entry, and 0 once the APIs have
// stopped.
int TdmData::SendSubscription(uint32_t rt, const std::string& instrument) {
  // Windows still open at the end of the run give their instruments up after the APIs
  // stopped: there is nobody left to tell.
  if (apis_stopped_) return 0;
  // The shared request block is cleared first, so nothing from the previous request goes along
  // with this one.
  clear_cpack(RequestScratch);
  RequestScratch.rt = rt;
  RequestScratch.rid = static_cast<uint32_t>(request_id_.Next());
  copy_field(RequestScratch.account, field_text(MdLoginReq.UserID).c_str());
  copy_field(RequestScratch.body.vsvarstr0, instrument.c_str());
  RequestScratch.body.lserial0 = 1;
  return link_.Fut_Request ? link_.Fut_Request(&RequestScratch) : -1;
}

// Counts the users of an instrument, and just the first one can cause a request. If the board
// already covers the instrument, the holder is counted and nothing is sent.
void TdmData::AddHolder(const std::string& instrument) {
  if (++holders_[instrument] != 1) return;
  if (CoveredByBoard(instrument)) return;
  SendSubscription(TID_SubscribeMarketData, instrument);
  // Marks the subscription as made for holders, whatever the send returned. RemoveHolder uses the
  // mark to decide whether to unsubscribe, and ResubscribeBoard to ask again.
  subscribed_.insert(instrument);
}

// With two holders the first release takes the count from 2 to 1 and stops there; the second
// reaches 0, drops the entry and goes on to the unsubscribing. Releasing an instrument nobody
// holds does nothing.
void TdmData::RemoveHolder(const std::string& instrument) {
  auto it = holders_.find(instrument);
  if (it == holders_.end()) return;
  if (--it->second > 0) return;
  holders_.erase(it);
  if (subscribed_.erase(instrument) == 0) return;  // the board's, or never subscribed here
  // The instrument may have joined the board while it was held; the board still needs its quotes.
  if (in_list(BoardInstruments, instrument)) return;
  SendSubscription(TID_UnSubscribeMarketData, instrument);
  if (RemoveBoardInstrument) RemoveBoardInstrument(instrument);
}

// Each key holds at most one instrument. Moving it releases the old one and takes the new; an
// empty instrument just releases, and naming the same one again changes nothing.
void TdmData::SwitchSubscription(const std::string& key, const std::string& instrument) {
  auto it = Subscriptions.find(key);
  // A copy, because erasing the entry below destroys the string it came from while RemoveHolder
  // still needs it.
  const std::string old = it == Subscriptions.end() ? std::string() : it->second;
  if (old == instrument) return;
  if (!old.empty()) {
    Subscriptions.erase(it);
    RemoveHolder(old);
  }
  if (instrument.empty()) return;
  Subscriptions[key] = instrument;
  AddHolder(instrument);
}

void TdmData::HoldPositionInstrument(const std::string& instrument) {
  // The set lets positions count as one holder per instrument, however often this is called. A
  // single release therefore ends the hold.
  if (instrument.empty() || !position_holds_.insert(instrument).second) return;
  AddHolder(instrument);
}

void TdmData::ReleasePositionInstrument(const std::string& instrument) {
  if (position_holds_.erase(instrument) == 0) return;
  RemoveHolder(instrument);
}

// The board counts as one more holder: an instrument on the board with two holders gives 3, and an
// unknown one gives 0.
int TdmData::HolderCount(const std::string& instrument) const {
  auto it = holders_.find(instrument);
  return (it == holders_.end() ? 0 : it->second) + (in_list(BoardInstruments, instrument) ? 1 : 0);
}

void TdmData::ResubscribeBoard() {
  for (const std::string& id : BoardInstruments) SendSubscription(TID_SubscribeMarketData, id);
  // A new market-data session knows none of the earlier subscriptions: the instruments
  // held for tickets, ladders and positions are asked for again too (in name order).
  std::vector<std::string> held;
  // An instrument can be both held and on the board, for example when it was added to the board
  // later; it was already asked for above and is left out here.
  for (const std::string& id : subscribed_) {
    if (!in_list(BoardInstruments, id)) held.push_back(id);
  }
  std::sort(held.begin(), held.end());
  for (const std::string& id : held) SendSubscription(TID_SubscribeMarketData, id);
}

// Sends the request even if the instrument is already on the board. It stays on the list when the
// request fails, so ResubscribeBoard will ask for it again.
int TdmData::AddBoardInstrument(const std::string& instrument) {
  if (!in_list(BoardInstruments, instrument)) BoardInstruments.push_back(instrument);
  return SendSubscription(TID_SubscribeMarketData, instrument);
}

// Returns 0 when the instrument has left the board. If the unsubscribe request fails, its result
// is returned and the board keeps the instrument. The row in mdMD is not touched here;
// BringBoardInLine removes it at the next save.
int TdmData::ReleaseBoardInstrument(const std::string& instrument) {
  auto it = holders_.find(instrument);
  if (it != holders_.end() && it->second > 0) {
    // Another holder keeps it: from now on its last release unsubscribes.
    subscribed_.insert(instrument);
  } else if (const int result = SendSubscription(TID_UnSubscribeMarketData, instrument);
             result != 0) {
    return result;
  }
  BoardInstruments.erase(std::remove(BoardInstruments.begin(), BoardInstruments.end(), instrument),
                         BoardInstruments.end());
  return 0;
}

void TdmData::WriteBoardRow(const CThostFtdcDepthMarketDataField& quote) {
  Dataset& md = ds("mdMD");
  // Converted to UTF-8 because that is how WriteQuoteFields stores the id; the raw GBK bytes could
  // miss the existing row and add a second one.
  const Value id(gbk_to_utf8(field_text(quote.InstrumentID)));
  const terminal::Bookmark row = md.find("InstrumentID", {id});
  // A bookmark of 0 means no such row.
  if (row != 0 && md.goto_bookmark(row)) {
    md.edit();
  } else {
    md.append();
  }
  WriteQuoteFields(md, quote);
  md.post();
}

void TdmData::AppLog(int level, const std::string& text) {
  // The text goes through "%s", so a percent sign in a message is printed and not read as a
  // format.
  write_log(level, 0, "%s", text.c_str());
  AddLogRow(level, text);
}

// Adds to the log table alone; LoadTable uses it directly for problems the program's log already
// has.
void TdmData::AddLogRow(int level, const std::string& text) {
  Dataset& log = ds("mdApplog");
  log.append();
  log.set_value("time", Value(QTime::currentTime().toString("hh:mm:ss").toStdString()));
  log.set_value("level", Value(int64_t{level}));
  log.set_value("logstr", Value(text));
  log.post();
  // The table sorts newest first, so this puts the cursor on the row just added.
  log.first();
}

// Writes both account lists at once, outside a full save. Messages are appended to error, which is
// not cleared here, so the caller should pass an empty string.
bool TdmData::SaveAccountLists(std::string* error) {
  bool ok = true;
  for (const auto& [name, file] : {std::pair{"mdAccountInfo", data_files::kAccountInfo},
                                   std::pair{"mdAccountInfo2", data_files::kAccountInfo2}}) {
    Dataset& list = ds(name);
    // A row still being edited is posted first so that its changes are part of the saved file.
    if (list.state() != Dataset::State::kBrowse) list.post();
    list.merge_change_log();
    if (accounts_emptied_for_run_) continue;
    ok &= SaveTable(list, DataDir + file, nullptr, error);
  }
  return ok;
}
