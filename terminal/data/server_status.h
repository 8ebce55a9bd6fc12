// TServerStatus: the connection status the main window's status bar shows. Written by
// the dispatcher and the account lists, read by the main window; GUI thread only.
#pragma once

#include <QDateTime>
#include <QString>

struct TServerStatus {
  QString Caption;      // first part of both status texts; nothing fills it
  QString MdStatus;     // market-data interface status text
  QString TradeStatus;  // trade interface status text
  QDateTime MdTime;     // local time of the last market-data record (invalid: none yet)
  QDateTime TradeTime;  // local time of the last order, trade, position or funds record
};

// The process's status record.
TServerStatus& ServerStatus();
// Back to empty texts and no times (finalisation).
void ClearServerStatus();
