// Discrete Fourier transforms along one axis. Complex results are complex64.
#pragma once

#include <cstdint>
#include <optional>

#include "array/Array.h"

namespace nd::fft {

/// `n` crops or zero-pads the axis before transforming.
Array fft(const Array& a, std::optional<std::int64_t> n = std::nullopt, int axis = -1);
Array ifft(const Array& a, std::optional<std::int64_t> n = std::nullopt, int axis = -1);
/// The transform of a real array: n/2 + 1 outputs.
Array rfft(const Array& a, std::optional<std::int64_t> n = std::nullopt, int axis = -1);
/// The inverse of rfft: a real array of n outputs (default 2·(m − 1)).
Array irfft(const Array& a, std::optional<std::int64_t> n = std::nullopt, int axis = -1);

/// Real and imaginary parts of a complex array, as float32.
Array real(const Array& a);
Array imag(const Array& a);

}  // namespace nd::fft
