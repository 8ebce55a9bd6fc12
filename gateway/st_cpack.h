// The record every request, answer and event travels in between the libraries.
//
// st_cpack is 4709 bytes, byte-packed and little-endian. Its texts are GBK and
// NUL-terminated within their fields. The body starts at record offset 130, so a broker
// record inside it is misaligned: copy it in and out with put_body/get_body, never cast
// the body to a record type, and never take the address of a packed int32/double member
// (use read_unaligned/write_unaligned with the member's byte address instead). Reading
// or assigning a member by name is fine; binding one to a reference is not (std::min,
// gtest's EXPECT_EQ: pass a copy such as uint32_t{pack.rid}).
//
// Ownership: the caller owns the record it passes in; a callee copies what it keeps. A
// record given to an OnResponseCallback is valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/export.h"
#include "gateway/type_codes.h"

// The 130 header bytes plus the 4579 body bytes. A copy moves all of them whatever the record
// carries, so 6000 waiting records hold 28,254,000 bytes of record data.
constexpr size_t kCpackSize = 4709;
// Upper bound for the type given to put_body and get_body, checked there at compile time.
constexpr size_t kCpackBodySize = 4579;
// The header ends here: reserved3 starts at 98 and 98 + 32 = 130. 130 is a multiple of neither 4
// nor 8, which is why the body is reached by memcpy.
constexpr size_t kCpackBodyOffset = 130;
// Counts the terminator, so an account has at most 32 bytes of text.
constexpr size_t kCpackAccountSize = 33;
constexpr size_t kCpackIntfIdSize = 33;
// Size of vsmess and of the four vsvarstr fields, each with room for 255 bytes and the terminator.
// Changing it alone does not resize them, because the struct spells out 256; the last offset check
// would then stop the build.
constexpr size_t kCpackLongTextSize = 256;

#pragma pack(push, 1)

