// Stitching functions (FunctionType 3): sub-functions over adjacent sub-domains.
#pragma once

#include <optional>
#include <vector>

#include "pdf-interpret/function/clamper.hpp"
#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/values.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_interpret::function::type3 {

// The entries of a type 3 dictionary as read (sub-functions already made).
struct Type3Params {
  std::optional<Pairs> domain;
  std::optional<Pairs> range;
  std::optional<std::vector<Function>> functions;
  std::optional<Values> bounds;  // the numbers of Bounds, absent when unreadable
  std::optional<Pairs> encode;
};

struct Type3 {
  std::vector<Function> functions;
  // Domain start − 0.0001, the Bounds, Domain end + 0.0001.
  Values bounds;
  Pairs encode;
  Clamper clamper;

  // Domain (non-empty), Functions and Encode are required; Bounds is optional.
  static std::optional<Type3> from_params(Type3Params params);
  // Reads the dictionary; sub-functions are made without a warning sink.
  static std::optional<Type3> create(const pdf_syntax::Dict& dict);

  std::optional<Values> eval(float x) const;
};

}  // namespace pdf_interpret::function::type3

namespace pdf_interpret::function {
using type3::Type3;
}
