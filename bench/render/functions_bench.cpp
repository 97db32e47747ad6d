// Per-evaluation cost of the function types, as shadings call them per pixel.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"

using namespace pdf_interpret::function;

namespace {

Pairs unit_pairs(std::size_t n) { return Pairs(n, Pair{0.0f, 1.0f}); }

// The table holds outputs times side to the power of inputs samples: 2 inputs, side 64 and 4
// outputs give 4 * 64 * 64 = 16384 samples, which at 16 bits take 32768 bytes. The division by 8
// truncates, so the extra byte covers a partly filled last one.
Function sampled(std::size_t inputs, std::uint32_t side, std::size_t outputs, std::uint8_t bits) {
  type0::Type0Params p;
  p.bits_per_sample = bits;
  p.domain = unit_pairs(inputs);
  p.range = unit_pairs(outputs);
  p.size = type0::Sizes(inputs, side);
  std::size_t samples = outputs;
  for (std::size_t i = 0; i < inputs; ++i) samples *= side;
  std::vector<std::uint8_t> data(samples * bits / 8 + 1);
  // 37 is odd, so the bytes run through all 256 values before repeating, the same in every run.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37);
  return Function{FunctionType{*Type0::from_params(p, data)}};
}

// The step is exactly 1/1024, so x takes 1025 exact values from 0 to 1 inclusive before it wraps.
// Every input gets the same x, and building the input vector is part of the measured time.
void eval_loop(benchmark::State& state, const Function& f, std::size_t inputs) {
  float x = 0.0f;
  for (auto _ : state) {
    Values in(inputs, x);
    benchmark::DoNotOptimize(f.eval(std::move(in)));
    x += 0.0009765625f;
    if (x > 1.0f) x = 0.0f;
  }
}

void BM_Type0_1in3out(benchmark::State& s) { eval_loop(s, sampled(1, 256, 3, 8), 1); }
void BM_Type0_2in4out(benchmark::State& s) { eval_loop(s, sampled(2, 64, 4, 16), 2); }
void BM_Type0_4in3out(benchmark::State& s) { eval_loop(s, sampled(4, 8, 3, 8), 4); }

void BM_Type2_3out(benchmark::State& s) {
  Type2Params p{Values{0, 0, 0}, Values{1, 0.5f, 0.25f}, unit_pairs(1), {}, 2.2f};
  eval_loop(s, Function{FunctionType{*Type2::from_params(p)}}, 1);
}

void BM_Type4_cmyk(benchmark::State& s) {
  // Both branches leave four values: 0.75 ends as 0 0 0.25 0 and 0.25 as 0 0 0 0.25. The sweep of
  // x in eval_loop therefore times both.
  constexpr std::string_view prog =
      "{dup 0.5 gt {1 exch sub 0 exch 0 exch 0} {0 0 0 4 -1 roll} ifelse}";
  auto t = Type4::from_params(unit_pairs(1), std::nullopt,
                              {reinterpret_cast<const std::uint8_t*>(prog.data()), prog.size()});
  eval_loop(s, Function{FunctionType{std::move(*t)}}, 1);
}

}  // namespace

BENCHMARK(BM_Type0_1in3out);
BENCHMARK(BM_Type0_2in4out);
BENCHMARK(BM_Type0_4in3out);
BENCHMARK(BM_Type2_3out);
BENCHMARK(BM_Type4_cmyk);