// The named fields of the body. A record carrying a broker record uses the body's first
// bytes for it; named fields beyond that record's size stay usable.
struct st_cpack_body {
  // Body offset 0, the first bytes a broker record overwrites. A 300-byte record covers record
  // offsets 130 to 429: everything through lvol9 plus the first byte of lvol10. lvol11, at 433,
  // and the fields after it keep their values.
  char scust_no[11];
  char scust_no2[11];
  char sholder_ac_no[16];
  char sholder_ac_no2[16];
  char sholder_type[3];
  char sholder_type2[3];
  // Twenty bytes of text and the terminator, room for ten two-byte GBK characters. A longer text
  // must be cut between characters, or the last one is left as half a pair.
  char sname[21];
  char sname2[21];
  char sall_name[81];
  char smarket_code[2];
  char smarket_code2[2];
  // Room for eight characters and the terminator, the same for all four dates and four times.
  // Copying nine characters in would leave no NUL for a reader to stop at.
  char sdate0[9];
  char sdate1[9];
  char sdate2[9];
  char sdate3[9];
  char stime0[9];
  char stime1[9];
  char stime2[9];
  char stime3[9];
  // The texts before it add up to 259 bytes, so packing places this integer at body offset 259.
  // With default alignment the compiler would insert a byte and start it at 260, moving the fields
  // behind it as well.
  int32_t lvol0;
  int32_t lvol1;
  int32_t lvol2;
  int32_t lvol3;
  int32_t lvol4;
  int32_t lvol5;
  int32_t lvol6;
  int32_t lvol7;
  int32_t lvol8;
  int32_t lvol9;
  int32_t lvol10;
  int32_t lvol11;
  int32_t lvol12;
  // First of 34 consecutive doubles. Even in a record that starts on an 8-byte boundary they are
  // misaligned, since 441 leaves remainder 1 when divided by 8 and the step is 8.
  double damt0;
  double damt1;
  double damt2;
  double damt3;
  double damt4;
  double damt5;
  double damt6;
  double damt7;
  double damt8;
  double damt9;
  double damt10;
  double damt11;
  double damt12;
  double damt13;
  double damt14;
  double damt15;
  double damt16;
  double damt17;
  double damt18;
  double damt19;
  double damt20;
  double damt21;
  double damt22;
  double damt23;
  double damt24;
  double damt25;
  double damt26;
  double damt27;
  double damt28;
  double damt29;
  double damt30;
  double damt31;
  double damt32;
  double damt33;
  char sstock_code[9];
  char sstock_code2[9];
  char scust_type[3];
  char scust_type2[3];
  char sstat_type[3];
  char sstat_type2[3];
  char sroom_no[4];
  char sroom_no2[4];
  char sopen_emp[7];
  char sclose_emp[7];
  char schange_emp[7];
  char scheck_emp[7];
  char semp[7];
  char snation_code[4];
  int32_t lcert_code;
  char stx_pwd[9];
  char stx_pwd2[9];
  char swithdraw_pwd[9];
  char swithdraw_pwd2[9];
  char semp_pwd[9];
  char semp_pwd2[9];
  char sbank_pwd[9];
  char sbank_pwd2[9];
  char scust_auth[21];
  char scust_auth2[21];
  char scust_limit[33];
  char scust_limit2[33];
  int32_t lsafe_level;
  int32_t lsafe_level2;
  char spost_code[7];
  char spost_code2[7];
  char sphone[31];
  char sphone2[31];
  char sphone3[31];
  char spager[31];
  char semail[61];
  char semail2[61];
  char snote[81];
  char snote2[81];
  char scert_no[51];
  char scert_no2[51];
  char scert_addr[81];
  char sstatus0[2];
  char sstatus1[2];
  char sstatus2[2];
  char sstatus3[2];
  char sstatus4[2];
  int32_t lwithdraw_flag;
  char saddr[81];
  char saddr2[81];
  char sserial0[13];
  char sserial1[13];
  char sserial2[13];
  char sserial3[13];
  char sserial4[13];
  char scurrency_type[3];
  char scurrency_type2[3];
  char sbranch_code0[4];
  char sbranch_code1[4];
  char sbranch_code2[4];
  char usset0[100];
  char usset1[100];
  char usset2[100];
  char usset3[100];
  char usset4[100];
  char usset5[100];
  char usset6[100];
  char sstation0[17];
  char sstation1[17];
  char sbank_acc[41];
  char sbank_acc2[41];
  int32_t lbank_acc_type;
  int32_t lbank_acc_type2;
  char smain_flag[2];
  char smain_flag2[2];
  char sbank_code[7];
  char sbank_code2[7];
  char semp_no[9];
  char semp_no2[9];
  double drate0;
  double drate1;
  int32_t lserial0;
  int32_t lserial1;
  char sbankname[81];
  char sbankname2[81];
  char scard0[51];
  char scard1[51];
  char sorder0[11];
  char sorder1[11];
  char sorder2[11];
  char scusttypes[201];
  char ssectypes[201];
  // fan_out adds the account mark here when error_id is not 0. The mark takes 4 bytes plus the
  // account, at most 36, so a message of up to 219 bytes keeps the whole mark: 219 + 36 = 255.
  // Behind a longer message the end of the mark may be cut off.
  char vsmess[256];
  char vsvarstr0[256];
  char vsvarstr1[256];
  char vsvarstr2[256];
  char vsvarstr3[256];
};

// Plain assignment copies header and body together, which is how both queues store a record and
// hand it out. It contains no pointers, so a copy stays valid after the original is gone.
struct st_cpack {
  // ServiceQueue's take_stale and first_queued_at select queued records by this value alone.
  uint32_t rt;                      // type code (gateway/type_codes.h)
  uint8_t success;                  // 1: a record is attached and no error is reported
  uint8_t more;                     // answers: 1 = further answers of the request follow
  // Sits at offset 6, straight after the two single bytes; default alignment would move it to 8.
  uint32_t rec_count;               // 1 when the body carries a record or named fields
  // Signed, and the rule is "not 0": a negative value reports an error just as a positive one
  // does.
  int32_t error_id;                 // 0 = no error
  char reserved1[6];                // zero
  uint32_t reserved2;               // zero
  // Bound reads by the field size as well as by the NUL, as RecordQueue::Push does when it passes
  // sizeof record.account to gbk_to_utf8.
  char account[kCpackAccountSize];  // routing key: trading account or service user
  char intf_id[kCpackIntfIdSize];   // adapter id ("CTP", "XT", ...)
  uint32_t plugin_flag;             // strategy host 700100/700101 only
  // Unsigned, while RequestIdCounter::next returns int. An id past 2147483647 is negative there
  // and gets its unsigned value back when assigned to this field.
  uint32_t rid;                     // request id; answers echo it, pushes carry 0
  char reserved3[32];               // zero; 600009 from the engine: the ExchangeID
  st_cpack_body body;
};

#pragma pack(pop)

