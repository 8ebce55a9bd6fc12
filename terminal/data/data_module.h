// TdmData: the data module. Holds every table the terminal shows or keeps (with a data
// source each), loads and saves the stored ones, seals secrets as they are typed,
// mirrors account names, starts and stops the libraries once per run, and carries the
// terminal's shared run-time state: login blocks, instrument hashes, market-data
// subscriptions and latest quotes.
//
// One instance, created by the program block before any form and destroyed last (the
// destructor saves). GUI thread only, except StatusTexts, which any thread may feed.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/library_link.h"
#include "terminal/bridge/request_id.h"
#include "terminal/data/dataset.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/fut_interface.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/sealed_secret.h"
#include "terminal/data/status_text_queue.h"
#include "terminal/data/stored_table.h"

// The stored tables' file names (under DataDir, server.ini in the program's folder).
namespace data_files {
constexpr const char* kAccountInfo = "mdAccountInfo.dat";
constexpr const char* kAccountInfo2 = "mdAccountInfo2.dat";
constexpr const char* kInterfaceType = "mdInterfaceType.dat";
constexpr const char* kGD = "mdgd.dat";
constexpr const char* kServer = "server.ini";
constexpr const char* kMD = "md.cfg";
constexpr const char* kInstrument = "instrument.cfg";
constexpr const char* kPreParam = "preparam.cfg";
constexpr const char* kParamInstrument = "mdParamInstrument.cfg";
constexpr const char* kStgFutPara = "stgfutpara.dat";
constexpr const char* kStgFutDetail = "stgfutdetail.dat";
}  // namespace data_files

// The configuration version from which the copy-trading links carry their own retry
// counts (int3, int4); older link files get the default 3 once.
constexpr int kLinkRetryVersion = 20160523;

class TdmData {
 public:
  // program_dir: the program's folder with a trailing '/'. link, options and (when given)
  // sealer must outlive the module; without a sealer the module keeps its own over the
  // program folder's key. Runs the create steps: folders, datasets, stored tables,
  // resets and migrations (options.app_version may change), board instruments.
  TdmData(std::string program_dir, const LibraryLink& link, TIniOptions& options,
          terminal::SecretSealer* sealer = nullptr);
  // Saves (SaveAll, unless StopSaving was called), then frees the data sources before
  // their datasets.
  ~TdmData();
  TdmData(const TdmData&) = delete;
  TdmData& operator=(const TdmData&) = delete;

  // A dataset of the module by name ("mdOrder"); stops the program on an unknown name.
  terminal::Dataset& ds(std::string_view name);
  bool has_dataset(std::string_view name) const;
  std::vector<std::string> dataset_names() const;
  // The data source of a dataset ("dsOrder" over mdOrder).
  terminal::DatasetTableModel& data_source(std::string_view dataset);

  // Loads DataDir + file into a dataset and accepts the rows as its base (the change
  // log merged). A damaged file is kept as .bad, reported in the system log, and the
  // table starts empty; a missing one leaves it empty. A file that could not be read
  // stays in place and is never written in this run. Every problem joins LoadProblems.
  terminal::StoredTableLoad LoadDataSetFile(terminal::Dataset& dataset, const std::string& file);
  // What the loads of this run found (files set aside or left unread, records dropped),
  // one message each, for the box at start.
  const std::vector<std::string>& LoadProblems() const { return load_problems_; }
  // Not empty when stored secrets wait for a key file that is gone: says so, naming the
  // file (also logged). Those secrets read as empty, and no new key is made until
  // AllowNewKey (the user's choice): a new key would leave them unopenable even after
  // the old file is put back.
  const std::string& MissingKeyMessage() const { return missing_key_message_; }
  void AllowNewKey() { sealer_->allow_new_key(true); }
  // Writes every stored table (the board first brought in line with BoardInstruments).
  // false when a file could not be written: each failure is logged, the others are still
  // written, and *failed_files (when given) receives the paths not written. Does nothing
  // after StopSaving.
  bool SaveAll(std::vector<std::string>* failed_files = nullptr);
  // No stored table is written any more in this run (the user gave up on files that could
  // not be written, or the last save is done): the destructor neither saves nor reports.
  void StopSaving() { saving_stopped_ = true; }
  bool SavingStopped() const { return saving_stopped_; }
  // Empties both account lists and the links for this run only (the main window shown
  // without a service login): from then on SaveAll leaves their files as they are, so the
  // accounts, their stored passwords and the links come back at the next start.
  void EmptyAccountsForRun();
  // Writes both account lists (their change logs merged), unless they were emptied for
  // this run. false, with the failures in *error, when a file could not be written.
  bool SaveAccountLists(std::string* error = nullptr);
  // Writes the copy-trading links (mdGD, every row whatever the focused account; change
  // log merged), unless the lists were emptied for this run. false when the file could
  // not be written (logged; the path added to *failed_files when given).
  bool SaveLinks(std::vector<std::string>* failed_files = nullptr);

