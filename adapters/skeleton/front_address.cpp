/*
 * Turns the text of a server address into a host and a checked port. first_front splits the text
 * with front_list and gives the first item to parse_front, which trims it, drops the scheme,
 * splits at the colon and checks both halves. Failure is an empty optional, and results own their
 * strings, so the caller's text may go away.
 */
#include "adapters/skeleton/front_address.h"

#include "adapters/skeleton/text_number.h"

namespace front_address {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> front_list(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const size_t end = text.find_first_of(",;");
    const std::string_view item = trimmed(text.substr(0, end));
    if (!item.empty()) out.emplace_back(item);
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

std::optional<Front> parse_front(std::string_view text) {
  text = trimmed(text);
  constexpr std::string_view kScheme = "tcp://";
  if (text.substr(0, kScheme.size()) == kScheme) text.remove_prefix(kScheme.size());
  // The first colon splits, so in "a:1:2" the port text is "1:2" and fails the digit check.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  for (char c : host)
    if (blank(c)) return std::nullopt;
  const std::string_view port_text = text.substr(colon + 1);
  // Digits only: the checked reader also takes a sign and blanks, which no port has.
  if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const std::optional<int> port = text_number::read_int(port_text, 1, 65535);
  if (!port) return std::nullopt;
  return Front{std::string(host), *port};
}

// Only the first non-empty item counts: ",;a:1" gives a:1, but "bad;a:1" gives nothing, as later
// items are not tried.
std::optional<Front> first_front(std::string_view text) {
  const std::vector<std::string> fronts = front_list(text);
  if (fronts.empty()) return std::nullopt;
  return parse_front(fronts.front());
}

std::string to_text(const Front& front) { return front.host + ":" + std::to_string(front.port); }

}  // namespace front_address
