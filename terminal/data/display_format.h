// Display formats of numbers, as the grids show them: '0' a digit always shown, '#' a
// digit shown only when significant, ',' in the whole part groups thousands, '.' the
// decimal point; any other character is literal text (a '%' does not scale the value).
// Values are rounded half away from zero on their 15 significant digits, so 2.675 with
// two decimals shows 2.68. A result without a non-zero digit carries no minus sign.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

// "#,#0.00" of 1234.5 is "1,234.50"; "#,#0.##" of 2.5 is "2.5"; "#0.0%" of 12.34 is
// "12.3%"; "#" of 0 is "" (no digit is significant).
std::string format_number(double value, std::string_view pattern);

}  // namespace terminal