// Makes the memcpy and memset calls below legal on a record. A std::string member or a
// user-written copy constructor would fail here.
static_assert(std::is_trivially_copyable_v<st_cpack>);
// Guarantees that offsetof is well defined for the record; a virtual function, or private members
// next to public ones, would break it.
static_assert(std::is_standard_layout_v<st_cpack>);
// Catches a field that was added, removed or resized in the body. It cannot see two fields of
// equal size trading places; the offset checks below do that.
static_assert(sizeof(st_cpack_body) == kCpackBodySize);
// Also fails if the packing is lost, because padding would make the record larger than 4709 bytes.
static_assert(sizeof(st_cpack) == kCpackSize);

// From here each field is pinned to its byte position. Libraries built separately exchange these
// records as raw bytes, so a shifted field would be misread without any error at run time.
static_assert(offsetof(st_cpack, rt) == 0);
static_assert(offsetof(st_cpack, success) == 4);
static_assert(offsetof(st_cpack, more) == 5);
static_assert(offsetof(st_cpack, rec_count) == 6);
static_assert(offsetof(st_cpack, error_id) == 10);
// Six bytes at 14 bring reserved2 to 20, and its four bytes bring account to 24.
static_assert(offsetof(st_cpack, reserved1) == 14);
static_assert(offsetof(st_cpack, reserved2) == 20);
static_assert(offsetof(st_cpack, account) == 24);
static_assert(offsetof(st_cpack, intf_id) == 57);
static_assert(offsetof(st_cpack, plugin_flag) == 90);
static_assert(offsetof(st_cpack, rid) == 94);
static_assert(offsetof(st_cpack, reserved3) == 98);
static_assert(offsetof(st_cpack, body) == kCpackBodyOffset);
// Offsets of body fields are counted from the start of the record, not of the body. Subtract 130
// for the position inside a broker record: scust_no is at 0 and scust_no2 at 141 - 130 = 11.
static_assert(offsetof(st_cpack, body.scust_no) == 130);
static_assert(offsetof(st_cpack, body.scust_no2) == 141);
static_assert(offsetof(st_cpack, body.sholder_ac_no) == 152);
static_assert(offsetof(st_cpack, body.sholder_ac_no2) == 168);
static_assert(offsetof(st_cpack, body.sholder_type) == 184);
static_assert(offsetof(st_cpack, body.sholder_type2) == 187);
static_assert(offsetof(st_cpack, body.sname) == 190);
static_assert(offsetof(st_cpack, body.sname2) == 211);
static_assert(offsetof(st_cpack, body.sall_name) == 232);
static_assert(offsetof(st_cpack, body.smarket_code) == 313);
static_assert(offsetof(st_cpack, body.smarket_code2) == 315);
static_assert(offsetof(st_cpack, body.sdate0) == 317);
static_assert(offsetof(st_cpack, body.sdate1) == 326);
static_assert(offsetof(st_cpack, body.sdate2) == 335);
static_assert(offsetof(st_cpack, body.sdate3) == 344);
static_assert(offsetof(st_cpack, body.stime0) == 353);
static_assert(offsetof(st_cpack, body.stime1) == 362);
static_assert(offsetof(st_cpack, body.stime2) == 371);
static_assert(offsetof(st_cpack, body.stime3) == 380);
// The integers advance by 4: lvol12 is at 389 + 12 * 4 = 437, and damt0 follows at 441.
static_assert(offsetof(st_cpack, body.lvol0) == 389);
static_assert(offsetof(st_cpack, body.lvol1) == 393);
static_assert(offsetof(st_cpack, body.lvol2) == 397);
static_assert(offsetof(st_cpack, body.lvol3) == 401);
static_assert(offsetof(st_cpack, body.lvol4) == 405);
static_assert(offsetof(st_cpack, body.lvol5) == 409);
static_assert(offsetof(st_cpack, body.lvol6) == 413);
static_assert(offsetof(st_cpack, body.lvol7) == 417);
static_assert(offsetof(st_cpack, body.lvol8) == 421);
static_assert(offsetof(st_cpack, body.lvol9) == 425);
static_assert(offsetof(st_cpack, body.lvol10) == 429);
static_assert(offsetof(st_cpack, body.lvol11) == 433);
static_assert(offsetof(st_cpack, body.lvol12) == 437);
// The doubles advance by 8: damt33 is at 441 + 33 * 8 = 705, and the texts resume at 713.
static_assert(offsetof(st_cpack, body.damt0) == 441);
static_assert(offsetof(st_cpack, body.damt1) == 449);
static_assert(offsetof(st_cpack, body.damt2) == 457);
static_assert(offsetof(st_cpack, body.damt3) == 465);
static_assert(offsetof(st_cpack, body.damt4) == 473);
static_assert(offsetof(st_cpack, body.damt5) == 481);
static_assert(offsetof(st_cpack, body.damt6) == 489);
static_assert(offsetof(st_cpack, body.damt7) == 497);
static_assert(offsetof(st_cpack, body.damt8) == 505);
static_assert(offsetof(st_cpack, body.damt9) == 513);
static_assert(offsetof(st_cpack, body.damt10) == 521);
static_assert(offsetof(st_cpack, body.damt11) == 529);
static_assert(offsetof(st_cpack, body.damt12) == 537);
static_assert(offsetof(st_cpack, body.damt13) == 545);
static_assert(offsetof(st_cpack, body.damt14) == 553);
static_assert(offsetof(st_cpack, body.damt15) == 561);
static_assert(offsetof(st_cpack, body.damt16) == 569);
static_assert(offsetof(st_cpack, body.damt17) == 577);
static_assert(offsetof(st_cpack, body.damt18) == 585);
static_assert(offsetof(st_cpack, body.damt19) == 593);
static_assert(offsetof(st_cpack, body.damt20) == 601);
static_assert(offsetof(st_cpack, body.damt21) == 609);
static_assert(offsetof(st_cpack, body.damt22) == 617);
static_assert(offsetof(st_cpack, body.damt23) == 625);
static_assert(offsetof(st_cpack, body.damt24) == 633);
static_assert(offsetof(st_cpack, body.damt25) == 641);
static_assert(offsetof(st_cpack, body.damt26) == 649);
static_assert(offsetof(st_cpack, body.damt27) == 657);
static_assert(offsetof(st_cpack, body.damt28) == 665);
static_assert(offsetof(st_cpack, body.damt29) == 673);
static_assert(offsetof(st_cpack, body.damt30) == 681);
static_assert(offsetof(st_cpack, body.damt31) == 689);
static_assert(offsetof(st_cpack, body.damt32) == 697);
static_assert(offsetof(st_cpack, body.damt33) == 705);
static_assert(offsetof(st_cpack, body.sstock_code) == 713);
static_assert(offsetof(st_cpack, body.sstock_code2) == 722);
static_assert(offsetof(st_cpack, body.scust_type) == 731);
static_assert(offsetof(st_cpack, body.scust_type2) == 734);
static_assert(offsetof(st_cpack, body.sstat_type) == 737);
static_assert(offsetof(st_cpack, body.sstat_type2) == 740);
static_assert(offsetof(st_cpack, body.sroom_no) == 743);
static_assert(offsetof(st_cpack, body.sroom_no2) == 747);
static_assert(offsetof(st_cpack, body.sopen_emp) == 751);
static_assert(offsetof(st_cpack, body.sclose_emp) == 758);
static_assert(offsetof(st_cpack, body.schange_emp) == 765);
static_assert(offsetof(st_cpack, body.scheck_emp) == 772);
static_assert(offsetof(st_cpack, body.semp) == 779);
static_assert(offsetof(st_cpack, body.snation_code) == 786);
// The 77 bytes of text since 713 put this integer at 790, which is not a multiple of 4.
static_assert(offsetof(st_cpack, body.lcert_code) == 790);
// Eight fields of nine bytes fill 794 to 865, so scust_auth starts at 794 + 72 = 866.
static_assert(offsetof(st_cpack, body.stx_pwd) == 794);
static_assert(offsetof(st_cpack, body.stx_pwd2) == 803);
static_assert(offsetof(st_cpack, body.swithdraw_pwd) == 812);
static_assert(offsetof(st_cpack, body.swithdraw_pwd2) == 821);
static_assert(offsetof(st_cpack, body.semp_pwd) == 830);
static_assert(offsetof(st_cpack, body.semp_pwd2) == 839);
static_assert(offsetof(st_cpack, body.sbank_pwd) == 848);
static_assert(offsetof(st_cpack, body.sbank_pwd2) == 857);
static_assert(offsetof(st_cpack, body.scust_auth) == 866);
static_assert(offsetof(st_cpack, body.scust_auth2) == 887);
static_assert(offsetof(st_cpack, body.scust_limit) == 908);
static_assert(offsetof(st_cpack, body.scust_limit2) == 941);
// Two integers between texts: 974 + 8 = 982 is where spost_code starts.
static_assert(offsetof(st_cpack, body.lsafe_level) == 974);
static_assert(offsetof(st_cpack, body.lsafe_level2) == 978);
static_assert(offsetof(st_cpack, body.spost_code) == 982);
static_assert(offsetof(st_cpack, body.spost_code2) == 989);
static_assert(offsetof(st_cpack, body.sphone) == 996);
static_assert(offsetof(st_cpack, body.sphone2) == 1027);
static_assert(offsetof(st_cpack, body.sphone3) == 1058);
static_assert(offsetof(st_cpack, body.spager) == 1089);
static_assert(offsetof(st_cpack, body.semail) == 1120);
static_assert(offsetof(st_cpack, body.semail2) == 1181);
static_assert(offsetof(st_cpack, body.snote) == 1242);
static_assert(offsetof(st_cpack, body.snote2) == 1323);
static_assert(offsetof(st_cpack, body.scert_no) == 1404);
static_assert(offsetof(st_cpack, body.scert_no2) == 1455);
static_assert(offsetof(st_cpack, body.scert_addr) == 1506);
// Five fields of one character and a terminator take ten bytes, which leaves lwithdraw_flag on the
// odd offset 1597.
static_assert(offsetof(st_cpack, body.sstatus0) == 1587);
static_assert(offsetof(st_cpack, body.sstatus1) == 1589);
static_assert(offsetof(st_cpack, body.sstatus2) == 1591);
static_assert(offsetof(st_cpack, body.sstatus3) == 1593);
static_assert(offsetof(st_cpack, body.sstatus4) == 1595);
static_assert(offsetof(st_cpack, body.lwithdraw_flag) == 1597);
static_assert(offsetof(st_cpack, body.saddr) == 1601);
static_assert(offsetof(st_cpack, body.saddr2) == 1682);
static_assert(offsetof(st_cpack, body.sserial0) == 1763);
static_assert(offsetof(st_cpack, body.sserial1) == 1776);
static_assert(offsetof(st_cpack, body.sserial2) == 1789);
static_assert(offsetof(st_cpack, body.sserial3) == 1802);
static_assert(offsetof(st_cpack, body.sserial4) == 1815);
static_assert(offsetof(st_cpack, body.scurrency_type) == 1828);
static_assert(offsetof(st_cpack, body.scurrency_type2) == 1831);
static_assert(offsetof(st_cpack, body.sbranch_code0) == 1834);
static_assert(offsetof(st_cpack, body.sbranch_code1) == 1838);
static_assert(offsetof(st_cpack, body.sbranch_code2) == 1842);
// Seven arrays of 100 bytes follow without a gap, so sstation0 starts at 1846 + 700 = 2546.
// Resizing one of them shifts everything behind it.
static_assert(offsetof(st_cpack, body.usset0) == 1846);
static_assert(offsetof(st_cpack, body.usset1) == 1946);
static_assert(offsetof(st_cpack, body.usset2) == 2046);
static_assert(offsetof(st_cpack, body.usset3) == 2146);
static_assert(offsetof(st_cpack, body.usset4) == 2246);
static_assert(offsetof(st_cpack, body.usset5) == 2346);
static_assert(offsetof(st_cpack, body.usset6) == 2446);
static_assert(offsetof(st_cpack, body.sstation0) == 2546);
static_assert(offsetof(st_cpack, body.sstation1) == 2563);
static_assert(offsetof(st_cpack, body.sbank_acc) == 2580);
static_assert(offsetof(st_cpack, body.sbank_acc2) == 2621);
static_assert(offsetof(st_cpack, body.lbank_acc_type) == 2662);
static_assert(offsetof(st_cpack, body.lbank_acc_type2) == 2666);
static_assert(offsetof(st_cpack, body.smain_flag) == 2670);
static_assert(offsetof(st_cpack, body.smain_flag2) == 2672);
static_assert(offsetof(st_cpack, body.sbank_code) == 2674);
static_assert(offsetof(st_cpack, body.sbank_code2) == 2681);
static_assert(offsetof(st_cpack, body.semp_no) == 2688);
static_assert(offsetof(st_cpack, body.semp_no2) == 2697);
// Two doubles and two integers take 24 bytes, from 2706 up to sbankname at 2730.
static_assert(offsetof(st_cpack, body.drate0) == 2706);
static_assert(offsetof(st_cpack, body.drate1) == 2714);
static_assert(offsetof(st_cpack, body.lserial0) == 2722);
static_assert(offsetof(st_cpack, body.lserial1) == 2726);
static_assert(offsetof(st_cpack, body.sbankname) == 2730);
static_assert(offsetof(st_cpack, body.sbankname2) == 2811);
static_assert(offsetof(st_cpack, body.scard0) == 2892);
static_assert(offsetof(st_cpack, body.scard1) == 2943);
static_assert(offsetof(st_cpack, body.sorder0) == 2994);
static_assert(offsetof(st_cpack, body.sorder1) == 3005);
static_assert(offsetof(st_cpack, body.sorder2) == 3016);
// Two fields of 201 bytes lead to vsmess: 3027 + 402 = 3429.
static_assert(offsetof(st_cpack, body.scusttypes) == 3027);
static_assert(offsetof(st_cpack, body.ssectypes) == 3228);
// Body offset 3429 - 130 = 3299. A broker record of up to 3299 bytes therefore leaves the message
// usable; a larger one shares bytes with it, and writing either changes the other.
static_assert(offsetof(st_cpack, body.vsmess) == 3429);
static_assert(offsetof(st_cpack, body.vsvarstr0) == 3685);
static_assert(offsetof(st_cpack, body.vsvarstr1) == 3941);
static_assert(offsetof(st_cpack, body.vsvarstr2) == 4197);
static_assert(offsetof(st_cpack, body.vsvarstr3) == 4453);
// 4453 + 256 = 4709: the last text ends exactly with the record, with no trailing bytes.
static_assert(offsetof(st_cpack, body.vsvarstr3) + kCpackLongTextSize == kCpackSize);

