/*
 * Reads one untyped object at the reader's cursor, or only steps over it, picking the type from
 * the first byte. Both paths hold one nesting level on the reader while they run, so input nested
 * too deeply fails instead of exhausting the stack. Whether a dictionary opens a stream is settled
 * here, on a copy of the reader. The rest renders objects as text, the overload for an object
 * calling the one for the value it holds.
 */
#include "pdf-syntax/object/object.hpp"

#include <fmt/format.h>

#include "support/log.hpp"

namespace pdf_syntax {

namespace {

// Depth guard shared by the reader and the skipper: at most 256 levels open.
class DepthGuard {
 public:
  // With 255 levels open the next guard makes 256; the one after it is refused and leaves the
  // count alone.
  DepthGuard(Reader& r, const char* what) : r_(r) {
    if (r.depth >= kMaxNesting) {
      TW_WARN("pdf_syntax::object", "Inline object nesting depth exceeds {}, aborting {}",
              kMaxNesting, what);
      ok_ = false;
    } else {
      ++r.depth;
    }
  }
  ~DepthGuard() {
    // A refused guard took no level, so it gives none back; otherwise the count would sink and let
    // deeper input through.
    if (ok_) --r_.depth;
  }
  bool ok() const { return ok_; }

 private:
  Reader& r_;
  bool ok_ = true;
};

// Elsewhere than as an object's own value, "stream" and its data are left
// to the container as its own tokens, as other readers take them.
std::optional<Object> read_dict_or_stream(Reader& r, const ReaderContext& ctx, bool own_value) {
  // Reading on a copy keeps r at the "<<" if the dictionary fails. The copy carries the depth
  // count along.
  Reader copy = r;
  auto dict = Dict::read(copy, ctx);
  if (!dict) return std::nullopt;
  if (own_value) {
    copy.skip_white_spaces_and_comments();
    if (copy.forward_tag("stream")) {
      // Stream::read parses the dictionary again from r, which has not moved, so this first parse
      // is dropped.
      dict.reset();
      auto s = Stream::read(r, ctx);
      if (!s) return std::nullopt;
      return Object(std::move(*s));
    }
  }
  r.offset = copy.offset;
  return Object(std::move(*dict));
}

}  // namespace

std::optional<Object> Object::read(Reader& r, const ReaderContext& ctx) {
  const bool own_value = r.own_value;
  // The flag holds for one read: left set, a dictionary nested in this value would claim a
  // "stream" keyword after it.
  r.own_value = false;
  DepthGuard guard(r, "read");
  if (!guard.ok()) return std::nullopt;
  if (r.at_end()) return std::nullopt;
  const uint8_t b = r.cur();
  switch (b) {
    case '(': {
      auto s = String::read(r, ctx);
      if (!s) return std::nullopt;
      return Object(std::move(*s));
    }
    case '<': {
      auto next = r.peek_at(1);
      // A '<' as the last byte opens neither a dictionary nor a hex string.
      if (!next) return std::nullopt;
      if (*next == '<') return read_dict_or_stream(r, ctx, own_value);
      auto s = String::read(r, ctx);
      if (!s) return std::nullopt;
      return Object(std::move(*s));
    }
    case '/': {
      size_t start = r.offset;
      skip_name_like(r, true);
      return Object(Name::create(r.range(start + 1, r.offset)));
    }
    case '[': {
      size_t start = r.offset;
      // Skipping finds the closing bracket, and the array keeps the range between the brackets:
      // "[1 2]" at offset 10 leaves the cursor at 15 and yields bytes 11 to 13.
      if (!Array::skip(r, ctx.in_content_stream())) {
        r.offset = start;
        return std::nullopt;
      }
      return Object(Array(ctx, r.range(start + 1, r.offset - 1)));
    }
    case 't':
      if (r.forward_tag("true")) return Object(true);
      return std::nullopt;
    case 'f':
      if (r.forward_tag("false")) return Object(false);
      return std::nullopt;
    case 'n':
      if (r.forward_tag("null")) return Object(Null{});
      return std::nullopt;
    case '+':
    case '-':
    case '.':
    case '0' ... '9': {
      auto n = read_number_value(r, ctx);
      if (n) return Object(*n);
      // A value no 64-bit integer holds is null, never a wrapped value;
      // content operands keep the wrap.
      if (n.error() == Unread::Unheld) return Object::past_range();
      return std::nullopt;
    }
    default:
      // A word with no meaning here reads as null, but one starting with t, f or n must match its
      // keyword or the read fails.
      if (skip_name_like(r, false)) return Object(Null{});
      return std::nullopt;
  }
}

// Branches on the first byte as read does, but builds no value. After false the cursor may have
// moved (an unclosed literal string leaves it at the end of the data), so a caller that wants to
// go back must save the offset.
bool Object::skip(Reader& r, bool in_content_stream) {
  DepthGuard guard(r, "skip");
  if (!guard.ok()) return false;
  if (r.at_end()) return false;
  const uint8_t b = r.cur();
  switch (b) {
    case '(':
      return String::skip(r, in_content_stream);
    case '<': {
      auto next = r.peek_at(1);
      if (!next) return false;
      if (*next == '<') return Dict::skip(r, in_content_stream);
      return String::skip(r, in_content_stream);
    }
    case '/':
      return skip_name_like(r, true);
    case '[':
      return Array::skip(r, in_content_stream);
    case 't':
      return r.forward_tag("true");
    case 'f':
      return r.forward_tag("false");
    case 'n':
      return r.forward_tag("null");
    case '+':
    case '-':
    case '.':
    case '0' ... '9':
      return Number::skip(r, in_content_stream);
    default:
      return skip_name_like(r, false);
  }
}

bool skip_any_object(Reader& r, bool in_content_stream) {
  return Object::skip(r, in_content_stream);
}

// Any other kind, null included, gives nullopt.
std::optional<std::pair<Dict, std::optional<Stream>>> dict_or_stream(const Object& o) {
  if (auto* s = o.as_stream()) return std::pair{s->dict(), std::optional<Stream>(*s)};
  if (auto* d = o.as_dict()) return std::pair{*d, std::optional<Stream>()};
  return std::nullopt;
}

std::string debug_string(const Number& n) {
  if (n.is_integer()) return fmt::format("Integer({})", n.integer_value());
  return fmt::format("Real({})", n.real_value());
}

namespace {
// Decimal values, so the bytes FF 00 print as "[255, 0]" and no bytes as "[]".
std::string byte_list(Bytes b) {
  std::string out = "[";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(b[i]);
  }
  return out + "]";
}
}  // namespace

