// The one header a plug-in strategy is built against.
//
// A plug-in is a shared library "Expert/<strategy>.so" in the program's folder, linked
// against Stratkit.so (RUNPATH $ORIGIN/..), described by an INI file "Expert/<name>.ini":
//
//   [STRATEGY]
//   strategy=<strategy>          library base name: letters, digits, '_', '-', '.'
//   instrument=rb2505,ag2506     instruments the instance receives and trades
//   comment=free text
//
// It derives a class from StrategyBase and names it once with CORVANE_STRATEGY(Class),
// which defines the two exports the host checks: CreateStrategy and StrategyAbiVersion.
// A library whose StrategyAbiVersion differs from the host's kStrategyAbiVersion (or
// that lacks it) is unloaded unused.
//
// The host calls the five operations on the instance's own thread, never two at once.
// A C++ exception leaving an operation stops the instance (thrown from DoInit: its start
// fails); it is logged. A crash (a bad pointer, abort) still ends the whole process: the
// plug-in runs inside the program.
//
// Threads: a plug-in that starts threads of its own ends and joins them in its
// destructor (DoDeInit may be followed by another DoInit). The host deletes the object at
// STG_Stop and waits a bounded time for an instance busy in an operation; one that does
// not return is abandoned (logged), never deleted under its own thread. The library stays
// loaded until the process ends, so a thread it left running never finds its code gone.
//
// Reloads: because the library stays loaded, a plug-in replaced in Expert/ after STG_Stop
// is loaded anew only by a new process; a start after a stop creates a new object from the
// library already loaded, whose statics keep their values.
//
// Accounts: orders, cancels and the returns a plug-in receives belong to one trading
// account at a time, the one of the newest successful trading login; a login of another
// account moves every strategy to it (logged).
//
// Texts in the StrategyBase fields and given to the STAPI_ functions are UTF-8; the CTP
// records keep their GBK texts.
#pragma once

#include "api/ctp/ctp_fields.h"
#include "common/export.h"
#include "strategy/stapi.h"

// Raised whenever StrategyBase, the records it receives or the STAPI_ signatures change.
constexpr int kStrategyAbiVersion = 1;

// What the host writes into UpdateMillisec of every quote before DoExecute: the class of
// the tick against the previous quote of the same instrument. CurrDelta then holds the
// volume change and PreDelta the open-interest change.
enum TickClass : int {
  TICK_NONE = -1,  // first quote of the instrument, or no volume traded
  TICK_TURNOVER = 0,
  TICK_OPEN = 1,
  TICK_CLOSE = 2,
  TICK_BUY_OPEN = 3,
  TICK_SELL_CLOSE = 4,
  TICK_BUY_TURNOVER = 5,
  TICK_SELL_OPEN = 6,
  TICK_BUY_CLOSE = 7,
  TICK_SELL_TURNOVER = 8,
  TICK_DOUBLE_OPEN = 10,
  TICK_DOUBLE_CLOSE = 11,
};

class CV_EXPORT StrategyBase {
 public:
  StrategyBase();
  StrategyBase(const StrategyBase& other);
  StrategyBase& operator=(const StrategyBase& other);
  virtual ~StrategyBase();

  // Called at every start; 0 = ready, anything else keeps the instance stopped.
  virtual int DoInit();
  // Called at every stop of a running instance.
  virtual int DoDeInit();
  // One quote of a listed instrument, classified (TickClass).
  virtual int DoExecute(CThostFtdcDepthMarketDataField* quote);
  // Order and trade returns of the listed instruments (the bound trading account's).
  virtual void OnRtnOrder(CThostFtdcOrderField* order);
  virtual void OnRtnTrade(CThostFtdcTradeField* trade);

  char name[100];         // the instance name: the description's file name up to its '.'
  char instrument[100];   // comma-separated instruments, re-read at every start
  char comment[500];      // re-read at every start
  char config_file[500];  // the description file's path
};

typedef StrategyBase* (*CreateStrategyFn)();
typedef int (*StrategyAbiVersionFn)();

// Defines the plug-in's two exports for the strategy class Class.
#define CORVANE_STRATEGY(Class)                                               \
  extern "C" CV_EXPORT StrategyBase* CreateStrategy() { return new Class(); } \
  extern "C" CV_EXPORT int StrategyAbiVersion() { return kStrategyAbiVersion; }
