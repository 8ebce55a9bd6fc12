#include "terminal/export/compound_file.h"

#include <cstdint>
#include <vector>

#include "terminal/export/le_bytes.h"

namespace terminal {

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kHeaderFatSlots = 109;  // allocation-table sectors the header lists
constexpr uint32_t kMiniStreamCutoff = 4096;

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

uint32_t sectors_for(uint64_t bytes, uint32_t unit) {
  return static_cast<uint32_t>((bytes + unit - 1) / unit);
}

// One 128-byte directory entry.
void put_entry(QByteArray& out, const QString& name, uint8_t type, uint32_t child, uint32_t start,
               uint32_t size) {
  const qsizetype begin = out.size();
  put_utf16(out, name);
  out.append(QByteArray(64 - name.size() * 2, '\0'));
  put_u16(out, static_cast<uint16_t>((name.size() + 1) * 2));  // with the terminator
  put_u8(out, type);
  put_u8(out, 1);  // black
  put_u32(out, kNoStream);
  put_u32(out, kNoStream);
  put_u32(out, child);
  out.append(QByteArray(16 + 4 + 8 + 8, '\0'));  // class id, state bits, two times
  put_u32(out, start);
  put_u64(out, size);
  Q_ASSERT(out.size() - begin == 128);
}

void put_empty_entry(QByteArray& out) {
  const qsizetype begin = out.size();
  out.append(QByteArray(68, '\0'));
  put_u32(out, kNoStream);
  put_u32(out, kNoStream);
  put_u32(out, kNoStream);
  out.append(QByteArray(128 - (out.size() - begin), '\0'));
}

}  // namespace

QByteArray compound_file_with_stream(const QString& stream_name, QByteArray stream) {
  Q_ASSERT(stream_name.size() <= 31);
  if (stream.size() < kMiniStreamCutoff) {
    stream.append(QByteArray(kMiniStreamCutoff - stream.size(), '\0'));
  }
  const uint32_t stream_sectors = sectors_for(static_cast<uint64_t>(stream.size()), kSectorSize);

  // The allocation table covers every sector, its own included; past 109 of its sectors
  // the rest are listed in extension sectors of 127 entries and a link each.
  uint32_t fat_sectors = 0;
  uint32_t difat_sectors = 0;
  for (;;) {
    const uint32_t total = stream_sectors + 1 + fat_sectors + difat_sectors;
    const uint32_t fat = sectors_for(total, kIdsPerSector);
    const uint32_t difat =
        fat > kHeaderFatSlots ? sectors_for(fat - kHeaderFatSlots, kIdsPerSector - 1) : 0;
    if (fat == fat_sectors && difat == difat_sectors) break;
    fat_sectors = fat;
    difat_sectors = difat;
  }
  const uint32_t directory_sector = stream_sectors;
  const uint32_t first_fat = directory_sector + 1;
  const uint32_t first_difat = first_fat + fat_sectors;

  std::vector<uint32_t> fat(static_cast<size_t>(fat_sectors) * kIdsPerSector, kFreeSector);
  for (uint32_t i = 0; i < stream_sectors; ++i) {
    fat[i] = i + 1 < stream_sectors ? i + 1 : kEndOfChain;
  }
  fat[directory_sector] = kEndOfChain;
  for (uint32_t i = 0; i < fat_sectors; ++i) fat[first_fat + i] = kFatSector;
  for (uint32_t i = 0; i < difat_sectors; ++i) fat[first_difat + i] = kDifatSector;

  QByteArray out;
  out.reserve(static_cast<qsizetype>(kSectorSize) *
              (1 + stream_sectors + 1 + fat_sectors + difat_sectors));

  // Header.
  out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out.append(QByteArray(16, '\0'));  // class id
  put_u16(out, 0x003E);              // minor version
  put_u16(out, 0x0003);              // major version 3: 512-byte sectors
  put_u16(out, 0xFFFE);              // little-endian
  put_u16(out, 9);                   // sector size 2^9
  put_u16(out, 6);                   // mini sector size 2^6
  out.append(QByteArray(6, '\0'));
  put_u32(out, 0);  // directory sectors (always 0 in version 3)
  put_u32(out, fat_sectors);
  put_u32(out, directory_sector);
  put_u32(out, 0);  // transaction signature
  put_u32(out, kMiniStreamCutoff);
  put_u32(out, kEndOfChain);  // no mini allocation table
  put_u32(out, 0);
  put_u32(out, difat_sectors ? first_difat : kEndOfChain);
  put_u32(out, difat_sectors);
  for (uint32_t i = 0; i < kHeaderFatSlots; ++i) {
    put_u32(out, i < fat_sectors ? first_fat + i : kFreeSector);
  }
  Q_ASSERT(out.size() == kSectorSize);

  // The stream, filled up to whole sectors.
  out.append(stream);
  out.append(
      QByteArray(static_cast<qsizetype>(stream_sectors) * kSectorSize - stream.size(), '\0'));

  // Directory: the root, the stream, two unused entries.
  put_entry(out, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
  put_entry(out, stream_name, 2, kNoStream, 0, static_cast<uint32_t>(stream.size()));
  put_empty_entry(out);
  put_empty_entry(out);

  for (uint32_t id : fat) put_u32(out, id);

  // Extension sectors: 127 allocation-table sector numbers and the next extension sector.
  uint32_t listed = kHeaderFatSlots;
  for (uint32_t d = 0; d < difat_sectors; ++d) {
    for (uint32_t i = 0; i < kIdsPerSector - 1; ++i, ++listed) {
      put_u32(out, listed < fat_sectors ? first_fat + listed : kFreeSector);
    }
    put_u32(out, d + 1 < difat_sectors ? first_difat + d + 1 : kEndOfChain);
  }
  return out;
}

}  // namespace terminal
