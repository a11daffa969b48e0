#include "array/Ops.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "array/detail/Bridge.h"

namespace nd {

using detail::computeTensor;
using detail::dims;
using detail::wrap;

namespace {

at::Tensor t(const Array& a) { return computeTensor(a); }

at::TensorOptions options(Dtype dtype) { return at::TensorOptions().dtype(detail::storageType(dtype)); }

// Results that must come out in a stored-only type are converted through
// astype, which knows their encodings.
Array make(at::Tensor values, Dtype dtype) {
  if (detail::storageType(dtype) == values.scalar_type() && detail::dtypeOf(values.scalar_type()) == dtype)
    return wrap(std::move(values));
  return wrap(std::move(values)).astype(dtype);
}

bool isHalf(const at::Tensor& x) { return x.scalar_type() == at::kHalf; }

// Torch's CPU kernels mostly lack float16: an operation with a float16 input
// computes in float32 and gives its floating result back in float16.
class Compute {
 public:
  at::Tensor operator()(const Array& a) {
    at::Tensor x = computeTensor(a);
    if (!isHalf(x)) return x;
    half_ = true;
    return x.to(at::kFloat);
  }
  Array result(at::Tensor r) const {
    return wrap(half_ && r.scalar_type() == at::kFloat ? r.to(at::kHalf) : std::move(r));
  }

