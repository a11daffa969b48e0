#include "Quib/varo/CreditText.h"

#include <array>
#include <charconv>

namespace quib::Varo {

std::string fixed(double value, int digits, std::size_t width) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
  std::string text = error == std::errc() ? std::string(buffer.data(), end) : std::string("nan");
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string creditText(double credits) { return fixed(credits, 4) + "cr"; }

std::string dollarText(double credits) { return "$" + fixed(credits / 100.0, 6); }

}  // namespace quib::Varo
