// Making functions from PDF objects: FunctionType dispatch, the exponential
// and stitching dictionaries, and the guards on sub-function nesting.
#include <unordered_map>
#include <vector>

#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/function/function_type.hpp"
#include "pdf-interpret/function/read.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::function {

namespace {

using pdf_syntax::ObjectIdentifier;

// State of one top-level construction. Sub-functions named by reference are
// made once and shared; a reference met again while its own construction is
// under way is a cycle and makes no function.
struct Builder {
  // A stack of the references on the current path, pushed and popped around each nested build.
  std::vector<ObjectIdentifier> in_progress;
  // An id mapped to nullopt records a failed construction, which is not tried again.
  std::unordered_map<ObjectIdentifier, std::optional<Function>, pdf_syntax::ObjectIdentifierHash>
      made;
};

// Declared ahead because build and build_type3 call each other.
std::optional<Function> build(const pdf_syntax::Object& object, const interpret::WarningSink& sink,
                              Builder& builder, std::size_t depth);

// Builds the sub-functions in array order; one that fails makes the whole stitching function fail.
std::optional<Type3> build_type3(const pdf_syntax::Dict& dict, Builder& builder,
                                 std::size_t depth) {
  type3::Type3Params p;
  p.domain = detail::read_pairs(dict, "Domain");
  if (!p.domain) return std::nullopt;
  p.range = detail::read_pairs(dict, "Range");

  auto array = dict.get<pdf_syntax::Array>("Functions");
  if (!array) return std::nullopt;
  // Depth 15 is still built and depth 16 refused. Directly nested dictionaries have no identifier
  // for the cycle check to compare, so this limit is what bounds them.
  if (depth >= kMaxFunctionNesting) {
    TW_WARN("pdf_interpret::function", "stitching functions nested deeper than {}",
            kMaxFunctionNesting);
    return std::nullopt;
  }
  std::vector<Function> functions;
  const interpret::WarningSink no_sink;  // sub-functions report to nobody
  auto it = array->raw_iter();
  while (auto element = it.next()) {
    if (const auto* direct = element->as_direct()) {
      auto f = build(*direct, no_sink, builder, depth + 1);
      if (!f) return std::nullopt;
      functions.push_back(std::move(*f));
      continue;
    }
    const ObjectIdentifier id = element->as_ref()->id();
    // With Functions [5 0 R 5 0 R] the second element finds the first one's entry, and the copied
    // handle shares the same inner function.
    if (auto found = builder.made.find(id); found != builder.made.end()) {
      if (!found->second) return std::nullopt;
      functions.push_back(*found->second);
      continue;
    }
    // An open id is not in `made` yet, so the lookup above cannot catch it. The top-level object
    // arrives without an id: if it names itself, it is built once more one level down before the
    // repeat is seen here.
    for (const auto& open : builder.in_progress)
      if (open == id) return std::nullopt;  // the function contains itself
    auto object = pdf_syntax::resolve_ref<pdf_syntax::Object>(*element->as_ref(), array->ctx());
    if (!object) break;  // an unresolvable reference ends the list
    builder.in_progress.push_back(id);
    auto f = build(*object, no_sink, builder, depth + 1);
    builder.in_progress.pop_back();
    // Stored before the failure test so that failures are remembered too, and before the move
    // below, which would empty f.
    builder.made.emplace(id, f);
    if (!f) return std::nullopt;
    functions.push_back(std::move(*f));
  }
  p.functions = std::move(functions);

  if (auto bounds = dict.get<pdf_syntax::Array>("Bounds")) {
    Values b;
    auto bit = bounds->iter<float>();
    while (auto v = bit.next()) b.push_back(*v);
    // An absent Bounds leaves the field unset, whereas an empty array sets it to an empty list;
    // from_params receives that difference.
    p.bounds = std::move(b);
  }
  p.encode = detail::read_pairs(dict, "Encode");
  return Type3::from_params(std::move(p));
}

// Picks the constructor by FunctionType; an object without a dictionary, or with a missing or
// unknown type, gives nothing. The sink reaches only types 0 and 4, the ones that are made from a
// stream.
std::optional<Function> build(const pdf_syntax::Object& object, const interpret::WarningSink& sink,
                              Builder& builder, std::size_t depth) {
  auto parts = pdf_syntax::dict_or_stream(object);
  if (!parts) return std::nullopt;
  const pdf_syntax::Dict& dict = parts->first;
  const std::optional<pdf_syntax::Stream>& stream = parts->second;
  auto type = dict.get<std::uint8_t>("FunctionType");
  if (!type) return std::nullopt;
  switch (*type) {
    case 0:
      if (!stream) return std::nullopt;
      if (auto f = Type0::create(*stream, sink)) return Function{FunctionType{std::move(*f)}};
      return std::nullopt;
    case 2:
      // Needs only the dictionary, so a stream object carrying FunctionType 2 or 3 is accepted as
      // well.
      if (auto f = Type2::create(dict)) return Function{FunctionType{std::move(*f)}};
      return std::nullopt;
    case 3:
      if (auto f = build_type3(dict, builder, depth)) return Function{FunctionType{std::move(*f)}};
      return std::nullopt;
    case 4:
      if (!stream) return std::nullopt;
      if (auto f = Type4::create(*stream, sink)) return Function{FunctionType{std::move(*f)}};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Function> Function::create(const pdf_syntax::Object& object) {
  return create_with_sink(object, interpret::WarningSink{});
}

std::optional<Function> Function::create_with_sink(const pdf_syntax::Object& object,
                                                   const interpret::WarningSink& sink) {
  // The builder lives for this one call, so sub-functions are shared within a construction but not
  // between two calls.
  Builder builder;
  return build(object, sink, builder, 0);
}

std::optional<Type2> Type2::create(const pdf_syntax::Dict& dict) {
  Type2Params p;
  p.c0 = detail::read_floats(dict, "C0");
  p.c1 = detail::read_floats(dict, "C1");
  p.domain = detail::read_pairs(dict, "Domain");
  p.range = detail::read_pairs(dict, "Range");
  p.n = dict.get<float>("N");
  return from_params(std::move(p));
}

// Starts at depth 0 with its own builder, and does not look at the FunctionType entry.
std::optional<Type3> type3::Type3::create(const pdf_syntax::Dict& dict) {
  Builder builder;
  return build_type3(dict, builder, 0);
}

}  // namespace pdf_interpret::function
