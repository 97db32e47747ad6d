// Template bodies of walk.hpp.
#pragma once

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance::check {

namespace detail {
// Points into `o`, or is null when `o` holds another type, so the result lives no longer than `o`.
// For bool the pointer keeps a stored false apart from a value that is not a boolean. An
// unsupported T stops the build.
template <class T>
const T* direct_as(const pdf_syntax::Object& o) {
  using namespace pdf_syntax;
  if constexpr (std::is_same_v<T, Dict>)
    return o.as_dict();
  else if constexpr (std::is_same_v<T, Stream>)
    return o.as_stream();
  else if constexpr (std::is_same_v<T, Array>)
    return o.as_array();
  else if constexpr (std::is_same_v<T, Name>)
    return o.as_name();
  else if constexpr (std::is_same_v<T, Number>)
    return o.as_number();
  else if constexpr (std::is_same_v<T, bool>)
    return o.as_bool();
  else if constexpr (std::is_same_v<T, Object>)
    return &o;
  else
    static_assert(sizeof(T) == 0, "no direct reading for this type");
}
}  // namespace detail

template <class T>
std::optional<T> resolve_as(const pdf_syntax::MaybeRef<pdf_syntax::Object>& raw,
                            const pdf_syntax::ReaderContext& ctx) {
  if (const auto* ref = raw.as_ref()) return pdf_syntax::resolve_ref<T>(*ref, ctx);
  if (const T* v = detail::direct_as<T>(*raw.as_direct())) return *v;
  return std::nullopt;
}

template <class T, class F>
void for_each_entry_as(RunContext& run, const pdf_syntax::Dict& d, F&& f) {
  for_each_entry(run, d, [&](const pdf_syntax::Name& key, const RawValue& raw) {
    std::optional<T> v;
    // Only arrays go through the run's store; values of other types are resolved again on each
    // walk.
    if constexpr (std::is_same_v<T, pdf_syntax::Array>)
      v = shared_array(run, raw, d.ctx());
    else
      v = resolve_as<T>(raw, d.ctx());
    if (v) f(key, *v);
  });
}

template <class T>
std::optional<T> ElementReader::next() {
  if (kept_ && pos_ < kept_->size()) {
    const RawValue& raw = (*kept_)[pos_];
    if (const auto* ref = raw.as_ref()) {
      // A reference is consumed before it is resolved, so a failure still moves on to the
      // following element.
      ++pos_;
      return pdf_syntax::resolve_ref<T>(*ref, ctx_);
    }
    const T* v = detail::direct_as<T>(*raw.as_direct());
    // The position stays put on a type mismatch, so a caller can try next<Name>() and then
    // next<Array>() on the same element.
    if (!v) return std::nullopt;
    ++pos_;
    return *v;
  }
  // Reached once the kept elements are used up, or at once when there are none; rest_ already
  // stands past the kept part.
  return pdf_syntax::array_step_resolved<T>(rest_, ctx_);
}

template <class T>
std::optional<T> get_or_lookup(const pdf_syntax::Dict& d, std::string_view key) {
  if (auto v = d.get<T>(key)) return v;
  auto ref = d.get_ref(key);
  // A direct value of the wrong type ends here, as there is no object to look up.
  if (!ref) return std::nullopt;
  return d.ctx().xref().template get<T>(ref->id());
}

template <class F>
void for_each_object(RunContext& run, F&& f) {
  const auto& cache = run.objects();
  if (cache.filled) {
    // The position is the index in the cache, not the PDF object number; the fresh walk below
    // likewise counts from 0.
    for (size_t i = 0; i < cache.objects.size(); ++i) f(i, cache.objects[i]);
    return;
  }
  auto it = run.pdf().objects();
  size_t i = 0;
  while (auto o = it.next()) f(i++, *o);
}

}  // namespace pdf_compliance::check
