// Indirect objects (N G obj ... endobj) with the cycle and depth guards, and
// the typed resolution of references through a document's table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/reader.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

class Object;

inline constexpr size_t kMaxResolutionDepth = 512;

bool skip_any_object(Reader& r, bool in_content_stream);  // Object::skip

// Where "endobj" starts when the run of regular bytes at the reader ends
// with it after something else ("20184endobj"); 0 otherwise.
inline size_t glued_endobj(const Reader& r) {
  size_t end = r.offset;
  while (end < r.data.size() && is_regular(r.data[end])) ++end;
  constexpr std::string_view kEndobj = "endobj";
  if (end - r.offset <= kEndobj.size()) return 0;
  const size_t at = end - kEndobj.size();
  if (std::string_view(reinterpret_cast<const char*>(r.data.data()) + at, kEndobj.size()) !=
      kEndobj)
    return 0;
  return at;
}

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
    // The value, and nothing within it, may be a stream: Object::read takes
    // the mark off as it starts. A typed read (a Stream's own dictionary)
    // never sees it.
    constexpr bool kOwnValue = std::is_same_v<T, Object>;
    r.own_value = kOwnValue;
    auto v = read_value<T>(r, handle);
    if (!v) {
      r.offset = value_start;
      // A value written without the space before "endobj" ("20184endobj"),
      // which other readers read as the value it starts with.
      const size_t glued = glued_endobj(r);
      if (glued == 0) return std::nullopt;
      Reader bounded(r.data.first(glued), value_start);
      bounded.own_value = kOwnValue;
      v = read_value<T>(bounded, handle);
      if (!v || bounded.offset != glued) {
        r.offset = value_start;
        return std::nullopt;
      }
      r.offset = glued;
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

// The typed half of a table lookup, kept apart so that the table's code is not
// compiled into every user of a typed lookup. `out` is a std::optional<T>;
// `expect` is empty for a member of an object stream (a bare value), else the
// identifier the "N G obj" header must carry.
enum class TypedReadOutcome : uint8_t { Read, WrongId, Failed };
using TypedRead = TypedReadOutcome (*)(void* out, Reader& r, ReaderContext& ctx,
                                       std::optional<ObjectIdentifier> expect);

template <class T>
TypedReadOutcome read_typed_into(void* out, Reader& r, ReaderContext& ctx,
                                 std::optional<ObjectIdentifier> expect) {
  auto& dst = *static_cast<std::optional<T>*>(out);
  if (!expect) {
    dst = read_value<T>(r, ctx);
    return dst ? TypedReadOutcome::Read : TypedReadOutcome::Failed;
  }
  auto obj = IndirectObject<T>::read_owned(r, std::move(ctx));
  if (!obj) return TypedReadOutcome::Failed;
  if (obj->id != *expect) return TypedReadOutcome::WrongId;
  dst = std::move(obj->value);
  return TypedReadOutcome::Read;
}

// Looks `id` up in the context's table and reads it with `read` (xref.cpp).
void resolve_typed(ObjectIdentifier id, const ReaderContext& ctx, void* out, TypedRead read);

// Object `id` as T through the context's table; nothing when absent or not a T.
template <class T>
std::optional<T> resolve_id(ObjectIdentifier id, const ReaderContext& ctx) {
  std::optional<T> out;
  resolve_typed(id, ctx, &out, &read_typed_into<T>);
  return out;
}

template <class T>
std::optional<T> resolve_ref(const ObjRef& ref, const ReaderContext& ctx) {
  return resolve_id<T>(ref.id(), ctx);
}

}  // namespace pdf_syntax
