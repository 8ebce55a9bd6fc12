/*
 * Describes the body of st_cpack as a list of sizes in order, from which a field's position is
 * worked out by adding up the sizes before it. The build compares that running sum with the
 * offsets of the C++ declaration, so table and struct cannot drift apart unnoticed. At run time
 * the same table is handed out read-only; a caller can pass it, or a table of its own, to the
 * validator and then to the offset lookup. Both of these work only on the span they are given and
 * keep no state between calls.
 */
#include "gateway/cpack_fields.h"

#include <cstring>

#include "gateway/st_cpack.h"

namespace {

// Order matters as much as content, because no offset is stored: changing one size moves each
// field after it. The unnamed entries have size 0 and take no space, so entry 176 starts where
// entry 158 does, at body offset 3299. To use an unnamed slot, replace it in place so that the
// indices behind it stay the same, and change st_cpack_body and kDeclaredOffsets with it. A list
// shorter than kCpackFieldCount would still compile, its tail filled with null names, which is one
// reason the code below tests names for null.
constexpr CpackField kTable[kCpackFieldCount] = {
    {"scust_no", 11, 1},        // 0
    {"scust_no2", 11, 1},       // 1
    {"sholder_ac_no", 16, 1},   // 2
    {"sholder_ac_no2", 16, 1},  // 3
    {"sholder_type", 3, 1},     // 4
    {"sholder_type2", 3, 1},    // 5
    {"sname", 21, 1},           // 6
    {"sname2", 21, 1},          // 7
    {"sall_name", 81, 1},       // 8
    {"smarket_code", 2, 1},     // 9
    {"smarket_code2", 2, 1},    // 10
    {"sdate0", 9, 1},           // 11
    {"sdate1", 9, 1},           // 12
    {"sdate2", 9, 1},           // 13
    {"sdate3", 9, 1},           // 14
    {"stime0", 9, 1},           // 15
    {"stime1", 9, 1},           // 16
    {"stime2", 9, 1},           // 17
    {"stime3", 9, 1},           // 18
    {"lvol0", 4, 2},            // 19
    {"lvol1", 4, 2},            // 20
    {"lvol2", 4, 2},            // 21
    {"lvol3", 4, 2},            // 22
    {"lvol4", 4, 2},            // 23
    {"lvol5", 4, 2},            // 24
    {"lvol6", 4, 2},            // 25
    {"lvol7", 4, 2},            // 26
    {"lvol8", 4, 2},            // 27
    {"lvol9", 4, 2},            // 28
    {"lvol10", 4, 2},           // 29
    {"lvol11", 4, 2},           // 30
    {"lvol12", 4, 2},           // 31
    {"damt0", 8, 3},            // 32
    {"damt1", 8, 3},            // 33
    {"damt2", 8, 3},            // 34
    {"damt3", 8, 3},            // 35
    {"damt4", 8, 3},            // 36
    {"damt5", 8, 3},            // 37
    {"damt6", 8, 3},            // 38
    {"damt7", 8, 3},            // 39
    {"damt8", 8, 3},            // 40
    {"damt9", 8, 3},            // 41
    {"damt10", 8, 3},           // 42
    {"damt11", 8, 3},           // 43
    {"damt12", 8, 3},           // 44
    {"damt13", 8, 3},           // 45
    {"damt14", 8, 3},           // 46
    {"damt15", 8, 3},           // 47
    {"damt16", 8, 3},           // 48
    {"damt17", 8, 3},           // 49
    {"damt18", 8, 3},           // 50
    {"damt19", 8, 3},           // 51
    {"damt20", 8, 3},           // 52
    {"damt21", 8, 3},           // 53
    {"damt22", 8, 3},           // 54
    {"damt23", 8, 3},           // 55
    {"damt24", 8, 3},           // 56
    {"damt25", 8, 3},           // 57
    {"damt26", 8, 3},           // 58
    {"damt27", 8, 3},           // 59
    {"damt28", 8, 3},           // 60
    {"damt29", 8, 3},           // 61
    {"damt30", 8, 3},           // 62
    {"damt31", 8, 3},           // 63
    {"damt32", 8, 3},           // 64
    {"damt33", 8, 3},           // 65
    {"sstock_code", 9, 1},      // 66
    {"sstock_code2", 9, 1},     // 67
    {"scust_type", 3, 1},       // 68
    {"scust_type2", 3, 1},      // 69
    {"sstat_type", 3, 1},       // 70
    {"sstat_type2", 3, 1},      // 71
    {"sroom_no", 4, 1},         // 72
    {"sroom_no2", 4, 1},        // 73
    {"sopen_emp", 7, 1},        // 74
    {"sclose_emp", 7, 1},       // 75
    {"schange_emp", 7, 1},      // 76
    {"scheck_emp", 7, 1},       // 77
    {"semp", 7, 1},             // 78
    {"snation_code", 4, 1},     // 79
    {"lcert_code", 4, 2},       // 80
    {"stx_pwd", 9, 1},          // 81
    {"stx_pwd2", 9, 1},         // 82
    {"swithdraw_pwd", 9, 1},    // 83
    {"swithdraw_pwd2", 9, 1},   // 84
    {"semp_pwd", 9, 1},         // 85
    {"semp_pwd2", 9, 1},        // 86
    {"sbank_pwd", 9, 1},        // 87
    {"sbank_pwd2", 9, 1},       // 88
    {"scust_auth", 21, 1},      // 89
    {"scust_auth2", 21, 1},     // 90
    {"scust_limit", 33, 1},     // 91
    {"scust_limit2", 33, 1},    // 92
    {"lsafe_level", 4, 2},      // 93
    {"lsafe_level2", 4, 2},     // 94
    {"spost_code", 7, 1},       // 95
    {"spost_code2", 7, 1},      // 96
    {"sphone", 31, 1},          // 97
    {"sphone2", 31, 1},         // 98
    {"sphone3", 31, 1},         // 99
    {"spager", 31, 1},          // 100
    {"semail", 61, 1},          // 101
    {"semail2", 61, 1},         // 102
    {"snote", 81, 1},           // 103
    {"snote2", 81, 1},          // 104
    {"scert_no", 51, 1},        // 105
    {"scert_no2", 51, 1},       // 106
    {"scert_addr", 81, 1},      // 107
    {"sstatus0", 2, 1},         // 108
    {"sstatus1", 2, 1},         // 109
    {"sstatus2", 2, 1},         // 110
    {"sstatus3", 2, 1},         // 111
    {"sstatus4", 2, 1},         // 112
    {"lwithdraw_flag", 4, 2},   // 113
    {"saddr", 81, 1},           // 114
    {"saddr2", 81, 1},          // 115
    {"sserial0", 13, 1},        // 116
    {"sserial1", 13, 1},        // 117
    {"sserial2", 13, 1},        // 118
    {"sserial3", 13, 1},        // 119
    {"sserial4", 13, 1},        // 120
    {"scurrency_type", 3, 1},   // 121
    {"scurrency_type2", 3, 1},  // 122
    {"sbranch_code0", 4, 1},    // 123
    {"sbranch_code1", 4, 1},    // 124
    {"sbranch_code2", 4, 1},    // 125
    {"usset0", 100, 5},         // 126
    {"usset1", 100, 5},         // 127
    {"usset2", 100, 5},         // 128
    {"usset3", 100, 5},         // 129
    {"usset4", 100, 1},         // 130
    {"usset5", 100, 1},         // 131
    {"usset6", 100, 1},         // 132
    {"sstation0", 17, 1},       // 133
    {"sstation1", 17, 1},       // 134
    {"sbank_acc", 41, 1},       // 135
    {"sbank_acc2", 41, 1},      // 136
    {"lbank_acc_type", 4, 2},   // 137
    {"lbank_acc_type2", 4, 2},  // 138
    {"smain_flag", 2, 1},       // 139
    {"smain_flag2", 2, 1},      // 140
    {"sbank_code", 7, 1},       // 141
    {"sbank_code2", 7, 1},      // 142
    {"semp_no", 9, 1},          // 143
    {"semp_no2", 9, 1},         // 144
    {"drate0", 8, 3},           // 145
    {"drate1", 8, 3},           // 146
    {"lserial0", 4, 2},         // 147
    {"lserial1", 4, 2},         // 148
    {"sbankname", 81, 1},       // 149
    {"sbankname2", 81, 1},      // 150
    {"scard0", 51, 1},          // 151
    {"scard1", 51, 1},          // 152
    {"sorder0", 11, 1},         // 153
    {"sorder1", 11, 1},         // 154
    {"sorder2", 11, 1},         // 155
    {"scusttypes", 201, 1},     // 156
    {"ssectypes", 201, 1},      // 157
    {"", 0, 0},                 // 158
    {"", 0, 0},                 // 159
    {"", 0, 0},                 // 160
    {"", 0, 0},                 // 161
    {"", 0, 0},                 // 162
    {"", 0, 0},                 // 163
    {"", 0, 0},                 // 164
    {"", 0, 0},                 // 165
    {"", 0, 0},                 // 166
    {"", 0, 0},                 // 167
    {"", 0, 0},                 // 168
    {"", 0, 0},                 // 169
    {"", 0, 0},                 // 170
    {"", 0, 0},                 // 171
    {"", 0, 0},                 // 172
    {"", 0, 0},                 // 173
    {"", 0, 0},                 // 174
    {"", 0, 0},                 // 175
    {"vsmess", 256, 4},         // 176
    {"vsvarstr0", 256, 4},      // 177
    {"vsvarstr1", 256, 4},      // 178
    {"vsvarstr2", 256, 4},      // 179
    {"vsvarstr3", 256, 4},      // 180
    {"", 0, 0},                 // 181
    {"", 0, 0},                 // 182
    {"", 0, 0},                 // 183
    {"", 0, 0},                 // 184
    {"", 0, 0},                 // 185
    {"", 0, 0},                 // 186
    {"", 0, 0},                 // 187
    {"", 0, 0},                 // 188
    {"", 0, 0},                 // 189
    {"", 0, 0},                 // 190
    {"", 0, 0},                 // 191
    {"", 0, 0},                 // 192
    {"", 0, 0},                 // 193
    {"", 0, 0},                 // 194
    {"", 0, 0},                 // 195
    {"", 0, 0},                 // 196
    {"", 0, 0},                 // 197
    {"", 0, 0},                 // 198
    {"", 0, 0},                 // 199
    {"", 0, 0},                 // 200
    {"", 0, 0},                 // 201
    {"", 0, 0},                 // 202
    {"", 0, 0},                 // 203
    {"", 0, 0},                 // 204
    {"", 0, 0},                 // 205
    {"", 0, 0},                 // 206
    {"", 0, 0},                 // 207
    {"", 0, 0},                 // 208
    {"", 0, 0},                 // 209
    {"", 0, 0},                 // 210
    {"", 0, 0},                 // 211
    {"", 0, 0},                 // 212
    {"", 0, 0},                 // 213
    {"", 0, 0},                 // 214
    {"", 0, 0},                 // 215
    {"", 0, 0},                 // 216
    {"", 0, 0},                 // 217
    {"", 0, 0},                 // 218
    {"", 0, 0},                 // 219
    {"", 0, 0},                 // 220
    {"", 0, 0},                 // 221
    {"", 0, 0},                 // 222
    {"", 0, 0},                 // 223
    {"", 0, 0},                 // 224
    {"", 0, 0},                 // 225
    {"", 0, 0},                 // 226
    {"", 0, 0},                 // 227
    {"", 0, 0},                 // 228
    {"", 0, 0},                 // 229
    {"", 0, 0},                 // 230
    {"", 0, 0},                 // 231
    {"", 0, 0},                 // 232
    {"", 0, 0},                 // 233
    {"", 0, 0},                 // 234
    {"", 0, 0},                 // 235
    {"", 0, 0},                 // 236
    {"", 0, 0},                 // 237
    {"", 0, 0},                 // 238
    {"", 0, 0},                 // 239
    {"", 0, 0},                 // 240
    {"", 0, 0},                 // 241
    {"", 0, 0},                 // 242
    {"", 0, 0},                 // 243
    {"", 0, 0},                 // 244
    {"", 0, 0},                 // 245
    {"", 0, 0},                 // 246
    {"", 0, 0},                 // 247
    {"", 0, 0},                 // 248
    {"", 0, 0},                 // 249
    {"", 0, 0},                 // 250
    {"", 0, 0},                 // 251
    {"", 0, 0},                 // 252
    {"", 0, 0},                 // 253
    {"", 0, 0},                 // 254
    {"", 0, 0},                 // 255
};

// The table and the record declaration must describe the same layout: the running sum
// of the sizes before each named entry is that member's offset in the body.
struct NamedOffset {
  // Position in kTable, written out because the list below leaves out the unnamed entries, so a
  // pair's own place in the list does not give it. It also serves as the subscript into the
  // running sums.
  int index;
  // Counted from the start of st_cpack_body, not of the whole record; cpack_field_offset is where
  // the part before the body is added.
  size_t offset;
};

// Holds one pair for each named entry of kTable, jumping from 157 to 176 over the unnamed ones.
// offsetof includes any padding the struct has, so the comparison below also proves that the body
// is packed: lvol0 has to sit at offset 259, which is no multiple of 4. A new field needs its pair
// here, or its offset goes uncompared.
constexpr NamedOffset kDeclaredOffsets[] = {
    {0, offsetof(st_cpack_body, scust_no)},
    {1, offsetof(st_cpack_body, scust_no2)},
    {2, offsetof(st_cpack_body, sholder_ac_no)},
    {3, offsetof(st_cpack_body, sholder_ac_no2)},
    {4, offsetof(st_cpack_body, sholder_type)},
    {5, offsetof(st_cpack_body, sholder_type2)},
    {6, offsetof(st_cpack_body, sname)},
    {7, offsetof(st_cpack_body, sname2)},
    {8, offsetof(st_cpack_body, sall_name)},
    {9, offsetof(st_cpack_body, smarket_code)},
    {10, offsetof(st_cpack_body, smarket_code2)},
    {11, offsetof(st_cpack_body, sdate0)},
    {12, offsetof(st_cpack_body, sdate1)},
    {13, offsetof(st_cpack_body, sdate2)},
    {14, offsetof(st_cpack_body, sdate3)},
    {15, offsetof(st_cpack_body, stime0)},
    {16, offsetof(st_cpack_body, stime1)},
    {17, offsetof(st_cpack_body, stime2)},
    {18, offsetof(st_cpack_body, stime3)},
    {19, offsetof(st_cpack_body, lvol0)},
    {20, offsetof(st_cpack_body, lvol1)},
    {21, offsetof(st_cpack_body, lvol2)},
    {22, offsetof(st_cpack_body, lvol3)},
    {23, offsetof(st_cpack_body, lvol4)},
    {24, offsetof(st_cpack_body, lvol5)},
    {25, offsetof(st_cpack_body, lvol6)},
    {26, offsetof(st_cpack_body, lvol7)},
    {27, offsetof(st_cpack_body, lvol8)},
    {28, offsetof(st_cpack_body, lvol9)},
    {29, offsetof(st_cpack_body, lvol10)},
    {30, offsetof(st_cpack_body, lvol11)},
    {31, offsetof(st_cpack_body, lvol12)},
    {32, offsetof(st_cpack_body, damt0)},
    {33, offsetof(st_cpack_body, damt1)},
    {34, offsetof(st_cpack_body, damt2)},
    {35, offsetof(st_cpack_body, damt3)},
    {36, offsetof(st_cpack_body, damt4)},
    {37, offsetof(st_cpack_body, damt5)},
    {38, offsetof(st_cpack_body, damt6)},
    {39, offsetof(st_cpack_body, damt7)},
    {40, offsetof(st_cpack_body, damt8)},
    {41, offsetof(st_cpack_body, damt9)},
    {42, offsetof(st_cpack_body, damt10)},
    {43, offsetof(st_cpack_body, damt11)},
    {44, offsetof(st_cpack_body, damt12)},
    {45, offsetof(st_cpack_body, damt13)},
    {46, offsetof(st_cpack_body, damt14)},
    {47, offsetof(st_cpack_body, damt15)},
    {48, offsetof(st_cpack_body, damt16)},
    {49, offsetof(st_cpack_body, damt17)},
    {50, offsetof(st_cpack_body, damt18)},
    {51, offsetof(st_cpack_body, damt19)},
    {52, offsetof(st_cpack_body, damt20)},
    {53, offsetof(st_cpack_body, damt21)},
    {54, offsetof(st_cpack_body, damt22)},
    {55, offsetof(st_cpack_body, damt23)},
    {56, offsetof(st_cpack_body, damt24)},
    {57, offsetof(st_cpack_body, damt25)},
    {58, offsetof(st_cpack_body, damt26)},
    {59, offsetof(st_cpack_body, damt27)},
    {60, offsetof(st_cpack_body, damt28)},
    {61, offsetof(st_cpack_body, damt29)},
    {62, offsetof(st_cpack_body, damt30)},
    {63, offsetof(st_cpack_body, damt31)},
    {64, offsetof(st_cpack_body, damt32)},
    {65, offsetof(st_cpack_body, damt33)},
    {66, offsetof(st_cpack_body, sstock_code)},
    {67, offsetof(st_cpack_body, sstock_code2)},
    {68, offsetof(st_cpack_body, scust_type)},
    {69, offsetof(st_cpack_body, scust_type2)},
    {70, offsetof(st_cpack_body, sstat_type)},
    {71, offsetof(st_cpack_body, sstat_type2)},
    {72, offsetof(st_cpack_body, sroom_no)},
    {73, offsetof(st_cpack_body, sroom_no2)},
    {74, offsetof(st_cpack_body, sopen_emp)},
    {75, offsetof(st_cpack_body, sclose_emp)},
    {76, offsetof(st_cpack_body, schange_emp)},
    {77, offsetof(st_cpack_body, scheck_emp)},
    {78, offsetof(st_cpack_body, semp)},
    {79, offsetof(st_cpack_body, snation_code)},
    {80, offsetof(st_cpack_body, lcert_code)},
    {81, offsetof(st_cpack_body, stx_pwd)},
    {82, offsetof(st_cpack_body, stx_pwd2)},
    {83, offsetof(st_cpack_body, swithdraw_pwd)},
    {84, offsetof(st_cpack_body, swithdraw_pwd2)},
    {85, offsetof(st_cpack_body, semp_pwd)},
    {86, offsetof(st_cpack_body, semp_pwd2)},
    {87, offsetof(st_cpack_body, sbank_pwd)},
    {88, offsetof(st_cpack_body, sbank_pwd2)},
    {89, offsetof(st_cpack_body, scust_auth)},
    {90, offsetof(st_cpack_body, scust_auth2)},
    {91, offsetof(st_cpack_body, scust_limit)},
    {92, offsetof(st_cpack_body, scust_limit2)},
    {93, offsetof(st_cpack_body, lsafe_level)},
    {94, offsetof(st_cpack_body, lsafe_level2)},
    {95, offsetof(st_cpack_body, spost_code)},
    {96, offsetof(st_cpack_body, spost_code2)},
    {97, offsetof(st_cpack_body, sphone)},
    {98, offsetof(st_cpack_body, sphone2)},
    {99, offsetof(st_cpack_body, sphone3)},
    {100, offsetof(st_cpack_body, spager)},
    {101, offsetof(st_cpack_body, semail)},
    {102, offsetof(st_cpack_body, semail2)},
    {103, offsetof(st_cpack_body, snote)},
    {104, offsetof(st_cpack_body, snote2)},
    {105, offsetof(st_cpack_body, scert_no)},
    {106, offsetof(st_cpack_body, scert_no2)},
    {107, offsetof(st_cpack_body, scert_addr)},
    {108, offsetof(st_cpack_body, sstatus0)},
    {109, offsetof(st_cpack_body, sstatus1)},
    {110, offsetof(st_cpack_body, sstatus2)},
    {111, offsetof(st_cpack_body, sstatus3)},
    {112, offsetof(st_cpack_body, sstatus4)},
    {113, offsetof(st_cpack_body, lwithdraw_flag)},
    {114, offsetof(st_cpack_body, saddr)},
    {115, offsetof(st_cpack_body, saddr2)},
    {116, offsetof(st_cpack_body, sserial0)},
    {117, offsetof(st_cpack_body, sserial1)},
    {118, offsetof(st_cpack_body, sserial2)},
    {119, offsetof(st_cpack_body, sserial3)},
    {120, offsetof(st_cpack_body, sserial4)},
    {121, offsetof(st_cpack_body, scurrency_type)},
    {122, offsetof(st_cpack_body, scurrency_type2)},
    {123, offsetof(st_cpack_body, sbranch_code0)},
    {124, offsetof(st_cpack_body, sbranch_code1)},
    {125, offsetof(st_cpack_body, sbranch_code2)},
    {126, offsetof(st_cpack_body, usset0)},
    {127, offsetof(st_cpack_body, usset1)},
    {128, offsetof(st_cpack_body, usset2)},
    {129, offsetof(st_cpack_body, usset3)},
    {130, offsetof(st_cpack_body, usset4)},
    {131, offsetof(st_cpack_body, usset5)},
    {132, offsetof(st_cpack_body, usset6)},
    {133, offsetof(st_cpack_body, sstation0)},
    {134, offsetof(st_cpack_body, sstation1)},
    {135, offsetof(st_cpack_body, sbank_acc)},
    {136, offsetof(st_cpack_body, sbank_acc2)},
    {137, offsetof(st_cpack_body, lbank_acc_type)},
    {138, offsetof(st_cpack_body, lbank_acc_type2)},
    {139, offsetof(st_cpack_body, smain_flag)},
    {140, offsetof(st_cpack_body, smain_flag2)},
    {141, offsetof(st_cpack_body, sbank_code)},
    {142, offsetof(st_cpack_body, sbank_code2)},
    {143, offsetof(st_cpack_body, semp_no)},
    {144, offsetof(st_cpack_body, semp_no2)},
    {145, offsetof(st_cpack_body, drate0)},
    {146, offsetof(st_cpack_body, drate1)},
    {147, offsetof(st_cpack_body, lserial0)},
    {148, offsetof(st_cpack_body, lserial1)},
    {149, offsetof(st_cpack_body, sbankname)},
    {150, offsetof(st_cpack_body, sbankname2)},
    {151, offsetof(st_cpack_body, scard0)},
    {152, offsetof(st_cpack_body, scard1)},
    {153, offsetof(st_cpack_body, sorder0)},
    {154, offsetof(st_cpack_body, sorder1)},
    {155, offsetof(st_cpack_body, sorder2)},
    {156, offsetof(st_cpack_body, scusttypes)},
    {157, offsetof(st_cpack_body, ssectypes)},
    {176, offsetof(st_cpack_body, vsmess)},
    {177, offsetof(st_cpack_body, vsvarstr0)},
    {178, offsetof(st_cpack_body, vsvarstr1)},
    {179, offsetof(st_cpack_body, vsvarstr2)},
    {180, offsetof(st_cpack_body, vsvarstr3)},
};

// Runs during compilation, through the static_assert below, and costs nothing at start-up. It
// builds the start offset of each entry from the table alone, then holds these against what the
// compiler laid out for the struct.
constexpr bool table_matches_declaration() {
  // One element more than there are entries: running[i] is where entry i starts, and the last
  // element is the total size. The zero initialiser supplies running[0], the start of the first
  // field.
  size_t running[kCpackFieldCount + 1] = {};
  // The first sizes 11, 11, 16 and 16 give running[1] = 11, running[2] = 22, running[3] = 38 and
  // running[4] = 54, so sholder_type has to start at 54.
  for (size_t i = 0; i < kCpackFieldCount; ++i) running[i + 1] = running[i] + kTable[i].size;
  // Entries of size 0 need no pair of their own, since they leave the sum as it is.
  for (const NamedOffset& n : kDeclaredOffsets) {
    // A wrong size shows up at the next named entry, not at its own: if sname were 20 instead of
    // 21, the first mismatch would be sname2.
    if (running[n.index] != n.offset) return false;
  }
  // The offsets say nothing about the size of the last named field, as no pair follows it; the
  // total covers that and the unnamed tail. The five long texts start at 3299 and add 5 * 256 =
  // 1280, which gives 4579.
  return running[kCpackFieldCount] == kCpackBodySize;
}
// A mismatch stops the build, so edits to the table and to the struct have to be made together.
// Only offsets and the total are compared here; names and kinds take no part.
static_assert(table_matches_declaration(), "field table and st_cpack_body disagree");

// Judges one entry's size by its kind alone, without regard to its name or neighbours.
// validate_field_table calls it after the name rule has passed.
bool size_fits_kind(uint8_t kind, uint16_t size) {
  // kind is a plain uint8_t, not the enum, so a table can carry values that have no enumerator;
  // the default branch answers for those.
  switch (kind) {
    // An unnamed entry with a size would push each later field along without any name to account
    // for the gap.
    case kFieldNone:
      return size == 0;
    case kFieldText:
    // Text lengths differ from field to field, from 2 to 201 bytes for kind 1 in kTable, so only
    // an empty field is refused. Long text shares this rule and is not held to 256 here; a
    // different length would show in the total.
    case kFieldLongText:
      return size > 0;
    // The numeric kinds have one exact width each, so an int32 entry with size 8 fails even though
    // 8 would be right for a double.
    case kFieldInt32:
      return size == 4;
    case kFieldDouble:
      return size == 8;
    // In kTable this applies to usset0 to usset3; usset4 to usset6 have the same 100 bytes but are
    // marked as text and fall under the text rule.
    case kFieldBlock:
      return size == 100;
    // Kinds above 5 pass only when they take no space, so they cannot shift the fields behind
    // them.
    default:
      return size == 0;
  }
}

}  // namespace

