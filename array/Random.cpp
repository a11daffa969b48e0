#include "array/Random.h"

#include <ATen/CPUGeneratorImpl.h>

#include <mutex>
#include <random>

#include "array/detail/Bridge.h"

namespace nd::random {

struct RandomState::Impl {
  at::Generator generator;
};

namespace {

thread_local RandomState::Impl* currentState = nullptr;

struct DefaultState {
  std::mutex lock;
  at::Generator generator = at::make_generator<at::CPUGeneratorImpl>(0);
};

DefaultState& defaultState() {
  static DefaultState state;
  return state;
}

// Runs a draw against the current state of this thread.
template <class F>
at::Tensor draw(F&& f) {
  if (currentState) return f(currentState->generator);
  auto& state = defaultState();
  std::lock_guard<std::mutex> hold(state.lock);
  return f(state.generator);
}

}  // namespace

RandomState::RandomState(std::uint64_t seed)
    : impl_(std::make_unique<Impl>(Impl{at::make_generator<at::CPUGeneratorImpl>(seed)})) {}
RandomState::RandomState() : RandomState((std::uint64_t(std::random_device()()) << 32) | std::random_device()()) {}
RandomState::~RandomState() = default;

RandomState::Scope::Scope(RandomState& state) : previous_(currentState) { currentState = state.impl_.get(); }
RandomState::Scope::~Scope() { currentState = previous_; }

void seed(std::uint64_t value) {
  auto& state = defaultState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.generator.set_current_seed(value);
}

Array uniform(const Shape& shape, double low, double high, Dtype dtype) {
  return detail::wrap(
             draw([&](at::Generator& g) { return at::empty(detail::dims(shape), at::kFloat).uniform_(low, high, g); }))
      .astype(dtype);
}

Array normal(const Shape& shape, Dtype dtype, double mean, double stddev) {
  return detail::wrap(draw([&](at::Generator& g) {
           return at::empty(detail::dims(shape), at::kFloat).normal_(mean, stddev, g);
         }))
      .astype(dtype);
}

Array randint(std::int64_t low, std::int64_t high, const Shape& shape, Dtype dtype) {
  return detail::wrap(
             draw([&](at::Generator& g) { return at::empty(detail::dims(shape), at::kLong).random_(low, high, g); }))
      .astype(dtype);
}

Array bernoulli(double p, const Shape& shape) {
  return detail::wrap(
      draw([&](at::Generator& g) { return at::empty(detail::dims(shape), at::kFloat).uniform_(0, 1, g).lt(p); }));
}

Array categorical(const Array& logits, int axis) {
  const at::Tensor l = detail::computeTensor(logits).to(at::kFloat);
  const int ax = detail::axisIndex(axis, int(l.dim()));
  // Gumbel-max: argmax(logits + gumbel noise) samples softmax(logits).
  const at::Tensor u = draw([&](at::Generator& g) { return at::empty(l.sizes(), at::kFloat).uniform_(0, 1, g); });
  const at::Tensor gumbel = -(-(u.clamp_min(1e-20)).log()).log();
  return detail::wrap((l + gumbel).argmax(ax).to(at::kInt));
}

Array permutation(std::int64_t n) {
  return detail::wrap(draw([&](at::Generator& g) { return at::randperm(n, g, at::kLong); }).to(at::kInt));
}

Array truncatedNormal(double lower, double upper, const Shape& shape, Dtype dtype) {
  return detail::wrap(draw([&](at::Generator& g) {
           at::Tensor x = at::empty(detail::dims(shape), at::kFloat);
           x.normal_(0, 1, g);
           // Redraw the values outside the bounds until none remain.
           for (at::Tensor outside = x.lt(lower) | x.gt(upper); outside.any().item<bool>();
                outside = x.lt(lower) | x.gt(upper))
             x = at::where(outside, at::empty_like(x).normal_(0, 1, g), x);
           return x;
         }))
      .astype(dtype);
}

}  // namespace nd::random