 private:
  bool half_ = false;
};

// Operations that only move elements keep the held form of stored-only
// types (a uint32 word stays a word) instead of widening them first.
Array moved(at::Tensor result, const Array& like) {
  return result.scalar_type() == detail::storageType(like.dtype()) ? wrap(std::move(result), like.dtype())
                                                                   : wrap(std::move(result));
}

bool sameStoredType(const std::vector<Array>& arrays) {
  for (const auto& a : arrays)
    if (a.dtype() != arrays.front().dtype()) return false;
  return true;
}

std::vector<at::Tensor> tensors(const std::vector<Array>& arrays) {
  std::vector<at::Tensor> out;
  out.reserve(arrays.size());
  for (const auto& a : arrays) out.push_back(t(a));
  return out;
}

std::vector<std::int64_t> axes64(const Axes& axes) { return std::vector<std::int64_t>(axes.begin(), axes.end()); }

std::vector<std::int64_t> allAxes(const at::Tensor& x) {
  std::vector<std::int64_t> axes(std::size_t(x.dim()));
  for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = std::int64_t(i);
  return axes;
}

}  // namespace

// --- creation -------------------------------------------------------------
Array zeros(const Shape& shape, Dtype dtype) { return make(at::zeros(dims(shape), options(dtype)), dtype); }
Array ones(const Shape& shape, Dtype dtype) {
  return isFloating(dtype) && itemSize(dtype) == 1 ? make(at::ones(dims(shape)), dtype)
                                                   : make(at::ones(dims(shape), options(dtype)), dtype);
}
Array full(const Shape& shape, double value, Dtype dtype) {
  if (detail::dtypeOf(detail::storageType(dtype)) != dtype)
    return make(at::full(dims(shape), value, at::kDouble), dtype);
  return wrap(at::full(dims(shape), value, options(dtype)));
}
Array zerosLike(const Array& a) { return zeros(a.shape(), a.dtype()); }
Array onesLike(const Array& a) { return ones(a.shape(), a.dtype()); }
Array fullLike(const Array& a, double value) { return full(a.shape(), value, a.dtype()); }
Array arange(double start, double stop, double step, Dtype dtype) {
  return make(at::arange(start, stop, step, at::kDouble), dtype);
}
Array arange(std::int64_t stop, Dtype dtype) { return make(at::arange(stop, at::kLong), dtype); }
Array linspace(double start, double stop, std::int64_t count, Dtype dtype) {
  return make(at::linspace(start, stop, count, at::kDouble), dtype);
}
Array eye(std::int64_t n, Dtype dtype) { return make(at::eye(n, at::kFloat), dtype); }
Array tri(std::int64_t rows, std::int64_t cols, int k, Dtype dtype) {
  return make(at::ones({rows, cols}, at::kFloat).tril(k), dtype);
}
Array tril(const Array& a, int k) {
  Compute c;
  return c.result(c(a).tril(k));
}
Array triu(const Array& a, int k) {
  Compute c;
  return c.result(c(a).triu(k));
}
Array scalar(double value, Dtype dtype) { return make(at::scalar_tensor(value, at::kDouble), dtype); }

namespace {
template <class T>
Array copyIn(const std::vector<T>& values, const Shape& shape, at::ScalarType type) {
  at::Tensor out = at::empty(dims(shape), type);
  if (std::size_t(out.numel()) != values.size())
    throw std::invalid_argument("fromVector: " + std::to_string(values.size()) + " values for a shape of " +
                                std::to_string(out.numel()) + " elements");
  std::copy(values.begin(), values.end(), out.data_ptr<T>());
  return wrap(out);
}
}  // namespace

Array fromVector(const std::vector<float>& values, const Shape& shape) { return copyIn(values, shape, at::kFloat); }
Array fromVector(const std::vector<double>& values, const Shape& shape, Dtype dtype) {
  return copyIn(values, shape, at::kDouble).astype(dtype);
}
Array fromVector(const std::vector<std::int32_t>& values, const Shape& shape) {
  return copyIn(values, shape, at::kInt);
}
Array fromVector(const std::vector<std::int64_t>& values, const Shape& shape) {
  return copyIn(values, shape, at::kLong);
}
Array fromVector(const std::vector<std::uint8_t>& values, const Shape& shape) {
  return copyIn(values, shape, at::kByte);
}
Array fromBools(const std::vector<bool>& values, const Shape& shape) {
  std::vector<std::uint8_t> bytes(values.begin(), values.end());
  return wrap(t(fromVector(bytes, shape)).to(at::kBool));
}

Array fromBytes(const void* bytes, const Shape& shape, Dtype dtype) {
  at::Tensor out = at::empty(dims(shape), options(dtype));
  std::memcpy(out.data_ptr(), bytes, std::size_t(out.numel()) * itemSize(dtype));
  return wrap(out, dtype);
}

std::vector<std::uint8_t> toBytes(const Array& a) {
  const at::Tensor stored = detail::tensor(a).contiguous();
  const auto* p = static_cast<const std::uint8_t*>(stored.data_ptr());
  return std::vector<std::uint8_t>(p, p + a.nbytes());
}

// --- element-wise ---------------------------------------------------------
Array add(const Array& a, const Array& b) {
  Compute c;
  return c.result(c(a) + c(b));
}
Array subtract(const Array& a, const Array& b) {
  Compute c;
  return c.result(c(a) - c(b));
}
Array multiply(const Array& a, const Array& b) {
  Compute c;
  return c.result(c(a) * c(b));
}
Array divide(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::true_divide(c(a), c(b)));
}
Array floorDivide(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::div(c(a), c(b), "floor"));
}
Array remainder(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::remainder(c(a), c(b)));
}
Array power(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::pow(c(a), c(b)));
}
Array maximum(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::maximum(c(a), c(b)));
}
Array minimum(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::minimum(c(a), c(b)));
}
Array negative(const Array& a) {
  Compute c;
  return c.result(-c(a));
}
Array abs(const Array& a) {
  Compute c;
  return c.result(c(a).abs());
}
Array sign(const Array& a) {
  Compute c;
  return c.result(c(a).sign());
}
Array exp(const Array& a) {
  Compute c;
  return c.result(c(a).exp());
}
Array expm1(const Array& a) {
  Compute c;
  return c.result(c(a).expm1());
}
Array log(const Array& a) {
  Compute c;
  return c.result(c(a).log());
}
Array log1p(const Array& a) {
  Compute c;
  return c.result(c(a).log1p());
}
Array log2(const Array& a) {
  Compute c;
  return c.result(c(a).log2());
}
Array sqrt(const Array& a) {
  Compute c;
  return c.result(c(a).sqrt());
}
Array rsqrt(const Array& a) {
  Compute c;
  return c.result(c(a).rsqrt());
}
Array square(const Array& a) {
  Compute c;
  return c.result(c(a).square());
}
Array reciprocal(const Array& a) {
  Compute c;
  return c.result(c(a).reciprocal());
}
Array sin(const Array& a) {
  Compute c;
  return c.result(c(a).sin());
}
Array cos(const Array& a) {
  Compute c;
  return c.result(c(a).cos());
}
Array tan(const Array& a) {
  Compute c;
  return c.result(c(a).tan());
}
Array arctan(const Array& a) {
  Compute c;
  return c.result(c(a).arctan());
}
Array arctan2(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::atan2(c(a), c(b)));
}
Array tanh(const Array& a) {
  Compute c;
  return c.result(c(a).tanh());
}
Array sigmoid(const Array& a) {
  Compute c;
  return c.result(c(a).sigmoid());
}
Array erf(const Array& a) {
  Compute c;
  return c.result(c(a).erf());
}
Array floor(const Array& a) {
  Compute c;
  return c.result(c(a).floor());
}
Array ceil(const Array& a) {
  Compute c;
  return c.result(c(a).ceil());
}
Array round(const Array& a) {
  Compute c;
  return c.result(c(a).round());
}
Array clip(const Array& a, std::optional<double> low, std::optional<double> high) {
  Compute c;
  return c.result(at::clamp(c(a), low ? c10::optional<at::Scalar>(*low) : c10::nullopt,
                            high ? c10::optional<at::Scalar>(*high) : c10::nullopt));
}
Array clip(const Array& a, const Array& low, const Array& high) {
  Compute c;
  return c.result(at::clamp(c(a), c(low), c(high)));
}
Array isnan(const Array& a) {
  Compute c;
  return c.result(c(a).isnan());
}
Array isinf(const Array& a) {
  Compute c;
  return c.result(c(a).isinf());
}
Array nanToNum(const Array& a, double nan) {
  Compute c;
  return c.result(at::nan_to_num(c(a), nan));
}