std::string debug_string(const Name& n) {
  if (is_valid_utf8(n.as_bytes())) return debug_quoted(n.bytes_text());
  return byte_list(n.as_bytes());
}

std::string debug_string(const String& s) {
  if (is_valid_utf8(s.as_bytes())) return debug_quoted(s.text());
  return byte_list(s.as_bytes());
}

std::string debug_string(const Object& o) {
  // kind() is the variant's index, so these dereferences hold only while Kind lists the types in
  // the variant's order.
  switch (o.kind()) {
    case Object::Kind::Null:
      return "Null(Null)";
    case Object::Kind::Boolean:
      return *o.as_bool() ? "Boolean(true)" : "Boolean(false)";
    case Object::Kind::Number:
      return "Number(" + debug_string(*o.as_number()) + ")";
    case Object::Kind::String:
      return "String(" + debug_string(*o.as_string()) + ")";
    case Object::Kind::Name:
      return "Name(" + debug_string(*o.as_name()) + ")";
    case Object::Kind::Dict:
      return "Dict(" + debug_string(*o.as_dict()) + ")";
    case Object::Kind::Array:
      return "Array(" + debug_string(*o.as_array()) + ")";
    case Object::Kind::Stream:
      return "Stream(" + debug_string(*o.as_stream()) + ")";
  }
  // Each Kind returns above; this covers a value outside the enum.
  return {};
}

std::string debug_string(const MaybeRef<Object>& m) {
  if (auto* r = m.as_ref()) return debug_string(*r);
  return debug_string(*m.as_direct());
}

}  // namespace pdf_syntax
