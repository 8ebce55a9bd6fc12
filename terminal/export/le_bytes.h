// Little-endian fields appended to a byte buffer, for the binary file writers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <cstring>

namespace terminal {

inline void put_u8(QByteArray& out, uint8_t v) { out.append(static_cast<char>(v)); }

inline void put_u16(QByteArray& out, uint16_t v) {
  const uint16_t le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

inline void put_u32(QByteArray& out, uint32_t v) {
  const uint32_t le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

inline void put_u64(QByteArray& out, uint64_t v) {
  const uint64_t le = qToLittleEndian(v);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

inline void put_f64(QByteArray& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(out, bits);
}

// UTF-16LE code units of text[from, from + count), without a terminator.
inline void put_utf16(QByteArray& out, const QString& text, qsizetype from = 0,
                      qsizetype count = -1) {
  if (count < 0) count = text.size() - from;
  for (qsizetype i = from; i < from + count; ++i) put_u16(out, text.at(i).unicode());
}

// Overwrites a 32-bit field written earlier at offset.
inline void patch_u32(QByteArray& out, qsizetype offset, uint32_t v) {
  const uint32_t le = qToLittleEndian(v);
  std::memcpy(out.data() + offset, &le, sizeof le);
}

}  // namespace terminal
