#include "array/Fft.h"

#include "array/detail/Bridge.h"

namespace nd::fft {
namespace {

at::Tensor input(const Array& a) {
  at::Tensor t = detail::computeTensor(a);
  return t.is_complex() || t.scalar_type() == at::kDouble ? t : t.to(at::kFloat);
}

c10::optional<std::int64_t> length(std::optional<std::int64_t> n) {
  return n ? c10::optional<std::int64_t>(*n) : c10::nullopt;
}

}  // namespace

Array fft(const Array& a, std::optional<std::int64_t> n, int axis) {
  return detail::wrap(at::fft_fft(input(a), length(n), axis));
}
Array ifft(const Array& a, std::optional<std::int64_t> n, int axis) {
  return detail::wrap(at::fft_ifft(input(a), length(n), axis));
}
Array rfft(const Array& a, std::optional<std::int64_t> n, int axis) {
  return detail::wrap(at::fft_rfft(input(a), length(n), axis));
}
Array irfft(const Array& a, std::optional<std::int64_t> n, int axis) {
  return detail::wrap(at::fft_irfft(input(a), length(n), axis));
}
Array real(const Array& a) { return detail::wrap(at::real(input(a)).contiguous()); }
Array imag(const Array& a) { return detail::wrap(at::imag(input(a)).contiguous()); }

}  // namespace nd::fft
