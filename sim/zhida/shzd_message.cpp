// CShZdMessage: a message type and text values under integer tags.
#include <map>
#include <string>

#include "api/zhida/shzd_trade_lib.h"

struct CShZdMessage::Impl {
  std::string type;
  std::map<int, std::string> tags;
};

CShZdMessage::CShZdMessage() : impl_(new Impl) {}

CShZdMessage::~CShZdMessage() { delete impl_; }

// Deep copy: each message owns its own Impl, so the destructor's delete never hits a shared one.
CShZdMessage::CShZdMessage(const CShZdMessage& other) : impl_(new Impl(*other.impl_)) {}

CShZdMessage& CShZdMessage::operator=(const CShZdMessage& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}

void CShZdMessage::SetMsgType(const char* type) { impl_->type = type ? type : ""; }

const char* CShZdMessage::GetMesgType() const { return impl_->type.c_str(); }

void CShZdMessage::SetTag(int tag, const char* value) { impl_->tags[tag] = value ? value : ""; }

// An absent tag reads as "", the same as one set to null. The pointer lasts until that tag is set
// again or the message is assigned or destroyed.
const char* CShZdMessage::GetString(int tag) const {
  auto it = impl_->tags.find(tag);
  return it == impl_->tags.end() ? "" : it->second.c_str();
}