// The response callback: called synchronously on the producing thread, once per record.
typedef void(CV_STDCALL* OnResponseCallback)(st_cpack*);

// Copies a record (a broker field record or any trivially copyable type of at most the
// body's size) into the body from offset 0. Body bytes beyond sizeof(T) are untouched.
template <class T>
inline void put_body(st_cpack& pack, const T& rec) {
  // Rejects at compile time a type whose bytes alone do not make a valid copy, such as one with a
  // std::string member.
  static_assert(std::is_trivially_copyable_v<T>, "only trivially copyable records fit the body");
  static_assert(sizeof(T) <= kCpackBodySize, "record larger than the body");
  // The target is computed from the record's first byte, so no misaligned T pointer is ever
  // formed. Only the body changes: the caller sets rt, success and rec_count. Putting a 200-byte
  // record over a 300-byte one leaves bytes 200 to 299 of the old one, so call clear_cpack first
  // when reusing a record, and never afterwards, since it would erase the body too.
  std::memcpy(reinterpret_cast<char*>(&pack) + kCpackBodyOffset, &rec, sizeof(T));
}

// Copies sizeof(T) bytes from the body's offset 0 into *out.
template <class T>
inline void get_body(const st_cpack& pack, T* out) {
  static_assert(std::is_trivially_copyable_v<T>, "only trivially copyable records fit the body");
  static_assert(sizeof(T) <= kCpackBodySize, "record larger than the body");
  // Nothing here checks which type was stored: the bytes are taken as a T whatever rt says, so the
  // caller must choose T from the type code. *out is an ordinary aligned object whose members may
  // be referenced freely, and it stays valid after the callback returns.
  std::memcpy(out, reinterpret_cast<const char*>(&pack) + kCpackBodyOffset, sizeof(T));
}

// Reads a scalar stored at any byte address (packed record fields, received bytes).
template <class T>
inline T read_unaligned(const void* at) {
  // T cannot be deduced from a void pointer and must be named, as in read_unaligned<int32_t>(bytes
  // + 389) for lvol0.
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  // Copies in the machine's own byte order without swapping, which fits the little-endian record
  // on a little-endian host. The caller guarantees sizeof(T) readable bytes at the address.
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Writes a scalar to any byte address.
template <class T>
inline void write_unaligned(void* at, T value) {
  // T is deduced from the value, and it decides how many bytes are written. Passing the literal 1
  // for a double field stores a 4-byte int and leaves the other 4 bytes as they were;
  // write_unaligned<double> stores all 8.
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &value, sizeof(T));
}

// Sets every byte of the record to zero.
inline void clear_cpack(st_cpack& pack) { std::memset(&pack, 0, sizeof pack); }
