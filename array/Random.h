// Random numbers with explicit, scoped state.
//
// Every draw takes its bits from the current state of the calling thread:
// the state of the innermost live RandomState::Scope on that thread, else the
// process-wide default state, which seed() resets. Two runs that seed (or
// scope) the same way draw the same numbers. The default state is guarded by
// a lock; a RandomState used in a scope must not be shared between threads
// drawing at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "array/Array.h"

namespace nd::random {

/// A generator state of its own, for code that must not disturb or depend on
/// the default state.
class RandomState {
 public:
  explicit RandomState(std::uint64_t seed);
  /// An unseeded state: its draws differ from run to run.
  RandomState();
  ~RandomState();
  RandomState(const RandomState&) = delete;
  RandomState& operator=(const RandomState&) = delete;

  struct Impl;

  /// Makes the state current on this thread for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(RandomState& state);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RandomState::Impl* previous_;
  };

 private:
  std::unique_ptr<Impl> impl_;
};

/// Resets the default state.
void seed(std::uint64_t value);

/// Uniform in [low, high).
Array uniform(const Shape& shape, double low = 0.0, double high = 1.0, Dtype dtype = Dtype::float32);
Array normal(const Shape& shape, Dtype dtype = Dtype::float32, double mean = 0.0, double stddev = 1.0);
/// Integers uniform in [low, high).
Array randint(std::int64_t low, std::int64_t high, const Shape& shape, Dtype dtype = Dtype::int32);
/// True with probability p.
Array bernoulli(double p, const Shape& shape);
/// Samples indices along `axis` with probabilities softmax(logits); the axis
/// is removed from the result (int32).
Array categorical(const Array& logits, int axis = -1);
/// A random permutation of 0 ..< n (int32).
Array permutation(std::int64_t n);
/// Standard normal values limited to [lower, upper] (values outside are
/// drawn again).
Array truncatedNormal(double lower, double upper, const Shape& shape, Dtype dtype = Dtype::float32);

}  // namespace nd::random
