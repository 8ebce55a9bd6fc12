/*
 * Turns the fixed-size fields of one settings record into a FollowLink. ParseFollowLink refuses no
 * record, so its caller needs KeepsLink to learn whether the link yields a volume.
 */
#include "copytrade/follow_link.h"

#include <cstring>

#include "common/text_helpers.h"

std::string FieldText(const char* field, size_t size) {
  // A completely filled field has no NUL, so the search must stop at size.
  return std::string(field, strnlen(field, size));
}

std::string MakeProductList(const char* list, size_t size) {
  // With a comma on both sides a whole code can be searched for: "cu,al" becomes ",CU,AL,", where
  // ",C," is not found.
  std::string text = ",";
  text += FieldText(list, size);
  text += ',';
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool KeepsLink(const FollowLink& link) {
  return link.fixed_volume > 0 || link.ratio > kMinFollowRatio;
}

FollowLink ParseFollowLink(const st_cpack& record) {
  const st_cpack_body& body = record.body;
  FollowLink link;
  copy_text_bounded(link.sample_account, sizeof link.sample_account,
                    FieldText(body.sname2).c_str());
  link.fixed_volume = body.lvol0;
  link.open_mode = body.lvol1;
  link.open_ticks = body.lvol2;
  link.open_interval = body.lvol3;
  link.open_reorder_ticks = body.lvol4;
  // lvol5 is not read, so the close settings start one field later than the open ones would
  // suggest.
  link.close_mode = body.lvol6;
  link.close_ticks = body.lvol7;
  link.close_interval = body.lvol8;
  link.close_reorder_ticks = body.lvol9;
  link.market = body.lvol10;
  link.open_reorder_limit = body.lvol11;
  link.close_reorder_limit = body.lvol12;
  link.ratio = body.damt0;
  link.reverse = body.lsafe_level;
  link.active = body.lwithdraw_flag;
  link.side_filter = body.lbank_acc_type2;
  if (link.open_interval < kMinReorderIntervalSeconds)
    link.open_interval = kMinReorderIntervalSeconds;
  if (link.close_interval < kMinReorderIntervalSeconds)
    link.close_interval = kMinReorderIntervalSeconds;
  link.include = MakeProductList(body.vsvarstr2, sizeof body.vsvarstr2);
  link.exclude = MakeProductList(body.vsvarstr3, sizeof body.vsvarstr3);
  return link;
}
