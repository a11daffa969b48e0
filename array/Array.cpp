#include "array/Array.h"

#include <sstream>
#include <stdexcept>

#include "array/detail/Bridge.h"
#include "array/detail/CoreSharing.h"
#include "array/detail/SmallFloat.h"

namespace nd {
namespace detail {

// Every program that uses arrays shares its cores by one rule from the start.
[[maybe_unused]] const bool coresShared = (shareCores(), true);

at::Tensor Bridge::tensor(const Array& a) {
  if (!a.impl_) throw std::logic_error("operation on an empty array");
  return at::Tensor(c10::intrusive_ptr<c10::TensorImpl, c10::UndefinedTensorImpl>::reclaim_copy(a.impl_));
}

Array Bridge::wrap(at::Tensor t) {
  if (!t.defined()) return Array();
  const Dtype dtype = dtypeOf(t.scalar_type());
  return Array(t.unsafeReleaseTensorImpl(), dtype);
}

Array Bridge::wrap(at::Tensor t, Dtype stored) {
  if (!t.defined()) return Array();
  if (t.scalar_type() != storageType(stored))
    throw std::logic_error("tensor type does not hold " + std::string(dtypeName(stored)));
  return Array(t.unsafeReleaseTensorImpl(), stored);
}

at::ScalarType storageType(Dtype dtype) {
  switch (dtype) {
    case Dtype::bool_: return at::kBool;
    case Dtype::uint8:
    case Dtype::float8e4m3:
    case Dtype::float8e5m2:
    case Dtype::float8e8m0:
    case Dtype::float6e2m3:
    case Dtype::float6e3m2:
    case Dtype::float4e2m1: return at::kByte;
    case Dtype::int8: return at::kChar;
    case Dtype::uint16:
    case Dtype::int16: return at::kShort;
    case Dtype::uint32:
    case Dtype::int32: return at::kInt;
    case Dtype::uint64:
    case Dtype::int64: return at::kLong;
    case Dtype::float16: return at::kHalf;
    case Dtype::bfloat16: return at::kBFloat16;
    case Dtype::float32: return at::kFloat;
    case Dtype::float64: return at::kDouble;
    case Dtype::complex64: return at::kComplexFloat;
  }
  throw std::logic_error("unknown dtype");
}

Dtype dtypeOf(at::ScalarType type) {
  switch (type) {
    case at::kBool: return Dtype::bool_;
    case at::kByte: return Dtype::uint8;
    case at::kChar: return Dtype::int8;
    case at::kShort: return Dtype::int16;
    case at::kInt: return Dtype::int32;
    case at::kLong: return Dtype::int64;
    case at::kHalf: return Dtype::float16;
    case at::kBFloat16: return Dtype::bfloat16;
    case at::kFloat: return Dtype::float32;
    case at::kDouble: return Dtype::float64;
    case at::kComplexFloat: return Dtype::complex64;
    default: throw std::logic_error(std::string("unsupported tensor type ") + c10::toString(type));
  }
}

at::Tensor computeTensor(const Array& a) {
  at::Tensor t = tensor(a);
  switch (a.dtype()) {
    case Dtype::uint16: return t.to(at::kInt).bitwise_and(0xFFFF);
    case Dtype::uint32: return t.to(at::kLong).bitwise_and(std::int64_t(0xFFFFFFFF));
    case Dtype::float8e4m3:
    case Dtype::float8e5m2:
    case Dtype::float8e8m0:
    case Dtype::float6e2m3:
    case Dtype::float6e3m2:
    case Dtype::float4e2m1: {
      const auto& values = smallFloatValues(a.dtype());
      at::Tensor table = at::from_blob(const_cast<float*>(values.data()), {256}, at::kFloat);
      return table.index_select(0, t.reshape({-1}).to(at::kLong)).reshape(t.sizes());
    }
    default: return t;
  }
}

at::IntArrayRef dims(const Shape& shape) { return at::IntArrayRef(shape.data(), shape.size()); }

int axisIndex(int axis, int rank) {
  const int normalised = axis < 0 ? axis + rank : axis;
  if (normalised < 0 || normalised >= std::max(rank, 1))
    throw std::out_of_range("axis " + std::to_string(axis) + " out of range for rank " + std::to_string(rank));
  return normalised;
}

}  // namespace detail

using detail::tensor;
using detail::wrap;

Array::Array(const Array& other) noexcept : impl_(other.impl_), dtype_(other.dtype_) {
  if (impl_) c10::raw::intrusive_ptr::incref(impl_);
}

Array::Array(Array&& other) noexcept : impl_(other.impl_), dtype_(other.dtype_) { other.impl_ = nullptr; }

Array& Array::operator=(const Array& other) noexcept {
  if (this != &other) {
    if (other.impl_) c10::raw::intrusive_ptr::incref(other.impl_);
    if (impl_) c10::raw::intrusive_ptr::decref(impl_);
    impl_ = other.impl_;
    dtype_ = other.dtype_;
  }
  return *this;
}

Array& Array::operator=(Array&& other) noexcept {
  if (this != &other) {
    if (impl_) c10::raw::intrusive_ptr::decref(impl_);
    impl_ = other.impl_;
    dtype_ = other.dtype_;
    other.impl_ = nullptr;
  }
  return *this;
}

Array::~Array() {
  if (impl_) c10::raw::intrusive_ptr::decref(impl_);
}

Array::Array(float value) : Array(wrap(at::scalar_tensor(value, at::kFloat))) {}
Array::Array(int value) : Array(wrap(at::scalar_tensor(value, at::kInt))) {}
Array::Array(bool value) : Array(wrap(at::scalar_tensor(value, at::kBool))) {}

Shape Array::shape() const {
  const auto sizes = tensor(*this).sizes();
  return Shape(sizes.begin(), sizes.end());
}

std::int64_t Array::dim(int axis) const {
  const at::Tensor t = tensor(*this);
  return t.size(detail::axisIndex(axis, int(t.dim())));
}

int Array::ndim() const { return int(tensor(*this).dim()); }
std::int64_t Array::size() const { return tensor(*this).numel(); }
std::size_t Array::nbytes() const { return std::size_t(size()) * itemSize(dtype_); }

template <class T>
T Array::item() const {
  const at::Tensor t = detail::computeTensor(*this);
  if (t.numel() != 1) throw std::invalid_argument("item() of an array with " + std::to_string(t.numel()) + " elements");
  if constexpr (std::is_same_v<T, bool>)
    return t.item<bool>();
  else if constexpr (std::is_floating_point_v<T>)
    return T(t.to(at::kDouble).item<double>());
  else
    return T(t.to(at::kLong).item<std::int64_t>());
}

template float Array::item<float>() const;
template double Array::item<double>() const;
template int Array::item<int>() const;
template std::int64_t Array::item<std::int64_t>() const;
template bool Array::item<bool>() const;

template <class T>
std::vector<T> Array::toVector() const {
  at::Tensor t = detail::computeTensor(*this).reshape({-1});
  std::vector<T> out(std::size_t(t.numel()));
  if constexpr (std::is_same_v<T, bool>) {
    t = t.to(at::kBool).contiguous();
    const bool* p = t.data_ptr<bool>();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = p[i];
  } else {
    constexpr at::ScalarType type = c10::CppTypeToScalarType<T>::value;
    t = t.to(type).contiguous();
    std::copy_n(t.data_ptr<T>(), out.size(), out.begin());
  }
  return out;
}

template std::vector<float> Array::toVector<float>() const;
template std::vector<double> Array::toVector<double>() const;
template std::vector<int> Array::toVector<int>() const;
template std::vector<std::int64_t> Array::toVector<std::int64_t>() const;
template std::vector<std::uint8_t> Array::toVector<std::uint8_t>() const;
template std::vector<bool> Array::toVector<bool>() const;

Array Array::astype(Dtype target) const {
  if (target == dtype_) return *this;
  const at::Tensor values = detail::computeTensor(*this);
  switch (target) {
    case Dtype::uint16:
    case Dtype::uint32:
    case Dtype::uint64: return wrap(values.to(at::kLong).to(detail::storageType(target)), target);
    case Dtype::float8e4m3:
    case Dtype::float8e5m2:
    case Dtype::float8e8m0:
    case Dtype::float6e2m3:
    case Dtype::float6e3m2:
    case Dtype::float4e2m1: {
      const at::Tensor source = values.to(at::kFloat).contiguous();
      at::Tensor bytes = at::empty(source.sizes(), at::kByte);
      const float* in = source.data_ptr<float>();
      std::uint8_t* out = bytes.data_ptr<std::uint8_t>();
      for (std::int64_t i = 0; i < source.numel(); ++i) out[i] = detail::encodeSmallFloat(in[i], target);
      return wrap(bytes, target);
    }
    default: return wrap(values.to(detail::storageType(target)));
  }
}

namespace {
// Shape operations keep a stored-only type: they move elements, not values.
Array keepType(at::Tensor t, Dtype dtype) {
  return t.scalar_type() == detail::storageType(dtype) ? wrap(std::move(t), dtype) : wrap(std::move(t));
}
}  // namespace

Array Array::reshape(Shape shape) const { return keepType(tensor(*this).reshape(detail::dims(shape)), dtype_); }

Array Array::transpose(std::vector<int> axes) const {
  std::vector<std::int64_t> order(axes.begin(), axes.end());
  return keepType(tensor(*this).permute(order), dtype_);
}

Array Array::T() const {
  const int rank = ndim();
  std::vector<int> axes(std::size_t(rank), 0);
  for (int i = 0; i < rank; ++i) axes[std::size_t(i)] = rank - 1 - i;
  return transpose(axes);
}

Array Array::flatten(int startAxis, int endAxis) const {
  return keepType(tensor(*this).flatten(startAxis, endAxis), dtype_);
}

Array Array::squeeze(std::optional<int> axis) const {
  const at::Tensor t = tensor(*this);
  return keepType(axis ? t.squeeze(*axis) : t.squeeze(), dtype_);
}

Array Array::expandDims(int axis) const {
  const at::Tensor t = tensor(*this);
  const int rank = int(t.dim()) + 1;
  return keepType(t.unsqueeze(axis < 0 ? axis + rank : axis), dtype_);
}

namespace {
std::vector<at::indexing::TensorIndex> torchIndices(const std::vector<Array::Index>& indices) {
  using namespace at::indexing;
  std::vector<TensorIndex> out;
  out.reserve(indices.size());
  for (const auto& index : indices) {
    std::visit(
        [&](const auto& i) {
          using I = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<I, std::int64_t>)
            out.emplace_back(i);
          else if constexpr (std::is_same_v<I, Ellipsis>)
            out.emplace_back(at::indexing::Ellipsis);
          else if constexpr (std::is_same_v<I, NewAxis>)
            out.emplace_back(None);
          else if constexpr (std::is_same_v<I, Array>)
            out.emplace_back(detail::computeTensor(i).to(at::kLong));
          else
            out.emplace_back(at::indexing::Slice(i.start ? c10::optional<int64_t>(*i.start) : c10::nullopt,
                                                 i.stop ? c10::optional<int64_t>(*i.stop) : c10::nullopt, i.step));
        },
        index);
  }
  return out;
}
}  // namespace

Array Array::index(std::initializer_list<Index> indices) const { return index(std::vector<Index>(indices)); }

Array Array::index(const std::vector<Index>& indices) const {
  return keepType(tensor(*this).index(torchIndices(indices)), dtype_);
}

void Array::indexPut(const std::vector<Index>& indices, const Array& value) {
  at::Tensor self = tensor(*this);
  at::Tensor v = value.dtype() == dtype_ ? tensor(value) : tensor(value.astype(dtype_));
  self.index_put_(torchIndices(indices), v);
}

void Array::setRequiresGrad(bool requiresGrad) { tensor(*this).requires_grad_(requiresGrad); }
bool Array::requiresGrad() const { return tensor(*this).requires_grad(); }

std::string Array::toString() const {
  if (!impl_) return "array(empty)";
  std::ostringstream out;
  out << "array(" << detail::computeTensor(*this) << ", dtype=" << dtypeName(dtype_) << ")";
  return out.str();
}

void eval(std::initializer_list<Array> arrays) { eval(std::vector<Array>(arrays)); }
void eval(const std::vector<Array>&) {}
void asyncEval(const std::vector<Array>&) {}

}  // namespace nd