Array equal(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::eq(c(a), c(b)));
}
Array notEqual(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::ne(c(a), c(b)));
}
Array less(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::lt(c(a), c(b)));
}
Array lessEqual(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::le(c(a), c(b)));
}
Array greater(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::gt(c(a), c(b)));
}
Array greaterEqual(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::ge(c(a), c(b)));
}
Array logicalNot(const Array& a) {
  Compute c;
  return c.result(at::logical_not(c(a)));
}
Array logicalAnd(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::logical_and(c(a), c(b)));
}
Array logicalOr(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::logical_or(c(a), c(b)));
}
Array where(const Array& condition, const Array& a, const Array& b) {
  return wrap(at::where(t(condition).to(at::kBool), t(a), t(b)));
}
bool allClose(const Array& a, const Array& b, double rtol, double atol) {
  const at::Tensor x = t(a).to(at::kDouble), y = t(b).to(at::kDouble);
  return x.sizes() == at::broadcast_tensors({x, y})[0].sizes() && at::allclose(x, y, rtol, atol);
}
bool arrayEqual(const Array& a, const Array& b) { return at::equal(t(a), t(b)); }

Array bitwiseAnd(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::bitwise_and(c(a), c(b)));
}
Array bitwiseOr(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::bitwise_or(c(a), c(b)));
}
Array bitwiseXor(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::bitwise_xor(c(a), c(b)));
}
Array leftShift(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::bitwise_left_shift(c(a), c(b)));
}
Array rightShift(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::bitwise_right_shift(c(a), c(b)));
}

Array relu(const Array& a) {
  Compute c;
  return c.result(at::relu(c(a)));
}
Array silu(const Array& a) {
  Compute c;
  return c.result(at::silu(c(a)));
}
Array gelu(const Array& a) {
  Compute c;
  return c.result(at::gelu(c(a)));
}
Array geluApproximate(const Array& a) {
  Compute c;
  return c.result(at::gelu(c(a), "tanh"));
}
Array softplus(const Array& a) {
  Compute c;
  return c.result(at::softplus(c(a)));
}
Array logSigmoid(const Array& a) {
  Compute c;
  return c.result(at::log_sigmoid(c(a)));
}

