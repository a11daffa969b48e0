// The random draws of k-means seeding and reseeding.
//
// Production code seeds from the system's secure random source, so two
// trainings on the same vectors may differ; tests pass a seed to make
// training reproducible. Not thread-safe: one source per training.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace lattix {

class RandomSource {
 public:
  // Seeded from the system's secure random source.
  RandomSource();
  explicit RandomSource(std::uint64_t seed) : engine_(seed) {}

  // Uniform in [0, count); count must be at least 1.
  std::size_t index(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine_); }
  // Uniform in [0, upper) for upper > 0.
  double below(double upper) { return std::uniform_real_distribution<double>(0.0, upper)(engine_); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace lattix