  // LoadInterfaceTypes, start_mdapi, start_tradeapi, STGF_Start: once per run.
  void StartApis();
  // stop_mdapi, STGF_Stop, stop_tradeapi: only when StartApis ran. No subscription
  // request goes out afterwards (windows freed later release their instruments quietly).
  void StopApis();
  // The service logout 1000 for the remembered service user: only while logged in.
  void SendServiceLogout();
  // Asks the service for the user's server entries (2002), only while logged in; the
  // answers become mdFutServers rows. The list has no file, so without this query a run
  // after a restart had no entry to log accounts in with. True when the request went out.
  bool QueryServers();
  // Rebuilds mdInterfaceType from get_intface.
  void LoadInterfaceTypes();
  // "<AccountID of the first funds row>|1"; the funds cursor stays.
  std::string FirstAccountKey();
  // Stores CurrentInstrument, tells the registered quick-order form, and moves mdPosition
  // to the first row whose InstrumentID starts with the instrument (any case).
  void SelectInstrument(const std::string& instrument);
  // Moves mdPosition to the first row whose InstrumentID starts with the instrument.
  void FocusPositionRow(const std::string& instrument);
  void RegisterQuickOrder(QObject* form);
  void UnregisterQuickOrder(QObject* form);

  // Market-data subscriptions. Each holder (a subscriber key, the positions of an
  // instrument, the board) counts: 500003 goes out when an instrument gets its first
  // holder, 500004 (and the board row's removal) when its last holder leaves; an
  // instrument of the board is never subscribed or unsubscribed here.
  //
  // The key's instrument becomes instrument (empty: the key holds none).
  void SwitchSubscription(const std::string& key, const std::string& instrument);
  // The positions hold the instrument while a position row of it exists: one hold per
  // instrument, whatever the number of rows.
  void HoldPositionInstrument(const std::string& instrument);
  void ReleasePositionInstrument(const std::string& instrument);
  // After a market-data login: one 500003 per board instrument, in order, then one per
  // instrument held outside the board (tickets, ladders, positions), in name order.
  void ResubscribeBoard();
  // The board's subscribe: the instrument joins BoardInstruments (once) and 500003 goes
  // out; Fut_Request's result (the instrument stays in the list whatever it is).
  int AddBoardInstrument(const std::string& instrument);
  // The board's unsubscribe releases the board's hold only: while another holder keeps
  // the instrument nothing is sent (its last holder's release sends 500004 later);
  // otherwise 500004 goes out. The instrument leaves BoardInstruments unless Fut_Request
  // refused; returns its result (0 when nothing was sent).
  int ReleaseBoardInstrument(const std::string& instrument);
  // Writes a quote into its instrument's mdMD row (added when missing), so every reader
  // of mdMD sees the latest prices during the run.
  void WriteBoardRow(const CThostFtdcDepthMarketDataField& quote);
  int HolderCount(const std::string& instrument) const;

  // A fresh request id (Fut_GetNextRequestID).
  int NextRequestId() const { return request_id_.Next(); }
  // The shared request builders over this module.
  FutInterface& Requests() { return *requests_; }
  // The loss/profit guard of the order accounts (the funds view's timer): for each funds
  // row whose account has a rule (condition str0, operator str1, threshold dbl0 of
  // mdAccountInfo; an account without one is skipped), when |value| > 0.001 and value
  // passes the threshold, the account's orders are cancelled, or, when none was left to
  // cancel, its positions closed at the quote. The funds cursor stays.
  void CheckForcedClose();
  // Cancels every cancellable mdOrder row of the account; how many cancels were taken.
  int CancelAccountOrders(const std::string& account);
  // Closes every mdPosition row of the account, whole, at the quote, without reversing.
  void CloseAccountPositions(const std::string& account);

