// Passage between Array and torch tensors, for the sources of this folder
// only. An Array holds a counted reference to a tensor implementation; these
// functions add and drop references, never copy elements.
#pragma once

#include "array/Array.h"
#include "array/detail/TorchPch.h"

namespace nd::detail {

struct Bridge {
  static at::Tensor tensor(const Array& a);
  static Array wrap(at::Tensor t);
  /// Wraps a tensor that holds a stored-only type (see Dtype.h).
  static Array wrap(at::Tensor t, Dtype stored);
};

inline at::Tensor tensor(const Array& a) { return Bridge::tensor(a); }
inline Array wrap(at::Tensor t) { return Bridge::wrap(std::move(t)); }
inline Array wrap(at::Tensor t, Dtype stored) { return Bridge::wrap(std::move(t), stored); }

/// The torch type that holds elements of `dtype`.
at::ScalarType storageType(Dtype dtype);
/// The Dtype of a torch type that Array computes with.
Dtype dtypeOf(at::ScalarType type);
/// A tensor with the values of `a` in a type torch computes with: stored-only
/// types are decoded (uint32 to int64, small floats to float32), others
/// returned as they are.
at::Tensor computeTensor(const Array& a);
at::IntArrayRef dims(const Shape& shape);
/// Normalises a possibly negative axis against a rank; throws when out of range.
int axisIndex(int axis, int rank);

}  // namespace nd::detail
