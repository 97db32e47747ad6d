// Indirect objects (N G obj ... endobj) with the cycle and depth guards.
#pragma once

#include <optional>

#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/reader.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

inline constexpr size_t kMaxResolutionDepth = 512;

bool skip_any_object(Reader& r, bool in_content_stream);  // Object::skip

template <class T>
struct IndirectObject {
  ObjectIdentifier id;
  T value;

  static std::optional<IndirectObject> read(Reader& r, const ReaderContext& ctx) {
    return read_owned(r, ReaderContext(ctx));
  }

  // Takes the handle by value: a caller that already holds a private copy
  // passes it in and saves one copy of the context data.
  static std::optional<IndirectObject> read_owned(Reader& r, ReaderContext handle) {
    auto id = r.read_without_context<ObjectIdentifier>();
    if (!id) return std::nullopt;
    if (!handle.is_detached()) {
      if (handle.stack_contains(*id)) {
        TW_WARN("pdf_syntax::object::indirect", "cycle detected in indirect object: {}",
                debug_string(*id));
        return std::nullopt;
      }
      if (handle.stack_len() > kMaxResolutionDepth) {
        TW_WARN("pdf_syntax::object::indirect",
                "indirect object resolution depth exceeds 512 for {}", debug_string(*id));
        return std::nullopt;
      }
      handle.set_current_object_id(*id);
      handle.push(*id);
    }
    r.skip_white_spaces_and_comments();
    size_t value_start = r.offset;
    auto v = read_value<T>(r, handle);
    if (!v) {
      r.offset = value_start;
      return std::nullopt;
    }
    r.skip_white_spaces_and_comments();
    r.forward_tag("endobj");
    return IndirectObject{*id, std::move(*v)};
  }

  static bool skip(Reader& r, bool) {
    if (!ObjectIdentifier::skip(r, false)) return false;
    r.skip_white_spaces_and_comments();
    if (!skip_any_object(r, false)) return false;
    r.skip_white_spaces_and_comments();
    r.forward_tag("endobj");
    return true;
  }
};

}  // namespace pdf_syntax
