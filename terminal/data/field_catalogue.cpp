/*
 * Defines the field lists of the terminal's datasets and creates empty datasets from them. Each
 * list is a constant table of F entries, which defs turns into FieldDef objects. build files the
 * lists under their dataset names and then derives the variant datasets by copying and adjusting
 * lists already filed, so the base lists must come first. catalogue runs build once, on first use,
 * and the lookup functions at the end all read that one map. The map is never changed or freed
 * afterwards, so pointers into it stay valid for the life of the process.
 */
#include "terminal/data/field_catalogue.h"

#include <map>

namespace terminal {

namespace {

// One field of the table below: built by the helpers S (text), W (wide text), I (int32),
// I64, D (double), B (bool), T (time of day) and A (auto-increment), then marked.
struct F {
  const char* name;
  FieldType type;
  // Length limit of a text field in characters; the helpers for other types pass 0.
  int size;
  const char* caption;
  // Display pattern written with the symbols described in display_format.h; empty when the table
  // sets none.
  const char* format = "";
  bool hidden = false;
  bool sealed = false;
  bool has_low = false;  // typed input below low is refused
  // A flag is needed because 0 is a real limit, as in min(0) on vol, so the value alone cannot
  // tell whether a bound was set.
  bool has_high = false;
  double low = 0;
  double high = 0;

