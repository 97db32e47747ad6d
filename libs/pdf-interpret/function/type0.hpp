// Sampled functions (FunctionType 0): a grid of samples, one axis per input,
// evaluated by multilinear interpolation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf-interpret/function/clamper.hpp"
#include "pdf-interpret/function/values.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Stream;
}

namespace pdf_interpret::function::type0 {

using Sizes = support::SmallVec<std::uint32_t, 4>;
using Coords = support::SmallVec<std::uint32_t, 4>;

// Inputs beyond this make no function: interpolation recurses once per input.
inline constexpr std::size_t kMaxInputs = 32;

// The entries of a type 0 stream's dictionary as read; absent entries are nullopt.
struct Type0Params {
  std::optional<std::uint8_t> bits_per_sample;
  std::optional<Pairs> domain;
  std::optional<Pairs> range;
  std::optional<Sizes> size;
  std::optional<Pairs> encode;
  std::optional<Pairs> decode;
};

// The samples by grid point. Points are stored in stream order, first input
// fastest, so a point's place is its mixed-radix index; the packed sample bits
// are kept as they came (no widening), and a point past the end of the data is
// simply absent.
class Table {
 public:
  Table() = default;
  // `bytes` hold `points` × n samples of `bits` each, big-endian, unpadded.
  Table(std::vector<std::uint8_t> bytes, std::uint8_t bits, std::uint64_t points, std::uint32_t n)
      : bytes_(std::move(bytes)), bits_(bits), points_(points), n_(n) {}

  std::uint64_t points() const { return points_; }
  // The n samples of the point at `coords`, or nothing when it has none.
  std::optional<Values> lookup(const Sizes& size, const Coords& coords) const;
  std::uint32_t sample(std::uint64_t index) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint8_t bits_ = 8;
  std::uint64_t points_ = 0;
  std::uint32_t n_ = 1;
};

// Builds the table from the decoded stream bytes: reads floor(8 × bytes / b)
// samples, keeps the first min(that, product(Size) × n) and groups them by n.
Table build_table(std::span<const std::uint8_t> data, std::uint8_t bits_per_sample,
                  const Sizes& size, std::uint32_t n);

struct Type0 {
  Sizes size;
  Clamper clamper;
  Pairs range;  // its count is the number of outputs
  Pairs encode;
  Pairs decode;
  Table table;
  std::uint8_t bits_per_sample = 8;

  // Checks BitsPerSample, Domain, Range and Size before the stream is decoded
  // (logging what is wrong); true when a function can be built from them.
  static bool params_usable(const Type0Params& params);
  // Builds from usable params and the decoded stream data.
  static Type0 build(Type0Params params, std::span<const std::uint8_t> data);
  // params_usable, then build.
  static std::optional<Type0> from_params(Type0Params params, std::span<const std::uint8_t> data);
  // Reads the stream's dictionary, then decodes the samples through `sink`.
  static std::optional<Type0> create(const pdf_syntax::Stream& stream,
                                     const interpret::WarningSink& sink);

  std::optional<Values> eval(Values input) const;

  // eval() of `ok.size()` points of `n_in` inputs each (one or two, as many
  // as the function takes), laid end to end in `inputs`, into `out` (n_out values a
  // point, which must be range.size()); ok[k] says whether point k has a value. Only for a
  // widened table whose entries all match its inputs and outputs (no
  // mismatch to warn about); false, with nothing written, for any other
  // function. Same values as eval(), without its per-call vectors: shading
  // lattices evaluate millions of points.
  bool eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                 std::size_t n_out, std::span<std::uint8_t> ok) const;

  // Small complete tables, their samples as floats and the grid's strides:
  // evaluations then skip the generic lookup (same values, same blend order).
  std::vector<float> widened;
  Coords strides;

 private:
  std::optional<Values> interpolate_widened(const Values& encoded) const;
  void blend_widened(std::size_t d, std::uint64_t offset, const Values& encoded,
                     const Coords& lower, const Coords& upper, Values& out) const;
};

// Tables of up to this many samples are widened to floats once, when the
// floats take at most four times the packed samples (or 16 KiB): narrow
// samples must not turn a small stream into a large buffer.
inline constexpr std::uint64_t kMaxWidenedSamples = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kMinWidenedAllowance = 16 * 1024;

// One evaluation's view of the grid around the input.
struct Interpolator {
  Values encoded;
  const Sizes* size;
  Coords lower;
  Coords upper;
  std::uint32_t n;

  // Blends the grid points around the input from dimension `d` on; `c` holds
  // the coordinates fixed so far. Dimension 0 is blended last.
  std::optional<Values> interpolate_inner(Coords c, std::size_t d, const Table& table) const;
};

}  // namespace pdf_interpret::function::type0

namespace pdf_interpret::function {
using type0::Type0;
}
