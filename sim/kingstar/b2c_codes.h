// Error codes of KSInterB2C. Library codes are what ordinals 2, 3, 6 and 8 return;
// reply codes travel inside an "N" reply (item 4) like the broker's own error numbers,
// which keep their numbers and texts. Texts (UTF-8 here) go out GBK through ordinal 1.
#pragma once

namespace ksb2c {

// Library codes (results of the ordinals).
constexpr int kErrNotStarted = 1001;   // ordinal 2 and 3 have not both succeeded
constexpr int kErrBadArgument = 1002;  // a null buffer or an unreadable request text
constexpr int kErrConnect = 1003;      // no session could be opened at host:port
constexpr int kErrNoSession = 1004;    // no logged-in session for the head's account and password
constexpr int kErrTimeout = 1005;      // the reply did not come within the bound
constexpr int kErrSessionLost = 1006;  // the session ended; log in again
constexpr int kErrInitFirst = 1007;    // ordinal 3 before ordinal 2

// Reply codes ("N" replies the library answers itself).
constexpr int kReplyNoMoreRecords = 1101;  // function 0 after the last record
constexpr int kReplyUnknownFunction = 1102;
constexpr int kReplyOrderNotFound = 1103;  // 6020 / 6022 of an order number not known
constexpr int kReplyBadFields = 1104;      // a request's fields cannot be read

// The text of a code (UTF-8), or null for a code the library does not know.
inline const char* CodeText(int code) {
  switch (code) {
    case 0:
      return "成功";
    case kErrNotStarted:
      return "接口未初始化或未启动";
    case kErrBadArgument:
      return "参数错误";
    case kErrConnect:
      return "连接服务器失败";
    case kErrNoSession:
      return "该账号未登录";
    case kErrTimeout:
      return "等待应答超时";
    case kErrSessionLost:
      return "与服务器的连接已断开，请重新登录";
    case kErrInitFirst:
      return "请先初始化接口";
    case kReplyNoMoreRecords:
      return "没有更多记录";
    case kReplyUnknownFunction:
      return "不支持的功能号";
    case kReplyOrderNotFound:
      return "找不到委托";
    case kReplyBadFields:
      return "请求字段有误";
    default:
      return nullptr;
  }
}

}  // namespace ksb2c