// --- reductions -----------------------------------------------------------
Array sum(const Array& a, bool keepDims) {
  const at::Tensor x = t(a);
  return keepDims ? wrap(x.sum(allAxes(x), true)) : wrap(x.sum());
}
Array sum(const Array& a, const Axes& axes, bool keepDims) {
  Compute c;
  return c.result(c(a).sum(axes64(axes), keepDims));
}
Array mean(const Array& a, bool keepDims) {
  const at::Tensor x = t(a);
  return keepDims ? wrap(x.mean(allAxes(x), true)) : wrap(x.mean());
}
Array mean(const Array& a, const Axes& axes, bool keepDims) {
  Compute c;
  return c.result(c(a).mean(axes64(axes), keepDims));
}
Array max(const Array& a, bool keepDims) {
  const at::Tensor m = t(a).max();
  return keepDims ? wrap(m.reshape(std::vector<std::int64_t>(std::size_t(a.ndim()), 1))) : wrap(m);
}
Array max(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(std::get<0>(c(a).max(axis, keepDims)));
}
Array min(const Array& a, bool keepDims) {
  const at::Tensor m = t(a).min();
  return keepDims ? wrap(m.reshape(std::vector<std::int64_t>(std::size_t(a.ndim()), 1))) : wrap(m);
}
Array min(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(std::get<0>(c(a).min(axis, keepDims)));
}
Array prod(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(c(a).prod(axis, keepDims));
}
Array variance(const Array& a, const Axes& axes, bool keepDims, int ddof) {
  Compute c;
  return c.result(at::var(c(a), at::OptionalIntArrayRef(axes64(axes)), c10::optional<std::int64_t>(ddof), keepDims));
}
Array all(const Array& a) {
  Compute c;
  return c.result(c(a).all());
}
Array any(const Array& a) {
  Compute c;
  return c.result(c(a).any());
}
Array all(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(c(a).all(axis, keepDims));
}
Array any(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(c(a).any(axis, keepDims));
}
Array argmax(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(c(a).argmax(axis, keepDims).to(at::kInt));
}
Array argmin(const Array& a, int axis, bool keepDims) {
  Compute c;
  return c.result(c(a).argmin(axis, keepDims).to(at::kInt));
}
Array logSumExp(const Array& a, const Axes& axes, bool keepDims) {
  Compute c;
  return c.result(at::logsumexp(c(a), axes64(axes), keepDims));
}
Array cumsum(const Array& a, int axis, bool reverse, bool inclusive) {
  Compute c;
  at::Tensor x = c(a);
  if (reverse) x = x.flip(axis);
  at::Tensor sums = x.cumsum(axis);
  if (!inclusive) sums = sums - x;
  if (reverse) sums = sums.flip(axis);
  return c.result(sums.to(x.scalar_type()));
}
Array cumprod(const Array& a, int axis) {
  Compute c;
  return c.result(c(a).cumprod(axis));
}
Array softmax(const Array& a, int axis, bool precise) {
  const at::Tensor x = t(a);
  const bool upcast = precise || isHalf(x);
  if (upcast && x.scalar_type() != at::kFloat && x.scalar_type() != at::kDouble)
    return wrap(x.to(at::kFloat).softmax(axis).to(x.scalar_type()));
  return wrap(x.softmax(axis));
}
Array logSoftmax(const Array& a, int axis) {
  Compute c;
  return c.result(c(a).log_softmax(axis));
}

