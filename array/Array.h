// Array: an n-dimensional array of one element type, the value every model
// computation passes around.
//
// An Array is a shared handle: copying it shares the elements, so passing
// arrays around never copies their data; operations return new arrays and
// never change their inputs, except the few named *Put/assign operations, which
// write into the array they are called on and so into every handle sharing it.
// Arrays are evaluated eagerly on the CPU; eval() and asyncEval() exist so
// that code keeps its evaluation points and ordering, and they return once
// every given array is computed.
//
// Thread-safety: distinct arrays may be used from any threads; one array may
// be read from many threads at once but written from one only.
//
// The operations live in array/Ops.h; this header holds the handle itself, so
// that code which only passes arrays around compiles without them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "array/Dtype.h"

namespace c10 {
struct TensorImpl;
}

namespace nd {

using Shape = std::vector<std::int64_t>;

namespace detail {
struct Bridge;
}

/// One part of an index expression: x.index({ellipsis, Slice(0, n)}).
struct Slice {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> stop;
  std::int64_t step = 1;
  Slice() = default;
  Slice(std::optional<std::int64_t> start, std::optional<std::int64_t> stop, std::int64_t step = 1)
      : start(start), stop(stop), step(step) {}
};
struct Ellipsis {};
struct NewAxis {};
inline constexpr Ellipsis ellipsis{};
inline constexpr NewAxis newAxis{};

class Array;

class Array {
 public:
  /// An empty handle; valid() is false and every operation on it throws.
  Array() noexcept = default;
  Array(const Array& other) noexcept;
  Array(Array&& other) noexcept;
  Array& operator=(const Array& other) noexcept;
  Array& operator=(Array&& other) noexcept;
  ~Array();

  /// Scalar arrays: a float literal gives a float32 scalar, an int literal
  /// an int32 one and a bool a bool one.
  Array(float value);
  Array(int value);
  explicit Array(bool value);

  bool valid() const noexcept { return impl_ != nullptr; }

  Shape shape() const;
  /// Length of one axis; negative axes count from the end.
  std::int64_t dim(int axis) const;
  int ndim() const;
  std::int64_t size() const;
  Dtype dtype() const noexcept { return dtype_; }
  std::size_t nbytes() const;

  /// The single element of a one-element array, converted to T.
  /// T is one of float, double, int, std::int64_t, bool.
  template <class T>
  T item() const;
  /// All elements in row-major order, converted to T (float, double, int,
  /// std::int64_t, std::uint8_t, bool).
  template <class T>
  std::vector<T> toVector() const;

  Array astype(Dtype dtype) const;
  Array reshape(Shape shape) const;
  Array transpose(std::vector<int> axes) const;
  /// All axes reversed.
  Array T() const;
  Array flatten(int startAxis = 0, int endAxis = -1) const;
  Array squeeze(std::optional<int> axis = std::nullopt) const;
  Array expandDims(int axis) const;

  using Index = std::variant<std::int64_t, Slice, Ellipsis, NewAxis, Array>;
  /// Reads a region: integers pick (and drop) an axis, slices keep it, an
  /// integer array gathers along its axis.
  Array index(std::initializer_list<Index> indices) const;
  Array index(const std::vector<Index>& indices) const;
  /// Writes `value` (broadcast) into the region; the array changes in place.
  void indexPut(const std::vector<Index>& indices, const Array& value);

  /// Turns gradient tracking on or off for a leaf array (trainable parameters).
  void setRequiresGrad(bool requiresGrad);
  bool requiresGrad() const;

  /// Identity of the shared elements, for "is this the same array" checks.
  const void* id() const noexcept { return impl_; }

  std::string toString() const;

 private:
  friend struct detail::Bridge;
  Array(c10::TensorImpl* impl, Dtype dtype) noexcept : impl_(impl), dtype_(dtype) {}

  c10::TensorImpl* impl_ = nullptr;
  // The element type the array stands for; differs from the held torch type
  // only for the stored-only types listed in Dtype.h.
  Dtype dtype_ = Dtype::float32;
};

/// Computes the given arrays. Arrays are computed when made, so this only
/// marks the point where a lazy library would run its pending work.
void eval(std::initializer_list<Array> arrays);
void eval(const std::vector<Array>& arrays);
/// As eval; work is never left pending.
void asyncEval(const std::vector<Array>& arrays);

}  // namespace nd
