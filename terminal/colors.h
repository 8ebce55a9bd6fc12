// Colours as the terminal's tables give them: one number 0x00BBGGRR (red in the low
// byte), so 255 is red and 16711680 blue.
#pragma once

#include <QColor>
#include <cstdint>

namespace terminal {

inline QColor color_from_bgr(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace terminal
