/*
 * Answers one request text against a ServiceState. Handle lets Answer split the text on '|', pick
 * a case by type and build the replies, then derives ok from the first reply. The served types
 * share a pattern: check the password or the session, refuse with an error reply, or act and set
 * changed where the saved state differs. Nothing here writes the file, so the caller has to save
 * when changed is set. Item positions differ by type, so the layout beside each case governs its
 * item() indexes.
 */
#include "sim/accountsvc/service_handler.h"

#include <cstdlib>

#include "common/gbk.h"

namespace accountsvc {

namespace {

// Keeps empty items, so "a||b" gives three and an empty text gives one; positions stay fixed when
// a field is blank.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('|', start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// A reply with the common items; message_utf8 goes out as GBK.
std::string reply(int type, int error, bool last, const char* message_utf8) {
  // For example, type 1001 with error 1 and last true gives "R|1001|1|1|" and the message.
  return "R|" + std::to_string(type) + "|" + std::to_string(error) + "|" + (last ? "1" : "0") +
         "|" + utf8_to_gbk(message_utf8);
}

// Gives 0 for an empty or non-numeric item, an id OpenSession never hands out.
int number(const std::string& item) { return std::atoi(item.c_str()); }

}  // namespace

std::string push_text(const std::string& key, const std::string& value) {
  return "R|2003|0|1|" + key + "|" + value;
}

HandledRequest ServiceHandler::Handle(const std::string& text) {
  HandledRequest out = Answer(text);
  // Matches the start of the first reply only: "R|1001|0|" is success, while "R|1001|1|" is not.
  // Without replies ok is false.
  out.ok =
      !out.replies.empty() && out.replies[0].rfind("R|" + std::to_string(out.type) + "|0|", 0) == 0;
  return out;
}

HandledRequest ServiceHandler::Answer(const std::string& text) {
  HandledRequest out;
  const std::vector<std::string> items = split(text);
  if (items.size() < 2 || items[0] != "R" || items[1].empty() ||
      items[1].find_first_not_of("0123456789") != std::string::npos)
    return out;
  out.understood = true;
  out.type = number(items[1]);
  // Reads a missing item as empty, so a short request never reads past the end.
  auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
  const int type = out.type;

  switch (type) {
    case 1001: {  // R|1001|session|user|password|0|version|ip|mac|station
      out.user = item(3);
      if (!state_->CheckPassword(out.user, item(4))) {
        out.replies.push_back(reply(type, kBadLogin, true, "用户名或密码错误"));
        return out;
      }
      // A login that names one of the user's live sessions resumes it (the client's
      // keep-alive repeats its login with the session it was given).
      int session = number(item(2));
      if (state_->SessionBelongsTo(session, out.user)) {
        // Leaves changed false, because the time of last use is not kept in the file.
        state_->TouchSession(session);
      } else {
        // A new login replaces the user's earlier session.
        session = state_->OpenSession(out.user);
        out.changed = true;
      }
      out.replies.push_back(reply(type, kOk, true, "登录成功") + "|" + std::to_string(session) +
                            "|" + out.user);
      return out;
    }
    case 1000: {  // R|1000|session|user|password|...
      out.user = item(3);
      const int session = number(item(2));
      if (!state_->SessionBelongsTo(session, out.user)) {
        out.replies.push_back(reply(type, kBadSession, true, "会话无效"));
        return out;
      }
      state_->CloseSession(session);
      out.changed = true;
      out.replies.push_back(reply(type, kOk, true, "已退出"));
      return out;
    }
    case 1002: {  // R|1002|flag|session|user|name|intf|broker|add1|add2|auth3|auth1|auth2
      out.user = item(4);
      if (!state_->SessionBelongsTo(number(item(3)), out.user)) {
        out.replies.push_back(reply(type, kBadSession, true, "会话无效"));
        return out;
      }
      state_->TouchSession(number(item(3)));
      // Items 5 to 12 are the entry, hence 13. The session is already touched, so even a refused
      // record keeps it alive.
      if (items.size() < 13 || item(5).empty()) {
        out.replies.push_back(reply(type, kBadRequest, true, "服务器记录不完整"));
        return out;
      }
      // The order must follow ServerEntry's fields, where auth3 comes before auth1 and auth2.
      state_->SaveEntry(out.user, ServerEntry{item(5), item(6), item(7), item(8), item(9), item(10),
                                              item(11), item(12)});
      out.changed = true;
      out.replies.push_back(reply(type, kOk, true, "保存成功"));
      return out;
    }
    case 1003: {  // R|1003|flag|session|user|name
      out.user = item(4);
      if (!state_->SessionBelongsTo(number(item(3)), out.user)) {
        out.replies.push_back(reply(type, kBadSession, true, "会话无效"));
        return out;
      }
      state_->TouchSession(number(item(3)));
      if (!state_->DeleteEntry(out.user, item(5))) {
        out.replies.push_back(reply(type, kNoSuchEntry, true, "服务器不存在"));
        return out;
      }
      out.changed = true;
      out.replies.push_back(reply(type, kOk, true, "删除成功"));
      return out;
    }
    case 1004: {  // R|1004|session|user|old|0|version|ip|mac|station|new
      out.user = item(3);
      // Needs the old password, not a session, and leaves open sessions as they are.
      if (!state_->CheckPassword(out.user, item(4))) {
        out.replies.push_back(reply(type, kBadLogin, true, "用户名或密码错误"));
        return out;
      }
      if (item(10).empty()) {
        out.replies.push_back(reply(type, kBadRequest, true, "新密码为空"));
        return out;
      }
      // Cannot miss: the check above has found the user, so the result is not tested.
      state_->SetPassword(out.user, item(10));
      out.changed = true;
      out.replies.push_back(reply(type, kOk, true, "密码已修改"));
      return out;
    }
    case 2002: {  // R|2002|session|user
      out.user = item(3);
      if (!state_->SessionBelongsTo(number(item(2)), out.user)) {
        out.replies.push_back(reply(type, kBadSession, true, "会话无效"));
        return out;
      }
      state_->TouchSession(number(item(2)));
      const std::vector<ServerEntry> entries = state_->Entries(out.user);
      // An empty list still needs one reply with the last flag set, or the client would get no
      // answer at all.
      if (entries.empty()) {
        out.replies.push_back(reply(type, kNoEntries, true, "没有保存的服务器"));
        return out;
      }
      for (size_t i = 0; i < entries.size(); ++i) {
        const ServerEntry& e = entries[i];
        // Three entries go out as three replies with last flags 0, 0 and 1; the entry name takes
        // the place of the message.
        const bool last = i + 1 == entries.size();
        out.replies.push_back("R|2002|0|" + std::string(last ? "1" : "0") + "|" + e.name + "|" +
                              e.interface_type + "|" + e.broker_id + "|" + e.add1 + "|" + e.add2 +
                              "|" + e.auth3 + "|" + e.auth1 + "|" + e.auth2);
      }
      return out;
    }
    default:
      out.replies.push_back(reply(type, kUnsupported, true, "不支持的请求"));
      return out;
  }
}

}  // namespace accountsvc