// --- shape ----------------------------------------------------------------
Array reshape(const Array& a, const Shape& shape) { return a.reshape(shape); }
Array flatten(const Array& a, int startAxis, int endAxis) { return a.flatten(startAxis, endAxis); }
Array transpose(const Array& a, const Axes& axes) { return a.transpose(axes); }
Array transpose(const Array& a) { return a.T(); }
Array swapAxes(const Array& a, int axis1, int axis2) {
  const int rank = a.ndim();
  Axes order(static_cast<std::size_t>(rank), 0);
  for (int i = 0; i < rank; ++i) order[std::size_t(i)] = i;
  std::swap(order[std::size_t(detail::axisIndex(axis1, rank))], order[std::size_t(detail::axisIndex(axis2, rank))]);
  return a.transpose(order);
}
Array moveAxis(const Array& a, int source, int destination) {
  const int rank = a.ndim();
  Axes order;
  const int from = detail::axisIndex(source, rank), to = detail::axisIndex(destination, rank);
  for (int i = 0; i < rank; ++i)
    if (i != from) order.push_back(i);
  order.insert(order.begin() + to, from);
  return a.transpose(order);
}
Array expandDims(const Array& a, int axis) { return a.expandDims(axis); }
Array squeeze(const Array& a, std::optional<int> axis) { return a.squeeze(axis); }
Array concatenate(const std::vector<Array>& arrays, int axis) {
  if (arrays.empty()) throw std::invalid_argument("concatenate of no arrays");
  if (sameStoredType(arrays)) {
    std::vector<at::Tensor> stored;
    for (const auto& a : arrays) stored.push_back(detail::tensor(a));
    return wrap(at::cat(stored, axis), arrays.front().dtype());
  }
  return wrap(at::cat(tensors(arrays), axis));
}
Array stack(const std::vector<Array>& arrays, int axis) {
  if (!arrays.empty() && sameStoredType(arrays)) {
    std::vector<at::Tensor> held;
    for (const auto& a : arrays) held.push_back(detail::tensor(a));
    return moved(at::stack(held, axis), arrays.front());
  }
  return wrap(at::stack(tensors(arrays), axis));
}
std::vector<Array> split(const Array& a, int parts, int axis) {
  std::vector<Array> out;
  for (auto& chunk : detail::tensor(a).chunk(parts, axis)) out.push_back(moved(chunk, a));
  return out;
}
std::vector<Array> split(const Array& a, const std::vector<std::int64_t>& indices, int axis) {
  const at::Tensor x = detail::tensor(a);
  std::vector<std::int64_t> sizes;
  std::int64_t previous = 0;
  for (auto index : indices) {
    sizes.push_back(index - previous);
    previous = index;
  }
  sizes.push_back(x.size(axis) - previous);
  std::vector<Array> out;
  for (auto& chunk : x.split_with_sizes(sizes, axis)) out.push_back(moved(chunk, a));
  return out;
}
Array broadcastTo(const Array& a, const Shape& shape) { return moved(detail::tensor(a).expand(dims(shape)), a); }
std::vector<Array> broadcastArrays(const std::vector<Array>& arrays) {
  std::vector<Array> out;
  for (auto& x : at::broadcast_tensors(tensors(arrays))) out.push_back(wrap(x));
  return out;
}
Array repeat(const Array& a, std::int64_t repeats, int axis) {
  return moved(detail::tensor(a).repeat_interleave(repeats, axis), a);
}
Array tile(const Array& a, const Shape& reps) { return moved(detail::tensor(a).tile(dims(reps)), a); }
Array pad(const Array& a, const std::vector<std::pair<std::int64_t, std::int64_t>>& widths, double value) {
  // torch lists pad widths from the last axis backwards.
  std::vector<std::int64_t> flat;
  for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
    flat.push_back(it->first);
    flat.push_back(it->second);
  }
  return wrap(at::constant_pad_nd(t(a), flat, value));
}
Array sliceAxis(const Array& a, int axis, std::int64_t start, std::int64_t stop) {
  return moved(detail::tensor(a).slice(axis, start, stop), a);
}
Array take(const Array& a, const Array& indices, int axis) {
  const at::Tensor x = detail::tensor(a), idx = t(indices).to(at::kLong);
  const int ax = detail::axisIndex(axis, int(x.dim()));
  at::Tensor picked = x.index_select(ax, idx.reshape({-1}));
  std::vector<std::int64_t> shape(x.sizes().begin(), x.sizes().begin() + ax);
  shape.insert(shape.end(), idx.sizes().begin(), idx.sizes().end());
  shape.insert(shape.end(), x.sizes().begin() + ax + 1, x.sizes().end());
  return moved(picked.reshape(shape), a);
}
Array takeAlongAxis(const Array& a, const Array& indices, int axis) {
  return moved(at::take_along_dim(detail::tensor(a), t(indices).to(at::kLong), axis), a);
}
Array putAlongAxis(const Array& a, const Array& indices, const Array& values, int axis) {
  const at::Tensor x = t(a);
  at::Tensor idx = t(indices).to(at::kLong);
  at::Tensor v = t(values).to(x.scalar_type()).expand(idx.sizes());
  return wrap(x.scatter(axis, idx, v));
}
Array scatterAddAxis(const Array& a, const Array& indices, const Array& values, int axis) {
  const at::Tensor x = t(a);
  Compute c;
  return c.result(x.scatter_add(axis, c(indices).to(at::kLong), c(values).to(x.scalar_type())));
}
Array sort(const Array& a, int axis) {
  Compute c;
  return c.result(std::get<0>(c(a).sort(axis)));
}
Array argsort(const Array& a, int axis) {
  Compute c;
  return c.result(std::get<1>(c(a).sort(axis)).to(at::kInt));
}
Array argpartition(const Array& a, int /*kth*/, int axis) {
  // A full stable sort is a valid partition for every kth.
  return wrap(std::get<1>(t(a).sort(true, axis, false)).to(at::kInt));
}
Array topK(const Array& a, int k, int axis) {
  Compute c;
  return c.result(std::get<0>(c(a).topk(k, axis, true, true)));
}
Array contiguous(const Array& a) { return detail::Bridge::wrap(detail::tensor(a).contiguous(), a.dtype()); }
Array copy(const Array& a) { return detail::Bridge::wrap(detail::tensor(a).clone(), a.dtype()); }
Array stopGradient(const Array& a) { return detail::Bridge::wrap(detail::tensor(a).detach(), a.dtype()); }
Array view(const Array& a, Dtype dtype) {
  if (itemSize(dtype) != itemSize(a.dtype())) throw std::invalid_argument("view needs types of equal width");
  return detail::Bridge::wrap(detail::tensor(a).view(detail::storageType(dtype)), dtype);
}

