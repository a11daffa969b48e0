// Array operations: creation, arithmetic, reductions, shape changes, linear
// algebra. Names follow the operations model code asks for; axes may be
// negative (counted from the end). Binary operations broadcast and promote
// element types by kind: a scalar of the array's kind keeps the array's type
// (a bfloat16 array with a float scalar stays bfloat16), a scalar of a wider
// kind lifts the array to that kind (an integer array with a float scalar
// gives a float array). Every operation returns a new array and leaves its
// inputs alone.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "array/Array.h"

namespace nd {

using Axes = std::vector<int>;

// --- creation -------------------------------------------------------------
Array zeros(const Shape& shape, Dtype dtype = Dtype::float32);
Array ones(const Shape& shape, Dtype dtype = Dtype::float32);
Array full(const Shape& shape, double value, Dtype dtype = Dtype::float32);
Array zerosLike(const Array& a);
Array onesLike(const Array& a);
Array fullLike(const Array& a, double value);
/// [start, stop) in steps of step.
Array arange(double start, double stop, double step = 1, Dtype dtype = Dtype::int32);
Array arange(std::int64_t stop, Dtype dtype = Dtype::int32);
Array linspace(double start, double stop, std::int64_t count, Dtype dtype = Dtype::float32);
Array eye(std::int64_t n, Dtype dtype = Dtype::float32);
/// Lower-triangular ones (k shifts the diagonal).
Array tri(std::int64_t rows, std::int64_t cols, int k = 0, Dtype dtype = Dtype::float32);
Array tril(const Array& a, int k = 0);
Array triu(const Array& a, int k = 0);
/// A scalar of the given type.
Array scalar(double value, Dtype dtype);
/// Copies host values into a new array of the given shape (row-major).
Array fromVector(const std::vector<float>& values, const Shape& shape);
Array fromVector(const std::vector<double>& values, const Shape& shape, Dtype dtype);
Array fromVector(const std::vector<std::int32_t>& values, const Shape& shape);
Array fromVector(const std::vector<std::int64_t>& values, const Shape& shape);
Array fromVector(const std::vector<std::uint8_t>& values, const Shape& shape);
Array fromBools(const std::vector<bool>& values, const Shape& shape);
/// Copies raw little-endian element bytes; `bytes` must hold
/// product(shape) * itemSize(dtype) bytes.
Array fromBytes(const void* bytes, const Shape& shape, Dtype dtype);
/// The array's elements as raw bytes in its stored form.
std::vector<std::uint8_t> toBytes(const Array& a);

// --- element-wise ---------------------------------------------------------
Array add(const Array& a, const Array& b);
Array subtract(const Array& a, const Array& b);
Array multiply(const Array& a, const Array& b);
Array divide(const Array& a, const Array& b);
Array floorDivide(const Array& a, const Array& b);
Array remainder(const Array& a, const Array& b);
Array power(const Array& a, const Array& b);
Array maximum(const Array& a, const Array& b);
Array minimum(const Array& a, const Array& b);
Array negative(const Array& a);
Array abs(const Array& a);
Array sign(const Array& a);
Array exp(const Array& a);
Array expm1(const Array& a);
Array log(const Array& a);
Array log1p(const Array& a);
Array log2(const Array& a);
Array sqrt(const Array& a);
Array rsqrt(const Array& a);
Array square(const Array& a);
Array reciprocal(const Array& a);
Array sin(const Array& a);
Array cos(const Array& a);
Array tan(const Array& a);
Array arctan(const Array& a);
Array arctan2(const Array& a, const Array& b);
Array tanh(const Array& a);
Array sigmoid(const Array& a);
Array erf(const Array& a);
Array floor(const Array& a);
Array ceil(const Array& a);
Array round(const Array& a);
Array clip(const Array& a, std::optional<double> low, std::optional<double> high);
Array clip(const Array& a, const Array& low, const Array& high);
Array isnan(const Array& a);
Array isinf(const Array& a);
Array nanToNum(const Array& a, double nan = 0.0);

Array equal(const Array& a, const Array& b);
Array notEqual(const Array& a, const Array& b);
Array less(const Array& a, const Array& b);
Array lessEqual(const Array& a, const Array& b);
Array greater(const Array& a, const Array& b);
Array greaterEqual(const Array& a, const Array& b);
Array logicalNot(const Array& a);
Array logicalAnd(const Array& a, const Array& b);
Array logicalOr(const Array& a, const Array& b);
/// Elements of a where condition holds, of b elsewhere.
Array where(const Array& condition, const Array& a, const Array& b);
/// True when every element of a and b is within atol + rtol * |b|.
bool allClose(const Array& a, const Array& b, double rtol = 1e-5, double atol = 1e-8);
bool arrayEqual(const Array& a, const Array& b);

Array bitwiseAnd(const Array& a, const Array& b);
Array bitwiseOr(const Array& a, const Array& b);
Array bitwiseXor(const Array& a, const Array& b);
Array leftShift(const Array& a, const Array& b);
/// Arithmetic shift for signed types.
Array rightShift(const Array& a, const Array& b);

// activations
Array relu(const Array& a);
Array silu(const Array& a);
Array gelu(const Array& a);
/// The tanh approximation of gelu.
Array geluApproximate(const Array& a);
Array softplus(const Array& a);
Array logSigmoid(const Array& a);

// --- reductions -----------------------------------------------------------
Array sum(const Array& a, bool keepDims = false);
Array sum(const Array& a, const Axes& axes, bool keepDims = false);
Array mean(const Array& a, bool keepDims = false);
Array mean(const Array& a, const Axes& axes, bool keepDims = false);
Array max(const Array& a, bool keepDims = false);
Array max(const Array& a, int axis, bool keepDims = false);
Array min(const Array& a, bool keepDims = false);
Array min(const Array& a, int axis, bool keepDims = false);
Array prod(const Array& a, int axis, bool keepDims = false);
Array variance(const Array& a, const Axes& axes, bool keepDims = false, int ddof = 0);
Array all(const Array& a);
Array any(const Array& a);
Array all(const Array& a, int axis, bool keepDims = false);
Array any(const Array& a, int axis, bool keepDims = false);
Array argmax(const Array& a, int axis, bool keepDims = false);
Array argmin(const Array& a, int axis, bool keepDims = false);
Array logSumExp(const Array& a, const Axes& axes, bool keepDims = false);
Array cumsum(const Array& a, int axis, bool reverse = false, bool inclusive = true);
Array cumprod(const Array& a, int axis);
/// Softmax along the axis. With precise the sums run in float32 for
/// half-precision inputs; the result keeps the input's type either way.
Array softmax(const Array& a, int axis = -1, bool precise = false);
Array logSoftmax(const Array& a, int axis = -1);

// --- shape ----------------------------------------------------------------
Array reshape(const Array& a, const Shape& shape);
Array flatten(const Array& a, int startAxis = 0, int endAxis = -1);
Array transpose(const Array& a, const Axes& axes);
Array transpose(const Array& a);
Array swapAxes(const Array& a, int axis1, int axis2);
Array moveAxis(const Array& a, int source, int destination);
Array expandDims(const Array& a, int axis);
Array squeeze(const Array& a, std::optional<int> axis = std::nullopt);
Array concatenate(const std::vector<Array>& arrays, int axis = 0);
Array stack(const std::vector<Array>& arrays, int axis = 0);
/// Splits into `parts` equal parts along the axis.
std::vector<Array> split(const Array& a, int parts, int axis = 0);
/// Splits before each of the given indices along the axis.
std::vector<Array> split(const Array& a, const std::vector<std::int64_t>& indices, int axis = 0);
Array broadcastTo(const Array& a, const Shape& shape);
std::vector<Array> broadcastArrays(const std::vector<Array>& arrays);
/// Repeats every element `repeats` times along the axis.
Array repeat(const Array& a, std::int64_t repeats, int axis);
Array tile(const Array& a, const Shape& reps);
/// Pads each axis with (before, after) elements of `value`.
Array pad(const Array& a, const std::vector<std::pair<std::int64_t, std::int64_t>>& widths, double value = 0.0);
/// A view of [start, stop) along one axis.
Array sliceAxis(const Array& a, int axis, std::int64_t start, std::int64_t stop);
/// Gathers whole slices along the axis; the result's axis takes indices' shape.
Array take(const Array& a, const Array& indices, int axis);
/// Gathers with an index array of a's rank (numpy's take_along_axis).
Array takeAlongAxis(const Array& a, const Array& indices, int axis);
/// Writes values at indices along the axis into a copy of a.
Array putAlongAxis(const Array& a, const Array& indices, const Array& values, int axis);
/// Adds values at indices along the axis into a copy of a.
Array scatterAddAxis(const Array& a, const Array& indices, const Array& values, int axis);
Array sort(const Array& a, int axis = -1);
Array argsort(const Array& a, int axis = -1);
/// Indices that put the kth element in place along the axis, smaller before.
Array argpartition(const Array& a, int kth, int axis = -1);
/// The k largest elements along the last axis, in descending order.
Array topK(const Array& a, int k, int axis = -1);
Array contiguous(const Array& a);
Array copy(const Array& a);
Array stopGradient(const Array& a);
/// Reinterprets the bytes as another type of the same width.
Array view(const Array& a, Dtype dtype);

// --- linear algebra -------------------------------------------------------
Array matmul(const Array& a, const Array& b);
/// c * beta + (a @ b) * alpha.
Array addmm(const Array& c, const Array& a, const Array& b, double alpha = 1.0, double beta = 1.0);
Array outer(const Array& a, const Array& b);
Array einsum(const char* equation, const std::vector<Array>& operands);
Array norm(const Array& a, const Axes& axes, bool keepDims = false);
/// Batched products with the batch entries picked by index: a [..., M, K]
/// (entries chosen by lhsIndices when given) times b [..., K, N] (entries
/// chosen by rhsIndices). The indices broadcast against each other and give
/// the result's batch shape. `sortedIndices` is a hint and changes nothing.
Array gatherMM(const Array& a, const Array& b, const std::optional<Array>& lhsIndices,
               const std::optional<Array>& rhsIndices, bool sortedIndices = false);

// --- convolution (channels last, as model checkpoints store them) ---------
/// input [N, L, Cin], weight [Cout, K, Cin / groups]; returns [N, L', Cout].
Array conv1d(const Array& input, const Array& weight, int stride = 1, int padding = 0, int dilation = 1,
             int groups = 1);
/// input [N, H, W, Cin], weight [Cout, KH, KW, Cin / groups]; returns
/// [N, H', W', Cout].
Array conv2d(const Array& input, const Array& weight, std::pair<int, int> stride = {1, 1},
             std::pair<int, int> padding = {0, 0}, std::pair<int, int> dilation = {1, 1}, int groups = 1);

// --- operators ------------------------------------------------------------
Array operator+(const Array& a, const Array& b);
Array operator-(const Array& a, const Array& b);
Array operator*(const Array& a, const Array& b);
Array operator/(const Array& a, const Array& b);
Array operator-(const Array& a);
Array operator<(const Array& a, const Array& b);
Array operator<=(const Array& a, const Array& b);
Array operator>(const Array& a, const Array& b);
Array operator>=(const Array& a, const Array& b);
Array operator&&(const Array& a, const Array& b);
Array operator||(const Array& a, const Array& b);
Array operator!(const Array& a);

// Scalars keep the array's type where it can hold them.
#define ND_SCALAR_OPERATORS(T)           \
  Array operator+(const Array& a, T b);  \
  Array operator+(T a, const Array& b);  \
  Array operator-(const Array& a, T b);  \
  Array operator-(T a, const Array& b);  \
  Array operator*(const Array& a, T b);  \
  Array operator*(T a, const Array& b);  \
  Array operator/(const Array& a, T b);  \
  Array operator/(T a, const Array& b);  \
  Array operator<(const Array& a, T b);  \
  Array operator<=(const Array& a, T b); \
  Array operator>(const Array& a, T b);  \
  Array operator>=(const Array& a, T b);
ND_SCALAR_OPERATORS(double)
ND_SCALAR_OPERATORS(int)
ND_SCALAR_OPERATORS(std::int64_t)
#undef ND_SCALAR_OPERATORS

/// The most negative finite value of a floating type: the score that masks a
/// position out of a softmax.
Array maskFill(Dtype dtype);

}  // namespace nd