  // A system-log row ("hh:mm:ss", level, text) newest first, and the same line in the
  // program's log.
  void AppLog(int level, const std::string& text);

  // Own state, in order of creation.
  std::string DataDir;  // the program's folder + "dat/"
  bool ApisStarted = false;
  CThostFtdcReqUserLoginField TradeLoginReq{};
  CThostFtdcRspUserLoginField TradeLoginRsp{};
  CThostFtdcRspInfoField TradeLoginErr{};
  std::unordered_map<std::string, CThostFtdcRspUserLoginField>
      AccountLoginRsp;                       // accno -> body of its last good 600005
  CThostFtdcReqUserLoginField MdLoginReq{};  // UserID: the account of every subscription
  CThostFtdcRspUserLoginField MdLoginRsp{};
  CThostFtdcRspInfoField MdLoginErr{};
  bool ServiceLoggedIn = false;  // set by the dispatcher on the service login answer
  st_cpack RequestScratch{};
  std::unordered_map<std::string, int> PriceTicks;  // PriceTick x 10000, truncated
  std::unordered_map<std::string, int> VolumeMultiples;
  std::vector<std::string> BoardInstruments;
  std::string CurrentInstrument;
  QPointer<QObject> QuickOrderForm;
  StatusTextQueue StatusTexts{5000};
  std::map<std::string, std::string> Subscriptions;  // subscriber key -> instrument
  std::unordered_map<std::string, CThostFtdcDepthMarketDataField> LatestQuotes;
  std::unordered_set<std::string> OrderAccounts;
  std::unordered_map<std::string, std::string> InvestorAccounts;

  // Set by the market board: removes an instrument's row from its tree.
  std::function<void(const std::string& instrument)> RemoveBoardInstrument;

  const std::string& program_dir() const { return program_dir_; }
  terminal::SecretSealer& sealer() { return *sealer_; }

 private:
  void CreateDatasets();
  void BindHandlers();
  void ResetAccountRows(terminal::Dataset& accounts);
  void MigrateLinks();
  void MirrorAccountName(terminal::Dataset& accounts);
  void BeforeDeleteServer(terminal::Dataset& servers);
  void BringBoardInLine();
  // Forbids a new key while sealed values wait for a missing key file.
  void CheckKeyOfSealedValues();
  terminal::StoredTableLoad LoadTable(terminal::Dataset& dataset, const std::string& path);
  // Writes a table unless its file was left unread at start; false (logged, and the path
  // added to *failed when given) when it could not be written.
  bool SaveTable(terminal::Dataset& dataset, const std::string& path,
                 std::vector<std::string>* failed = nullptr, std::string* error = nullptr);
  void AddLogRow(int level, const std::string& text);
  // The subscription request 500003/500004 for instrument.
  int SendSubscription(uint32_t rt, const std::string& instrument);
  void AddHolder(const std::string& instrument);
  void RemoveHolder(const std::string& instrument);
  bool CoveredByBoard(const std::string& instrument);
  terminal::Dataset& add(std::unique_ptr<terminal::Dataset> dataset);

  const std::string program_dir_;
  const LibraryLink& link_;
  TIniOptions& options_;
  TRequestID request_id_;
  std::unique_ptr<FutInterface> requests_;
  std::unique_ptr<terminal::SecretSealer> own_sealer_;
  terminal::SecretSealer* sealer_;
  std::map<std::string, std::unique_ptr<terminal::Dataset>, std::less<>> datasets_;
  std::map<std::string, std::unique_ptr<terminal::DatasetTableModel>, std::less<>> sources_;
  std::unordered_map<std::string, int> holders_;        // instrument -> holder count
  std::unordered_set<std::string> subscribed_;          // instruments this module subscribed
  std::unordered_set<std::string> position_holds_;      // instruments held by positions
  std::unordered_set<std::string> broker_id_reported_;  // damaged broker ids already logged
  std::unordered_set<std::string> unread_files_;        // left in place at start: never written
  std::vector<std::string> load_problems_;
  std::string missing_key_message_;
  bool saving_stopped_ = false;
  bool saving_ = false;
  bool apis_stopped_ = false;
  bool accounts_emptied_for_run_ = false;
};

// Writes a quote into the current row of a board dataset (mdMD's fields), texts from GBK.
void WriteQuoteFields(terminal::Dataset& board, const CThostFtdcDepthMarketDataField& quote);