// --- linear algebra -------------------------------------------------------
Array matmul(const Array& a, const Array& b) {
  const at::Tensor x = t(a), y = t(b);
  if (isHalf(x) || isHalf(y)) return wrap(at::matmul(x.to(at::kFloat), y.to(at::kFloat)).to(at::kHalf));
  return wrap(at::matmul(x, y));
}
Array addmm(const Array& bias, const Array& a, const Array& b, double alpha, double beta) {
  Compute c;
  return c.result(at::addmm(c(bias), c(a), c(b), beta, alpha));
}
Array outer(const Array& a, const Array& b) {
  Compute c;
  return c.result(at::outer(c(a), c(b)));
}
Array einsum(const char* equation, const std::vector<Array>& operands) {
  return wrap(at::einsum(equation, tensors(operands)));
}
Array norm(const Array& a, const Axes& axes, bool keepDims) {
  Compute c;
  return c.result(at::linalg_vector_norm(c(a), 2, at::OptionalIntArrayRef(axes64(axes)), keepDims));
}

Array gatherMM(const Array& a, const Array& b, const std::optional<Array>& lhsIndices,
               const std::optional<Array>& rhsIndices, bool /*sortedIndices*/) {
  // Only the chosen batch entries are gathered, then multiplied in one
  // broadcast product.
  auto gathered = [](const Array& x, const std::optional<Array>& indices) {
    if (!indices) return x;
    const Array flat = x.reshape([&] {
      Shape s{-1};
      s.push_back(x.dim(-2));
      s.push_back(x.dim(-1));
      return s;
    }());
    return take(flat, *indices, 0);
  };
  return matmul(gathered(a, lhsIndices), gathered(b, rhsIndices));
}

Array conv1d(const Array& input, const Array& weight, int stride, int padding, int dilation, int groups) {
  Compute c;
  const at::Tensor x = c(input).permute({0, 2, 1});
  const at::Tensor w = c(weight).permute({0, 2, 1});
  return c.result(at::conv1d(x, w, {}, stride, padding, dilation, groups).permute({0, 2, 1}).contiguous());
}