// The span refers to the static array without copying it, so it stays valid for the whole run and
// callers can read but not change the entries. This is the same array the static_assert has
// compared with the struct.
std::span<const CpackField> cpack_field_table() { return kTable; }

// Stops at the first broken rule, so a result names one failure even if there are more. Within an
// entry the name rule comes before the size rule, and the total is looked at last. The table is
// taken as a parameter so that one from elsewhere can be checked by the same rules as kTable.
CpackFieldCheck validate_field_table(std::span<const CpackField> table) {
  // Comes first because an entry index means nothing in a table of the wrong length; -1 says that
  // no single entry is at fault. An empty span ends here too.
  if (table.size() != kCpackFieldCount) return {false, -1, CpackFieldRule::kEntryCount};
  // size_t holds the largest sum possible: 256 entries of 65535 bytes make 16776960, far beyond
  // what the uint16_t of a single size could take.
  size_t sum = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const CpackField& f = table[i];
    // A null name counts as no name, just like "", and the null test has to stand first because
    // name[0] would otherwise read through a null pointer.
    const bool named = f.name != nullptr && f.name[0] != '\0';
    // Name and kind must agree both ways. An entry {"", 4, 2} has a fitting size but is reported
    // as kNameKind, and so is {"x", 0, 0}, where the name has no kind.
    if ((f.kind != kFieldNone && !named) || (f.kind == kFieldNone && named))
      return {false, static_cast<int>(i), CpackFieldRule::kNameKind};
    // {"x", 8, 2} gets past the name rule and fails here, because an int32 has to be 4 bytes.
    if (!size_fits_kind(f.kind, f.size))
      return {false, static_cast<int>(i), CpackFieldRule::kSizeForKind};
    // Added only once the entry has passed, so the total below is made up of sizes that each fit
    // their kind.
    sum += f.size;
  }
  // Catches what no single entry shows: a text field of 12 bytes instead of 11 is fine by itself,
  // yet it brings the sum to 4580. The entry responsible cannot be told from the sum, hence index
  // -1.
  if (sum != kCpackBodySize) return {false, -1, CpackFieldRule::kTotalSize};
  // The default members of CpackFieldCheck are the success result: ok true, index -1 and rule
  // kNone. Since -1 also stands for two of the failures, callers should test ok or rule, not
  // index.
  return {};
}

// Walks the table from the front and adds up sizes until the name matches, so the cost grows with
// the field's position; code that needs an offset often should keep it. The comparison is exact
// and case-sensitive, and the first match wins. The table is used as given, without validation, so
// the answer is only as good as its sizes.
int cpack_field_offset(std::span<const CpackField> table, const char* name) {
  // Without the test for "" an empty name would match the first unnamed entry, 158, and return 130
  // + 3299 = 3429 as if it were a field.
  if (name == nullptr || name[0] == '\0') return -1;
  // Starting from the body's place in the record makes the result usable on a whole st_cpack; it
  // is not an offset into st_cpack_body.
  size_t offset = kCpackBodyOffset;
  for (const CpackField& f : table) {
    // The name is compared before this entry's size is added, so offset is still where the entry
    // begins: sholder_ac_no gives 130 + 11 + 11 = 152. Entries with a null name are passed over,
    // because strcmp needs two valid strings, but their size still counts below.
    if (f.name != nullptr && std::strcmp(f.name, name) == 0) return static_cast<int>(offset);
    offset += f.size;
  }
  // Cannot be mistaken for a real result, since a field that is found lies at kCpackBodyOffset or
  // later. Callers have to test for it before adding the value to a pointer.
  return -1;
}
