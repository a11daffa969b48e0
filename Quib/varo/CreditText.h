// Numbers in Varo's log text, always in the C locale: fixed-point decimals
// ("%.4f"), credits ("0.0125cr") and their dollar value at 100 credits to
// the dollar ("$0.000125"). Pure functions.
#pragma once

#include <string>

namespace quib::Varo {

// `value` with `digits` decimals, right-aligned in `width` characters.
std::string fixed(double value, int digits, std::size_t width = 0);
// "%.4fcr".
std::string creditText(double credits);
// The dollars of `credits`, "$%.6f".
std::string dollarText(double credits);

}  // namespace quib::Varo
