// How a grid cell is drawn beyond its text: text colour, background and weight, as the
// terminal's tables give colours (0x00BBGGRR numbers, see colors.h). Controllers decide
// the style; the views' delegates draw it.
#pragma once

#include <cstdint>
#include <optional>

namespace terminal {

struct CellStyle {
  std::optional<uint32_t> text;
  std::optional<uint32_t> background;
  bool bold = false;

  bool operator==(const CellStyle&) const = default;
};

// The login state's colour: blue when logged in (3), red otherwise.
inline CellStyle login_status_style(int64_t status) {
  return CellStyle{status == 3 ? 16711680u : 255u, std::nullopt, false};
}

}  // namespace terminal
