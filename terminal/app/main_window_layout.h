// The main window's layout as data: its pages, the views they host, the order in which
// the views are embedded, and the menu entries with their keys. main_window.cpp builds
// the window from these tables; tests read them to find every control by name.
#pragma once

#include <array>

namespace terminal {

// One tab page of "pcServer", in page order.
struct MainPage {
  const char* name;     // object name of the page
  const char* caption;  // tab text
};

inline constexpr std::array<MainPage, 11> kMainPages{{
    {"tsconfig", "系统设置"},
    {"tsServer", "1.期货公司"},
    {"tsaccountinfo", "2.资金账号"},
    {"tsGD", "3.跟单交易"},
    {"tsaccount", "资金状况"},
    {"tsorder", "委托记录"},
    {"tstrade", "成交记录"},
    {"tsposition", "持仓记录"},
    {"tsmd", "合约行情"},
    {"tsContract", "合约转换"},
    {"tslog", "操作日志"},
}};

// The page shown first.
inline constexpr const char* kFirstPage = "tsServer";

// One embedded view, in the order the window embeds them. A view of a page sits in the
// page itself (panel null); a view of a panel sits in a titled frame, and the panels of a
// page lie side by side in a horizontal splitter named "<page>_panels".
struct EmbeddedView {
  const char* view;           // the view's class name (the factory table's key)
  int kind;                   // 0 order accounts, 1 sample accounts
  const char* page;           // the page that holds it
  const char* panel;          // the docking panel's object name, or nullptr
  const char* panel_caption;  // the panel's title, or the placeholder's caption
};

inline constexpr std::array<EmbeddedView, 17> kEmbeddedViews{{
    {"TFrmMD", 0, "tsmd", "dpHQ", "行情"},
    {"TFrmInstrument", 0, "tsmd", "dpInstrument", "合约"},
    {"TFrmServer", 0, "tsServer", nullptr, "期货公司"},
    {"TFrmAccountInfo", 0, "tsaccountinfo", "dpaccountinfo1", "下单账号"},
    {"TFrmAccountInfo", 1, "tsaccountinfo", "dpaccountinfo2", "样本账号"},
    {"TFrmTradingAccount", 0, "tsaccount", "dpTradingAccount", "下单账号"},
    {"TFrmTradingAccount", 1, "tsaccount", "dpTradingAccount2", "样本账号"},
    {"TFrmOrder", 0, "tsorder", "dpOrder", "下单账号"},
    {"TFrmOrder", 1, "tsorder", "dpOrder2", "样本账号"},
    {"TFrmTrade", 0, "tstrade", "dpTrade", "下单账号"},
    {"TFrmTrade", 1, "tstrade", "dpTrade2", "样本账号"},
    {"TFrmPosition", 0, "tsposition", "dpPosition", "下单账号"},
    {"TFrmPosition", 1, "tsposition", "dpPosition2", "样本账号"},
    {"TFrmStgGD", 0, "tsGD", nullptr, "跟单交易"},
    {"TFrmMsgDlg", 0, "tslog", nullptr, "操作日志"},
    {"TFrmContractPair", 0, "tsContract", nullptr, "合约转换"},
    {"TFrmConfig", 0, "tsconfig", nullptr, "系统设置"},
}};

// What a menu entry does.
enum class MenuAction {
  kNone,          // no action: shown disabled
  kExit,          // closes the main window (the program's shutdown follows)
  kRestrictions,  // the restrictions window, created once, shown
  kSettlement,    // the settlement window, modal, freed after
  kOrderTicket,   // a new order ticket on every click
  kBankTransfer,  // the transfer window, created once, modal
  kFloating,      // a floating window, created once, shown and brought to the front
  kNewWindow,     // a new window without owner on every press (it sets its own kind)
  kFont,          // the font dialog
  kColor,         // the colour dialog
  kSkins,         // the skin submenu
  kStyles,        // the look-and-feel kinds: one checkable entry per Qt style, in place
  kNative,        // the desktop's own style
  kAbout,         // the About box
};

struct MenuEntry {
  const char* menu;     // the menu's object name
  const char* name;     // the entry's object name
  const char* caption;  // the entry's text
  const char* key;      // shortcut ("" for none)
  MenuAction action;
  const char* view;  // the window's class name in the factory table, or nullptr
};

struct MenuTitle {
  const char* name;
  const char* caption;
};

inline constexpr std::array<MenuTitle, 7> kMenus{{
    {"mnuSystem", "系统(&S)"},
    {"mnuSettings", "设置(&P)"},
    {"mnuFunctions", "功能(&F)"},
    {"mnuTrade", "交易(&T)"},
    {"mnuTransfer", "转账(&B)"},
    {"mnuLook", "界面(&L)"},
    {"mnuHelp", "帮助(&H)"},
}};

inline constexpr std::array<MenuEntry, 23> kMenuEntries{{
    {"mnuSystem", "actSaveLayout", "保存布局", "", MenuAction::kNone, nullptr},
    {"mnuSystem", "actLoadLayout", "恢复布局", "", MenuAction::kNone, nullptr},
    {"mnuSystem", "actExit", "退出", "", MenuAction::kExit, nullptr},
    {"mnuSettings", "btnSetInstrument", "品种交易限制", "", MenuAction::kRestrictions,
     "TFrmParamInstrument"},
    {"mnuFunctions", "actSettlement", "结算单查询", "", MenuAction::kSettlement, "TFrmSettlement"},
    {"mnuFunctions", "actFunds", "资金账户", "F1", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actQuotes", "行情报价", "F2", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actInstruments", "合约列表", "F3", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actConditional", "条件单", "F4", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actSingle", "单边", "", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actArbitrage", "套利", "", MenuAction::kNone, nullptr},
    {"mnuFunctions", "actOrders", "委托", "F5", MenuAction::kNewWindow, "TFrmOrder2"},
    {"mnuFunctions", "actTrades", "成交", "F6", MenuAction::kNewWindow, "TFrmTrade2"},
    {"mnuFunctions", "actPositions", "持仓", "F7", MenuAction::kNewWindow, "TFrmPosition2"},
    {"mnuTrade", "actOrderTicket", "快单手(&O)", "", MenuAction::kOrderTicket, "TFrmBook"},
    {"mnuTrade", "actJinfan", "锦帆", "F9", MenuAction::kNone, nullptr},
    {"mnuTransfer", "actBankTrans", "银期转账", "", MenuAction::kBankTransfer, "TFrmBankTrans"},
    {"mnuLook", "actFont", "字体", "", MenuAction::kFont, nullptr},
    {"mnuLook", "actColor", "颜色", "", MenuAction::kColor, nullptr},
    {"mnuLook", "mnuSkins", "外观", "", MenuAction::kSkins, nullptr},
    {"mnuLook", "lfKinds", "", "", MenuAction::kStyles, nullptr},
    {"mnuLook", "actNative", "Native", "", MenuAction::kNative, nullptr},
    {"mnuHelp", "actAbout", "(&A)关于...", "", MenuAction::kAbout, nullptr},
}};

// The status bar's panels: width (0: the rest), text colour (0x00BBGGRR, or -1 for the
// style's), bold.
struct StatusPanel {
  int width;
  long colour;
  bool bold;
};

inline constexpr std::array<StatusPanel, 6> kStatusPanels{{
    {250, 0x000080, false},  // market-data status, maroon
    {250, -1, false},        // trade status
    {200, -1, false},        // warnings and pushed status texts
    {200, 0x0000FF, true},   // bold red
    {120, 0x000080, false},  // user name, maroon
    {0, -1, false},
}};

// Seconds without a trade record after which panel 2 warns.
inline constexpr int kTradeSilenceSeconds = 30;

}  // namespace terminal