Array conv2d(const Array& input, const Array& weight, std::pair<int, int> stride, std::pair<int, int> padding,
             std::pair<int, int> dilation, int groups) {
  Compute c;
  const at::Tensor x = c(input).permute({0, 3, 1, 2});
  const at::Tensor w = c(weight).permute({0, 3, 1, 2});
  return c.result(at::conv2d(x, w, {}, {stride.first, stride.second}, {padding.first, padding.second},
                             {dilation.first, dilation.second}, groups)
                      .permute({0, 2, 3, 1})
                      .contiguous());
}

// --- operators ------------------------------------------------------------
Array operator+(const Array& a, const Array& b) { return add(a, b); }
Array operator-(const Array& a, const Array& b) { return subtract(a, b); }
Array operator*(const Array& a, const Array& b) { return multiply(a, b); }
Array operator/(const Array& a, const Array& b) { return divide(a, b); }
Array operator-(const Array& a) { return negative(a); }
Array operator<(const Array& a, const Array& b) { return less(a, b); }
Array operator<=(const Array& a, const Array& b) { return lessEqual(a, b); }
Array operator>(const Array& a, const Array& b) { return greater(a, b); }
Array operator>=(const Array& a, const Array& b) { return greaterEqual(a, b); }
Array operator&&(const Array& a, const Array& b) { return logicalAnd(a, b); }
Array operator||(const Array& a, const Array& b) { return logicalOr(a, b); }
Array operator!(const Array& a) { return logicalNot(a); }

#define ND_SCALAR_OPERATORS(T)                             \
  Array operator+(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(c(a) + at::Scalar(b));                 \
  }                                                        \
  Array operator+(T a, const Array& b) {                   \
    Compute c;                                             \
    return c.result(c(b) + at::Scalar(a));                 \
  }                                                        \
  Array operator-(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(c(a) - at::Scalar(b));                 \
  }                                                        \
  Array operator-(T a, const Array& b) {                   \
    Compute c;                                             \
    return c.result(at::rsub(c(b), at::Scalar(a)));        \
  }                                                        \
  Array operator*(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(c(a) * at::Scalar(b));                 \
  }                                                        \
  Array operator*(T a, const Array& b) {                   \
    Compute c;                                             \
    return c.result(c(b) * at::Scalar(a));                 \
  }                                                        \
  Array operator/(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(at::true_divide(c(a), at::Scalar(b))); \
  }                                                        \
  Array operator/(T a, const Array& b) {                   \
    Compute c;                                             \
    return c.result(c(b).reciprocal() * at::Scalar(a));    \
  }                                                        \
  Array operator<(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(at::lt(c(a), at::Scalar(b)));          \
  }                                                        \
  Array operator<=(const Array& a, T b) {                  \
    Compute c;                                             \
    return c.result(at::le(c(a), at::Scalar(b)));          \
  }                                                        \
  Array operator>(const Array& a, T b) {                   \
    Compute c;                                             \
    return c.result(at::gt(c(a), at::Scalar(b)));          \
  }                                                        \
  Array operator>=(const Array& a, T b) {                  \
    Compute c;                                             \
    return c.result(at::ge(c(a), at::Scalar(b)));          \
  }
ND_SCALAR_OPERATORS(double)
ND_SCALAR_OPERATORS(int)
ND_SCALAR_OPERATORS(std::int64_t)
#undef ND_SCALAR_OPERATORS

Array maskFill(Dtype dtype) {
  switch (dtype) {
    case Dtype::float16: return scalar(-65504.0, dtype);
    case Dtype::bfloat16: return wrap(at::scalar_tensor(std::numeric_limits<c10::BFloat16>::lowest(), at::kBFloat16));
    case Dtype::float32: return scalar(double(std::numeric_limits<float>::lowest()), dtype);
    case Dtype::float64: return scalar(std::numeric_limits<double>::lowest(), dtype);
    default: throw std::invalid_argument("maskFill needs a floating type, got " + std::string(dtypeName(dtype)));
  }
}

}  // namespace nd
