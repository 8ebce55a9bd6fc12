// Colours as the terminal's tables give them: one number 0x00BBGGRR (red in the low
// byte), so 255 is red and 16711680 blue.
#pragma once

#include <QColor>
#include <cstdint>

namespace terminal {

// The colours the tables name.
inline constexpr uint32_t kBgrRed = 0x0000FF;
inline constexpr uint32_t kBgrGreen = 0x008000;
inline constexpr uint32_t kBgrBlue = 0xFF0000;
inline constexpr uint32_t kBgrLightRed = 0xDDDDFF;
inline constexpr uint32_t kBgrLightGreen = 0xDDFFDD;

inline QColor color_from_bgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace terminal