  // Like the other markers, returns a changed copy and leaves the original alone. That lets
  // markers be chained in any order inside a constant table: I("O_canceltime").min(3).max(9999999)
  // carries both bounds.
  constexpr F fmt(const char* f) const {
    F c = *this;
    c.format = f;
    return c;
  }
  constexpr F hide() const {
    F c = *this;
    c.hidden = true;
    return c;
  }
  // A secret: holds a sealed value.
  constexpr F seal() const {
    // defs passes this on as FieldDef's secret mark.
    F c = *this;
    c.sealed = true;
    return c;
  }
  // The bound itself is accepted: with min(3), 2 is refused and 3 is not.
  constexpr F min(double v) const {
    F c = *this;
    c.has_low = true;
    c.low = v;
    return c;
  }
  constexpr F max(double v) const {
    F c = *this;
    c.has_high = true;
    c.high = v;
    return c;
  }
};

// The initialiser is positional: name, type, size, caption. The remaining members take their
// defaults, so a new member of F has to go after caption, or each of these helpers must change
// with it.
constexpr F S(const char* name, int size, const char* caption = "") {
  return F{name, FieldType::kText, size, caption};
}
constexpr F W(const char* name, int size, const char* caption = "") {
  return F{name, FieldType::kWideText, size, caption};
}
// The numeric helpers take no size, so a second argument is the caption here, whereas for S and W
// it is the length.
constexpr F I(const char* name, const char* caption = "") {
  return F{name, FieldType::kInt32, 0, caption};
}
constexpr F I64(const char* name, const char* caption = "") {
  return F{name, FieldType::kInt64, 0, caption};
}
constexpr F D(const char* name, const char* caption = "") {
  return F{name, FieldType::kDouble, 0, caption};
}
constexpr F B(const char* name, const char* caption = "") {
  return F{name, FieldType::kBool, 0, caption};
}
// Only the time field of kPreOrder uses this type; the time fields of the log tables are plain
// text.
constexpr F T(const char* name, const char* caption = "") {
  return F{name, FieldType::kTime, 0, caption};
}
// A field of this type cannot be edited in a grid, because DatasetTableModel::flags leaves it
// without the editable flag.
constexpr F A(const char* name, const char* caption = "") {
  return F{name, FieldType::kAutoInc, 0, caption};
}

// The datasets of the terminal, fields in order. A caption is the column title; a field
// without one is shown under its name. Texts count characters.
const F kFutServers[] = {
    S("name", 100, "服务器"),
    S("interfacetype", 50, "柜台接口类型"),
    S("BrokerID", 30),
    S("add1", 100, "交易服务器地址:端口"),
    S("add2", 100, "行情服务器地址:端口"),
    S("auth1", 100, "授权字段1"),
    S("auth2", 100, "授权字段2"),
    S("auth3", 100, "期货公司全称"),
    S("auth4", 100, "授权字段4"),
    S("speed", 20, "网络状况"),
    I64("t1").hide(),
    I("speedvalue").hide(),
    S("speed2", 20, "网络状况"),
    I64("t2").hide(),
    I("speedvalue2").hide(),
};
// Also the source of mdAccountInfo2. build finds str0, str1 and dbl0 here by name and uses the
// result directly, so renaming or removing one of them means changing build as well. The helper
// decides the type, not the name: int0 and int1 are int32, but int2, int3 and int4 are text.
const F kAccountInfo[] = {
    S("accno", 50, "资金账号"),
    S("password", 30, "密码").seal(),
    S("server", 50, "期货公司服务器"),
    S("auth1", 100, "授权字段1").seal(),
    S("auth2", 100, "授权字段2").seal(),
    I("status", "登录状态"),
    S("errmsg", 300, "登录信息"),
    B("selected", "登录交易"),
    B("loginmd", "登录行情"),
    B("start", "是否启动"),
    S("str0", 30, "强平条件"),
    S("str1", 30, "操作符"),
    S("str2", 60, "客户名称"),
    S("str3", 60),
    S("str4", 100),
    S("str5", 100),
    I("int0", "下单倍数"),
    I("int1", "运行状态"),
    S("int2", 20),
    S("int3", 20),
    S("int4", 20),
    D("dbl0", "阀值").fmt("#,#0"),
    D("dbl1"),
    D("dbl2"),
    D("dbl3"),
    D("dbl4"),
};
const F kInterfaceType[] = {
    S("name", 50),
    S("value", 100),
};
// The O_ and C_ fields come in pairs with the same captions, and int1 and int2 as well as int3 and
// int4 also share theirs, so code must address these fields by name and not by caption. Lot
// counts, multipliers and retry counts refuse negative input, and the two cancel times accept 3 to
// 9999999. The tick offsets have no bounds, so negative offsets can be entered.
const F kGD[] = {
    A("ID"),
    S("accountID", 20, "跟踪账号"),
    S("follow_accountid", 20, "跟踪账号"),
    B("gd", "是否对冲"),
    I("direction", "方向"),
    I("vol", "固定手数").min(0),
    D("volrate", "下单倍数").min(0),
    I("O_gdtype", "类别"),
    I("O_tickoff", "滑点数"),
    I("O_canceltime", "N秒未成撤单").min(3).max(9999999),
    I("C_gdtype", "类别"),
    I("C_tickoff", "滑点数"),
    I("C_canceltime", "N秒未成撤单").min(3).max(9999999),
    S("instrument", 100, "跟踪品种(,分隔)"),
    S("str0", 30, "多空"),
    S("str1", 30),
    S("str2", 60),
    S("str3", 60),
    S("str4", 120, "不跟品种(,分隔)"),
    S("str5", 120),
    I("int0", "运行状态"),
    I("int1", "追价N跳重下"),
    I("int2", "追价N跳重下"),
    I("int3", "追单次数").min(0),
    I("int4", "追单次数").min(0),
    I("int5"),
    D("dbl0"),
    D("dbl1"),
    D("dbl2"),
    D("dbl3"),
    D("dbl4"),
    D("dbl5"),
};
// Unlike in kFutServers, t1 and speedvalue are not hidden here. A model using the default columns
// therefore shows them, headed by their field names because they have no caption.
const F kServer[] = {
    W("servername", 200, "服务器名称"),
    S("traderserverip", 200, "交易服务器地址"),
    I("traderserverport", "交易端口"),
    I("mdsvrport", "行情端口"),
    S("speed", 21, "网络状况"),
    I64("t1"),
    I("speedvalue"),
    S("BrokerID", 21),
    S("mdserverip", 128, "行情服务器地址"),
    S("CLIENTPRODUCT", 50),
    S("AUTHCODE", 50).seal(),
};
// The volumes of the first price level are doubles, while those of levels two to five are int32.
// Code that walks the levels must handle both types.
const F kMD[] = {
    S("TradingDay", 9, "交易日"),
    S("InstrumentID", 30, "合约代码"),
    S("ExchangeID", 9, "交易所代码"),
    D("LastPrice", "最新价"),
    D("PreSettlementPrice", "昨结算价"),
    D("PreClosePrice", "昨收盘"),
    D("PreOpenInterest", "昨持仓量"),
    D("OpenPrice", "今开盘"),
    D("HighestPrice", "最高价"),
    D("LowestPrice", "最低价"),
    I("Volume", "数量"),
    D("Turnover", "成交金额"),
    D("OpenInterest", "持仓量"),
    D("ClosePrice", "今收盘"),
    D("SettlementPrice", "本次结算价"),
    D("UpperLimitPrice", "涨停板"),
    D("LowerLimitPrice", "跌停板"),
    S("UpdateTime", 9, "修改时间"),
    D("BidPrice1", "买价"),
    D("BidVolume1", "买量"),
    D("AskPrice1", "卖价"),
    D("AskVolume1", "卖量"),
    D("BidPrice2", "买二"),
    I("BidVolume2", "买量二"),
    D("AskPrice2", "卖二"),
    I("AskVolume2", "卖量二"),
    D("BidPrice3", "买三"),
    I("BidVolume3", "买量三"),
    D("AskPrice3", "卖三"),
    I("AskVolume3", "卖量三"),
    D("BidPrice4", "买四"),
    I("BidVolume4", "买量四"),
    D("AskPrice4", "卖四"),
    I("AskVolume4", "卖量四"),
    D("BidPrice5", "买五"),
    I("BidVolume5", "买量五"),
    D("AskPrice5", "卖五"),
    I("AskVolume5", "卖量五"),
    D("AveragePrice", "均价"),
    S("ExchangeInstID", 30, "合约在交易所的代码"),
    D("CurrDelta", "今虚实度"),
    D("PreDelta", "昨虚实度"),
    I("UpdateMillisec", "最后修改毫秒"),
};
// Dates are kept as text of up to nine characters, and the class, phase and position types as
// one-character codes. IsTrading is an int32, so a grid shows it as a right-aligned number and not
// as a check box.
const F kInstrument[] = {
    S("InstrumentID", 31, "合约代码"),
    S("ExchangeID", 9, "交易所代码"),
    S("InstrumentName", 21, "合约名称"),
    S("ExchangeInstID", 31, "合约在交易所的代码"),
    S("ProductID", 31, "产品代码"),
    S("ProductClass", 1, "产品类型"),
    I("DeliveryYear", "交割年份"),
    I("DeliveryMonth", "交割月"),
    I("MaxMarketOrderVolume", "市价单最大下单量"),
    I("MinMarketOrderVolume", "市价单最小下单量"),
    I("MaxLimitOrderVolume", "限价单最大下单量"),
    I("MinLimitOrderVolume", "限价单最小下单量"),
    I("VolumeMultiple", "合约乘数"),
    D("PriceTick", "最小变动价位"),
    S("CreateDate", 9, "创建日"),
    S("OpenDate", 9, "上市日"),
    S("ExpireDate", 9, "到期日"),
    S("StartDelivDate", 9, "开始交割日"),
    S("EndDelivDate", 9, "结束交割日"),
    S("InstLifePhase", 1, "合约状态"),
    I("IsTrading", "当前是否交易"),
    S("PositionType", 1, "持仓类型"),
    S("PositionDateType", 1, "持仓日期类型"),
    D("LongMarginRatio", "多头保证金率").fmt("#,#0.00"),
    D("ShortMarginRatio", "空头保证金率").fmt("#,#0.00"),
    D("OpenRatioByMoney", "开仓手续费率").fmt("#,#0.00"),
    D("OpenRatioByVolume", "开仓手续费"),
    D("CloseRatioByMoney", "平仓手续费率").fmt("#,#0.00"),
    D("CloseRatioByVolume", "平仓手续费"),
    D("CloseTodayRatioByMoney", "平今手续费率").fmt("#,#0.00"),
    D("CloseTodayRatioByVolume", "平今手续费"),
};
// None of these fields has a caption, so grids head them with the field names. TraceStop is a
// boolean here but an int32 in kPreOrder, so a value carried from one to the other needs
// converting. The data source of this dataset has the irregular name given by
// DatasetTableModel::data_source_name.
const F kPreParam[] = {
    S("InstrumentID", 21),   I("StopLost"),  I("TakeProfit"), B("TraceStop"),
    I("WaitTimeForReorder"), B("AutoClose"), I("StopTime"),   I("StopDay"),
};
const F kParamInstrument[] = {
    S("ExchangeID", 9, "交易所代码"),
    S("InstrumentID", 31, "品种代码"),
    S("InstrumentName", 21, "品种名称"),
    B("NotAllowTrade", "禁止交易"),
    I("NotAllowWithPosition", "持仓少于禁止交易"),
};
// Value is text for each parameter, so a number kept here has to be converted by the code that
// reads it.
const F kStgFutPara[] = {
    S("Name", 51),
    S("Value", 51),
};
// The fields captioned in ticks are int32, so they hold whole ticks and a half tick cannot be
// entered. Only Rate and EdgeCancel can hold fractions.
const F kStgFutDetail[] = {
    S("Instrument", 21, "合约"),
    S("BaseInstrument", 21, "Base"),
    I("Div", "Div(Tick)"),
    S("Expiredate", 11),
    D("Rate"),
    I("AskSize"),
    I("AskSpread", "AskSpread(Tick)"),
    I("BidSize"),
    I("BidSpread", "BidSpread(Tick)"),
    I("Front", "追单(Tick)"),
    D("EdgeCancel"),
    I("RiskAdjScale", "RiskAdjScale(Tick)"),
    I("Back", "回撤(Tick)"),
    I("ordercount", "连续下单次数"),
    I("duration", "连续下单间隔"),
};
// Three datasets share this list: mdOrder, mdOrder2 and mdOrderGDS. A field added here appears in
// all of them, and in mdOrderGDS it comes before the two extra fields, whose indexes then move up
// by one.
const F kOrder[] = {
    S("BrokerID", 11, "经纪公司代码"),
    S("InvestorID", 13, "投资者代码"),
    S("InstrumentID", 31, "合约代码"),
    S("OrderRef", 13, "报单引用"),
    S("UserID", 16, "用户代码"),
    S("OrderPriceType", 1, "报单价格条件"),
    S("Direction", 1, "买卖"),
    S("CombOffsetFlag", 5, "开平"),
    S("CombHedgeFlag", 5, "投保"),
    D("LimitPrice", "价格"),
    I("VolumeTotalOriginal", "数量"),
    S("TimeCondition", 1, "有效期类型"),
    S("GTDDate", 9, "GTD日期"),
    S("VolumeCondition", 1, "成交量类型"),
    I("MinVolume", "最小成交量"),
    S("ContingentCondition", 1, "触发条件"),
    D("StopPrice", "止损价"),
    S("ForceCloseReason", 1, "强平原因"),
    I("IsAutoSuspend", "自动挂起标志"),
    S("BusinessUnit", 21, "业务单元"),
    I("RequestID", "请求编号"),
    S("OrderLocalID", 13, "本地报单编号"),
    S("ExchangeID", 9, "交易所代码"),
    S("ParticipantID", 11, "会员代码"),
    S("ClientID", 11, "客户代码"),
    S("ExchangeInstID", 31, "合约在交易所的代码"),
    S("TraderID", 21, "交易所交易员代码"),
    I("InstallID", "安装编号"),
    S("OrderSubmitStatus", 1, "报单提交状态"),
    I("NotifySequence", "报单提示序号"),
    S("TradingDay", 9, "交易日"),
    I("SettlementID", "结算编号"),
    S("OrderSysID", 21, "系统号"),
    S("OrderSource", 1, "报单来源"),
    S("OrderStatus", 1, "报单状态"),
    S("OrderType", 1, "报单类型"),
    I("VolumeTraded", "成交数量"),
    I("VolumeTotal", "剩余数量"),
    S("InsertDate", 9, "报单日期"),
    S("InsertTime", 9, "委托时间"),
    S("ActiveTime", 9, "激活时间"),
    S("SuspendTime", 9, "挂起时间"),
    S("UpdateTime", 9, "最后修改时间"),
    S("CancelTime", 9, "撤销时间"),
    S("ActiveTraderID", 21, "最后修改交易所交易员代码"),
    S("ClearingPartID", 11, "结算会员编号"),
    I("SequenceNo", "序号"),
    I("FrontID", "前置编号"),
    I("SessionID", "会话编号"),
    S("UserProductInfo", 11, "用户端产品信息"),
    S("StatusMsg", 81, "状态信息"),
    I("UserForceClose", "用户强平标志"),
    S("ActiveUserID", 16, "操作用户代码"),
    I("BrokerOrderSeq", "委托号"),
    S("RelativeOrderSysID", 21, "相关报单"),
};
// Serves both mdTrade and mdTrade2. OrderRef, OrderSysID, ExchangeID and InstrumentID have the
// same lengths as in kOrder, so a value that fits one table fits the other when trades are matched
// to orders; keep the lengths in step.
const F kTrade[] = {
    S("BrokerID", 11, "经纪公司代码"),
    S("InvestorID", 13, "投资者代码"),
    S("InstrumentID", 31, "合约代码"),
    S("OrderRef", 13, "报单引用"),
    S("UserID", 16, "用户代码"),
    S("ExchangeID", 9, "交易所代码"),
    S("TradeID", 21, "成交编号"),
    S("Direction", 1, "买卖方向"),
    S("OrderSysID", 21, "系统号"),
    S("ParticipantID", 11, "会员代码"),
    S("ClientID", 11, "客户代码"),
    S("TradingRole", 1, "交易角色"),
    S("ExchangeInstID", 31, "合约在交易所的代码"),
    S("OffsetFlag", 1, "开平标志"),
    S("HedgeFlag", 1, "投机套保标志"),
    D("Price", "价格"),
    I("Volume", "数量"),
    S("TradeDate", 9, "成交日期"),
    S("TradeTime", 9, "成交时间"),
    S("TradeType", 1, "成交类型"),
    S("PriceSource", 1, "成交价来源"),
    S("TraderID", 21, "交易所交易员代码"),
    S("OrderLocalID", 13, "本地报单编号"),
    S("ClearingPartID", 11, "结算会员编号"),
    S("BusinessUnit", 21, "业务单元"),
    I("SequenceNo", "序号"),
    S("TradingDay", 9),
    I("SettlementID", "结算编号"),
    I("BrokerOrderSeq", "委托号"),
    S("TradeDayTime", 20),
};
// Also copied to mdPosition2, where build replaces the caption of PositionDate, so that field must
// keep its name. CashIn has the same caption and format as AveragePrice, and the two frozen
// amounts share a caption too, so the field name is what tells them apart. Under format_number,
// the pattern "#,#0.##" drops trailing zeros: 1200.5 shows as "1,200.5".
const F kPosition[] = {
    S("InstrumentID", 31, "合约代码"),
    S("BrokerID", 11, "经纪公司代码"),
    S("InvestorID", 13, "投资者代码"),
    S("PosiDirection", 2, "持仓多空方向"),
    S("HedgeFlag", 2, "投机套保标志"),
    S("PositionDate", 1, " 属性"),
    I("YdPosition", "昨日持仓"),
    I("TodayPosition", "今日持仓"),
    I("Position", "总持仓"),
    I("LongFrozen", "多头冻结"),
    I("ShortFrozen", "空头冻结"),
    D("LongFrozenAmount", "开仓冻结金额"),
    D("ShortFrozenAmount", "开仓冻结金额"),
    I("OpenVolume", "开仓量"),
    I("CloseVolume", "平仓量"),
    D("OpenAmount", "开仓金额").fmt("#,#0.##"),
    D("CloseAmount", "平仓金额").fmt("#,#0.##"),
    D("PositionCost", "持仓成本").fmt("#,#0.##"),
    D("PreMargin", "上次占用的保证金").fmt("#,#0.##"),
    D("UseMargin", "占用的保证金").fmt("#,#0.##"),
    D("FrozenMargin", "冻结的保证金").fmt("#,#0.##"),
    D("FrozenCash", "冻结的资金").fmt("#,#0.##"),
    D("FrozenCommission", "冻结的手续费").fmt("#,#0.##"),
    D("CashIn", "持仓均价").fmt("#,#0.###"),
    D("Commission", "手续费").fmt("#,#0.##"),
    D("CloseProfit", "平仓盈亏").fmt("#,#0.##"),
    D("PositionProfit", "持仓盈亏").fmt("#,#0.##"),
    D("PreSettlementPrice", "上次结算价"),
    D("SettlementPrice", "本次结算价"),
    S("TradingDay", 9, "交易日"),
    I("SettlementID", "结算编号"),
    D("OpenCost", "开仓成本"),
    D("ExchangeMargin", "交易所保证金"),
    I("CombPosition", "组合成交形成的持仓"),
    I("CombLongFrozen", "组合多头冻结"),
    I("CombShortFrozen"),
    D("CloseProfitByDate", "逐日盯市平仓盈亏"),
    D("CloseProfitByTrade", "逐笔对冲平仓盈亏"),
    D("MarginRateByMoney", "保证金率"),
    D("MarginRateByVolume", "保证金率(按手数)"),
    D("AveragePrice", "持仓均价").fmt("#,#0.###"),
    S("key", 40),
};
// Money columns use "#,#0.00" here, which keeps both decimals, so 1200.5 reads "1,200.50" where
// the pattern in kPosition gives "1,200.5".
const F kPositionDetail[] = {
    S("InstrumentID", 31, "合约代码"),
    S("BrokerID", 11, "经纪公司代码"),
    S("InvestorID", 13, "投资者代码"),
    S("HedgeFlag", 1, "投机套保标志"),
    S("Direction", 1, "买卖"),
    S("OpenDate", 9, "开仓日期"),
    S("TradeID", 21, "成交编号"),
    I("Volume", "数量"),
    D("OpenPrice", "开仓价").fmt("#,#0.00"),
    S("TradingDay", 9, "交易日"),
    I("SettlementID", "结算编号"),
    S("TradeType", 1, "成交类型"),
    S("CombInstrumentID", 31, "组合合约代码"),
    S("ExchangeID", 9, "交易所代码"),
    D("CloseProfitByDate", "逐日盯市平仓盈亏").fmt("#,#0.00"),
    D("CloseProfitByTrade", "逐笔对冲平仓盈亏").fmt("#,#0.00"),
    D("PositionProfitByDate", "逐日盯市持仓盈亏").fmt("#,#0.00"),
    D("PositionProfitByTrade", "逐笔对冲持仓盈亏").fmt("#,#0.00"),
    D("Margin", "投资者保证金").fmt("#,#0.00"),
    D("ExchMargin", "交易所保证金"),
    D("MarginRateByMoney", "保证金率"),
    D("MarginRateByVolume", "保证金率(按手数)"),
    D("LastSettlementPrice", "昨结算价"),
    D("SettlementPrice", "结算价"),
    I("CloseVolume", "平仓量"),
    D("CloseAmount", "平仓金额"),
};
// TotalAmt is an int32 captioned as a position quantity, not an amount of money. ComTradeID and
// TradeID are separate numbers with separate captions and are easily confused.
const F kPositionCombDetail[] = {
    S("TradingDay", 9, "交易日"),
    S("OpenDate", 9, "开仓日期"),
    S("ExchangeID", 9, "交易所代码"),
    I("SettlementID", "结算编号"),
    S("BrokerID", 11, "经纪公司代码"),
    S("InvestorID", 13, "投资者代码"),
    S("ComTradeID", 21, "组合编号"),
    S("TradeID", 21, "撮合编号"),
    S("InstrumentID", 31, "合约代码"),
    S("HedgeFlag", 1, "投保"),
    S("Direction", 1, "买卖"),
    I("TotalAmt", "持仓量"),
    D("Margin", "投资者保证金").fmt("#,#0.00"),
    D("ExchMargin", "交易所保证金"),
    D("MarginRateByMoney", "保证金率"),
    D("MarginRateByVolume", "保证金率(按手数)"),
    I("LegID", "单腿编号"),
    I("LegMultiple", "单腿乘数"),
    S("CombInstrumentID", 31, "组合持仓合约编码"),
};
// Field names matter to build, which derives mdTradingAccount2 from this list: it leaves out names
// starting with QP_ and moves CurrencyID to the end. A new field with that prefix will therefore
// be absent from the derived dataset. The % in RiskDegree's pattern is literal text, so the value
// must already be a percentage: 85.26 shows as "85.3%", but 0.85 shows as "0.9%".
const F kTradingAccount[] = {
    S("BrokerID", 11, "经纪公司代码"),
    S("AccountID", 13, "资金帐号"),
    S("CurrencyID", 4, "币种"),
    D("PreMortgage", "上次质押金额").fmt("#,#0"),
    D("PreCredit", "上次信用额度").fmt("#,#0"),
    D("PreDeposit", "上次存款额").fmt("#,#0"),
    D("PreBalance", "上次结算准备金").fmt("#,#0"),
    D("PreMargin", "上次占用的保证金").fmt("#,#0"),
    D("InterestBase", "利息基数").fmt("#,#0"),
    D("Interest", "利息收入").fmt("#,#0"),
    D("Deposit", "入金金额").fmt("#,#0"),
    D("Withdraw", "出金金额").fmt("#,#0"),
    D("FrozenMargin", "下单冻结").fmt("#,#0"),
    D("FrozenCash", "冻结的资金").fmt("#,#0"),
    D("FrozenCommission", "冻结的手续费").fmt("#,#0"),
    D("CurrMargin", "当前保证金总额").fmt("#,#0"),
    D("CashIn", "资金差额").fmt("#,#0"),
    D("Commission", "手续费").fmt("#,#0.##"),
    D("CloseProfit", "平仓盈亏").fmt("#,#0"),
    D("PositionProfit", "持仓盈亏").fmt("#,#0"),
    D("Balance", "期货结算准备金").fmt("#,#0"),
    D("Available", "可用资金").fmt("#,#0"),
    D("WithdrawQuota", "可取资金").fmt("#,#0"),
    D("Reserve", "基本准备金").fmt("#,#0"),
    S("TradingDay", 9, "交易日"),
    I("SettlementID", "结算编号"),
    D("Credit", "信用额度").fmt("#,#0"),
    D("Mortgage", "质押金额").fmt("#,#0"),
    D("ExchangeMargin", "交易所保证金").fmt("#,#0"),
    D("DeliveryMargin", "投资者交割保证金").fmt("#,#0"),
    D("ExchangeDeliveryMargin", "交易所交割保证金").fmt("#,#0"),
    D("EquityStatic", "静态权益").fmt("#,#0"),
    D("EquityDynamic", "动态权益").fmt("#,#0"),
    D("RiskDegree", "风险度").fmt("#0.0%"),
    S("MainInstrumentID", 21, "主力合约"),
    I("Position", "持仓"),
    I("QP_CONDITION", "强平条件"),
    S("QP_OPERATOR", 5, "操作符"),
    D("QP_VALUE", "阀值"),
};
const F kExchange[] = {
    S("ExchangeID", 9, "交易所代码"),
    S("ExchangeName", 31, "交易所名称"),
    S("ExchangeProperty", 1, "交易所属性"),
};
const F kInvestor[] = {
    S("BrokerID", 11, "经纪公司代码"),
    S("AccountID", 13, "资金帐号"),
    S("AccountName", 81, "客户名称"),
};
// Only BankAmt has a caption; the other columns are headed by their field names.
const F kAccRegister[] = {
    S("TradeDay", 9),
    S("BankID", 6),
    S("BankBranchID", 6),
    S("BankAccount", 50),
    S("BrokerID", 11),
    S("BrokerBranchID", 31),
    S("AccountID", 20),
    S("IdentifiedCardNo", 51),
    S("CustomerName", 51),
    S("CurrencyID", 4),
    S("RegDate", 9),
    S("OutDate", 9),
    S("BankAccType", 2),
    S("BankInfo", 50),
    D("BankAmt", "银行余额").fmt("#,#0.00"),
};
// Several lengths differ from the fields of the same name in kAccRegister, for example BankID with
// 5 against 6 and BrokerID with 12 against 11, so neither table can stand in for the other.
const F kTransferSerial[] = {
    I("PlateSerial", "平台流水号"),
    S("TradeDate", 9, "交易发起方日期"),
    S("TradingDay", 9, "交易日期"),
    S("TradeTime", 30, "交易时间"),
    S("TradeCode", 7, "交易代码"),
    I("SessionID", "会话编号"),
    S("BankID", 5, "银行编码"),
    S("BankBranchID", 6, "银行分支机构编码"),
    S("BankAccType", 2, "银行帐号类型"),
    S("BankAccount", 50, "银行帐号"),
    S("BankSerial", 15, "银行流水号"),
    S("BrokerID", 12, "期货公司编码"),
    S("BrokerBranchID", 32, "期商分支机构代码"),
    S("FutureAccType", 2, "期货公司帐号类型"),
    S("AccountID", 15, "投资者帐号"),
    S("InvestorID", 15, "投资者代码"),
    I("FutureSerial", "期货公司流水号"),
    S("IdentifiedCardNo", 52, "证件号码"),
    S("CurrencyID", 5, "币种代码"),
    D("TradeAmount", "交易金额"),
    D("CustFee", "应收客户费用"),
    D("BrokerFee", "应收期货公司费用"),
    S("AvailabilityFlag", 2, "有效标志"),
    S("OperatorCode", 18, "操作员"),
    I("ErrorID", "错误代码"),
    S("ErrorMsg", 82, "错误信息"),
    S("TradeCodeName", 30),
};
// The message is wide text of up to 2048 characters, against plain text of 512 in the two log
// tables that follow. A message that fits here may be too long for those.
const F kApplog[] = {
    S("time", 11, "时间"),
    I("level", "级别"),
    W("logstr", 2048, "系统日志"),
};
const F kGDLog[] = {
    S("time", 11, "时间"),
    I("level", "级别"),
    S("logstr", 512, "操作日志"),
};
// Has the same fields as kGDLog but is a separate table, so a change to one does not reach the
// other.
const F kStrategyLog[] = {
    S("time", 11, "时间"),
    I("level", "级别"),
    S("logstr", 512, "操作日志"),
};
const F kStrategy[] = {
    S("name", 51, "策略名称"),
    I("status", "状态"),
    S("instrument", 51, "交易合约"),
    S("comment", 100, "备注"),
};
const F kStgFutInfo[] = {
    S("Instrument", 21, "合约"), I("PosLong", "多仓位"), I("PosShort", "空仓位"), D("TV"),
    D("PriceBuy", "买价"),       D("PriceSell", "卖价"), I("ordercount"),
};
// datakey is hidden but remains a field of the dataset. A model with default columns still
// contains it and reports it through column_hidden, leaving the view to hide it.
const F kPublish[] = {
    S("datakey", 21, "数据类别").hide(),
    S("dataname", 61, "数据名称"),
    S("value", 255, "数据内容"),
    I("dataorder"),
};
// Here time has the time-of-day type, which grids align to the right. TraceStop is an int32 and so
// shows as a number, while AutoClose is a boolean and shows as a check box.
const F kPreOrder[] = {
    S("name", 21),
    T("time", "时间"),
    S("Instrument", 21, "合约"),
    S("Direction", 1, "买卖"),
    D("Price", "价格"),
    I("Vol", "数量"),
    I("WaitTimeForReorder", "等待N秒重下"),
    I("StopLost", "止损(点)"),
    I("TakeProfit", "止盈(点)"),
    I("TraceStop", "追踪止损"),
    S("StatusMsg", 100, "状态信息"),
    I("Status", "状态"),
    B("AutoClose", "自动下平仓单"),
    I("StopTime", "强平时间(秒)"),
    I("StopDay", "收盘前Ns平仓"),
};
const F kAccountName[] = {
    S("accountid", 40),
    S("accountname", 80),
};

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to maintain. The output keeps the table's order, which becomes the dataset's field order
// and the default column order.
template <size_t N>
std::vector<FieldDef> defs(const F (&table)[N]) {
  std::vector<FieldDef> out;
  for (const F& f : table) {
    FieldDef d(f.name, f.type, f.size);
    d.caption = f.caption;
    d.format = f.format;
    d.hidden = f.hidden;
    d.secret = f.sealed;
    // Bounds are passed on only when the table set them; copying low and high regardless would
    // give the other fields a range of 0 to 0.
    if (f.has_low) d.min_value = f.low;
    if (f.has_high) d.max_value = f.high;
    out.push_back(std::move(d));
  }
  return out;
}

// Matches the exact name and returns null when it is absent. The pointer refers to an element of
// the vector, so it must not be kept across a push_back, which may move the elements.
FieldDef* find(std::vector<FieldDef>& fields, std::string_view name) {
  for (FieldDef& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The std::less<> comparator lets the map be searched with a string_view without building a string
// first. Names are typed out by hand here, and operator[] creates an empty list for a misspelt
// one, so the names read in the second half must match those filed in the first.
std::map<std::string, std::vector<FieldDef>, std::less<>> build() {
  std::map<std::string, std::vector<FieldDef>, std::less<>> c;
  c["mdFutServers"] = defs(kFutServers);
  c["mdAccountInfo"] = defs(kAccountInfo);
  c["mdInterfaceType"] = defs(kInterfaceType);
  c["mdGD"] = defs(kGD);
  c["mdServer"] = defs(kServer);
  c["mdMD"] = defs(kMD);
  c["mdInstrument"] = defs(kInstrument);
  c["mdPreParam"] = defs(kPreParam);
  c["mdParamInstrument"] = defs(kParamInstrument);
  c["mdStgFutPara"] = defs(kStgFutPara);
  c["mdStgFutDetail"] = defs(kStgFutDetail);
  c["mdOrder"] = defs(kOrder);
  c["mdTrade"] = defs(kTrade);
  c["mdPosition"] = defs(kPosition);
  c["mdPositionDetail"] = defs(kPositionDetail);
  c["mdPositionCombDetail"] = defs(kPositionCombDetail);
  c["mdTradingAccount"] = defs(kTradingAccount);
  c["mdExchange"] = defs(kExchange);
  c["mdInvestor"] = defs(kInvestor);
  c["mdAccRegister"] = defs(kAccRegister);
  c["mdTransferSerial"] = defs(kTransferSerial);
  c["mdApplog"] = defs(kApplog);
  c["mdGDLog"] = defs(kGDLog);
  c["mdStrategyLog"] = defs(kStrategyLog);
  c["mdStrategy"] = defs(kStrategy);
  c["mdStgFutInfo"] = defs(kStgFutInfo);
  c["mdPublish"] = defs(kPublish);
  c["mdPreOrder"] = defs(kPreOrder);
  c["mdAccountName"] = defs(kAccountName);

  // Sample accounts: the order accounts' fields, without the forced-close captions and format.
  c["mdAccountInfo2"] = c["mdAccountInfo"];
  // Changes only the copy; mdAccountInfo keeps its captions and format. With the caption cleared,
  // the column heading falls back to the field name, such as "str0". The sealed marks were copied
  // along and stay in force.
  for (const char* name : {"str0", "str1", "dbl0"}) {
    FieldDef* f = find(c["mdAccountInfo2"], name);
    f->caption.clear();
    f->format.clear();
  }
  // A std::map keeps references to its elements valid when others are inserted, so reading one
  // entry while creating another in the same statement works.
  c["mdOrder2"] = c["mdOrder"];
  c["mdOrderGDS"] = c["mdOrder"];
  // The extra fields go at the end, so the shared fields have the same indexes in mdOrder and
  // mdOrderGDS.
  c["mdOrderGDS"].push_back(FieldDef("orderkey", FieldType::kText, 24));
  c["mdOrderGDS"].push_back(FieldDef("GDRequestID", FieldType::kInt32));
  c["mdTrade2"] = c["mdTrade"];
  c["mdPosition2"] = c["mdPosition"];
  find(c["mdPosition2"], "PositionDate")->caption = "持仓日期类型";
  std::vector<FieldDef> funds;
  // Holds CurrencyID until the loop is over. The source list must contain that field, or a
  // default-constructed FieldDef would be appended in its place.
  FieldDef currency;
  for (const FieldDef& f : c["mdTradingAccount"]) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // QP_VALUE is skipped, while a name with QP_ further along would be kept.
    if (f.name.rfind("QP_", 0) == 0) continue;
    if (f.name == "CurrencyID") {
      currency = f;
      continue;
    }
    funds.push_back(f);
  }
  // The order BrokerID, AccountID, CurrencyID, PreMortgage thus becomes BrokerID, AccountID,
  // PreMortgage and so on, ending with Position and CurrencyID.
  funds.push_back(currency);
  c["mdTradingAccount2"] = std::move(funds);
  return c;
}

// The static is initialised once, even when several threads make the first call together. The map
// is deliberately left allocated, so it can still be used by code that runs while other static
// objects are being destroyed.
const std::map<std::string, std::vector<FieldDef>, std::less<>>& catalogue() {
  static const auto* c = new std::map<std::string, std::vector<FieldDef>, std::less<>>(build());
  return *c;
}

}  // namespace

// The name must match exactly, including case and the md prefix; an unknown one gives null. The
// caller must not delete the list, which belongs to the catalogue.
const std::vector<FieldDef>* catalogue_fields(std::string_view dataset) {
  auto it = catalogue().find(dataset);
  return it == catalogue().end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order, not in the order build files them: mdOrder, mdOrder2,
// then mdOrderGDS. The derived datasets are included.
std::vector<std::string> catalogue_datasets() {
  std::vector<std::string> names;
  for (const auto& [name, fields] : catalogue()) names.push_back(name);
  return names;
}

// Returns null for a name the catalogue lacks, so callers must check before use. Each successful
// call creates a separate Dataset owned by the caller, and two datasets made from the same name
// share no records.
std::unique_ptr<Dataset> make_catalogue_dataset(std::string_view name) {
  const std::vector<FieldDef>* fields = catalogue_fields(name);
  if (!fields) return nullptr;
  return std::make_unique<Dataset>(std::string(name), *fields);
}

}  // namespace terminal
