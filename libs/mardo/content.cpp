#include "mardo/content.hpp"

#include <iterator>

#include "mardo/content_spans.hpp"
#include "mardo/parser/parser.hpp"
#include "mardo/writer.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

using parser::Cursor;
constexpr const char* kTarget = "tarnwick_mardo::parser";

// White space between operations and operands, comments included.
void content_space(Cursor& c) {
  while (!c.at_end()) {
    const std::uint8_t b = c.peek();
    if (parser::is_white(b)) {
      ++c.pos;
    } else if (b == '%') {
      while (!c.at_end() && c.peek() != '\r' && c.peek() != '\n') ++c.pos;
    } else {
      return;
    }
  }
}

// An array operand built on `stack` (a scratch shared by the whole content),
// so it gets storage of its exact size instead of growing by reallocation.
// Reads what parser::array reads.
std::optional<Array> array_operand(Cursor& c, std::vector<Object>& stack) {
  if (c.at_end() || c.peek() != '[') return std::nullopt;
  const std::size_t start = c.pos;
  const std::size_t mark = stack.size();
  ++c.pos;
  parser::space(c);
  while (auto o = parser::padded_direct_object(c, 1)) stack.push_back(std::move(*o));
  const auto first = stack.begin() + static_cast<std::ptrdiff_t>(mark);
  if (!c.tag("]")) {
    stack.erase(first, stack.end());
    c.pos = start;
    return std::nullopt;
  }
  Array out(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
  stack.erase(first, stack.end());
  return out;
}

// The operand at the cursor, placed on `stack` directly; false when none is.
bool push_operand(Cursor& c, std::vector<Object>& stack) {
  if (c.at_end()) return false;
  const std::uint8_t b = c.peek();
  if (c.tag("null")) {
    stack.emplace_back(Null{});
    return true;
  }
  if (b == 't' || b == 'f') {
    if (auto v = parser::boolean(c)) {
      stack.emplace_back(*v);
      return true;
    }
    return false;
  }
  if (parser::is_digit(b) || b == '+' || b == '-' || b == '.') {
    if (auto r = parser::real(c)) {
      stack.emplace_back(*r);
      return true;
    }
    const std::size_t at = c.pos;
    if (auto i = parser::integer(c)) {
      stack.emplace_back(*i);
      return true;
    }
    c.pos = at;  // digits no 64-bit integer holds are no operand
    return false;
  }
  switch (b) {
    case '/':
      if (auto n = parser::name(c)) {
        stack.emplace_back(Name{std::move(*n)});
        return true;
      }
      break;
    case '(':
      if (auto s = parser::literal_string(c)) {
        stack.emplace_back(String{std::move(*s), StringForm::Literal});
        return true;
      }
      break;
    case '<':
      if (auto s = parser::hexadecimal_string(c)) {
        stack.emplace_back(String{std::move(*s), StringForm::Hexadecimal});
        return true;
      }
      if (auto d = parser::dictionary(c)) {
        stack.emplace_back(std::move(*d));
        return true;
      }
      break;
    case '[':
      if (auto a = array_operand(c, stack)) {
        stack.emplace_back(std::move(*a));
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

const Object* lookup(const Dictionary& d, std::string_view abbreviation, std::string_view full) {
  if (const Object* o = d.find(abbreviation)) return o;
  return d.find(full);
}

std::optional<std::int64_t> int_entry(const Dictionary& d, std::string_view a, std::string_view f) {
  const Object* o = lookup(d, a, f);
  if (!o || !o->integer()) return std::nullopt;
  return *o->integer();
}

// An inline image after "BI"; nullopt is a hard failure.
std::optional<Operation> inline_image(Cursor& c) {
  while (!c.at_end() && parser::is_white(c.peek())) ++c.pos;
  Dictionary dict;
  parser::dictionary_entries(c, dict);
  if (!c.tag("ID")) return std::nullopt;
  // Exactly one white-space byte separates ID from the data; more would eat image bytes.
  if (!c.at_end() && parser::is_white(c.peek())) ++c.pos;

  const auto width = int_entry(dict, "W", "Width");
  const auto height = int_entry(dict, "H", "Height");
  const auto bpc = int_entry(dict, "BPC", "BitsPerComponent");
  if (!width || !height || !bpc || *width < 0 || *height < 0 || *bpc < 0) return std::nullopt;
  bool mask = false;
  if (const Object* m = lookup(dict, "IM", "ImageMask"); m && m->boolean()) mask = *m->boolean();
  std::int64_t components = 1;
  if (!mask) {
    const Object* cs = lookup(dict, "CS", "ColorSpace");
    if (!cs || !cs->name()) return std::nullopt;
    const std::string& n = cs->name()->bytes;
    if (n == "RGB" || n == "DeviceRGB") {
      components = 3;
    } else if (n == "CMYK" || n == "DeviceCMYK" || n == "RGBA" || n == "DeviceRGBA") {
      components = 4;
    } else if (n == "Gray" || n == "DeviceGray") {
      components = 1;
    } else if (n == "Pattern") {
      TW_WARN(kTarget, "Pattern colorspace is not allowed in inline images");
      return std::nullopt;
    } else {
      TW_WARN(kTarget, "Colorspace of inline image not recognized / not yet implemented");
      return std::nullopt;
    }
  }
  if (const Object* f = lookup(dict, "F", "Filter")) {
    if (f->name() || f->array()) {
      TW_WARN(kTarget, "Filters for inline images are not yet implemented");
    } else {
      TW_WARN(kTarget, "Filter must be either a Name or and Array.");
    }
    return std::nullopt;
  }
  // 128-bit arithmetic: the sizes come from the file.
  const unsigned __int128 row_bits = static_cast<unsigned __int128>(*width) *
                                     static_cast<std::uint64_t>(*bpc) *
                                     static_cast<std::uint64_t>(components);
  const unsigned __int128 length = (row_bits + 7) / 8 * static_cast<std::uint64_t>(*height);
  if (length > c.remaining()) return std::nullopt;
  const auto n = static_cast<std::size_t>(length);
  Bytes data(c.buf.begin() + static_cast<std::ptrdiff_t>(c.pos),
             c.buf.begin() + static_cast<std::ptrdiff_t>(c.pos + n));
  c.pos += n;
  while (!c.at_end() && parser::is_white(c.peek())) ++c.pos;
  if (!c.tag("EI")) return std::nullopt;
  std::vector<Object> operands;
  operands.emplace_back(Stream::make(std::move(dict), std::move(data)));
  return Operation{"BI", std::move(operands)};
}

}  // namespace

namespace {

// Reads the operations of `bytes` into `out` (none kept without it); with
// `dropped`, the operands no operator follows go there instead of failing;
// with `spans`, where each operation kept lies.
Result<void> decode_into(std::span<const std::uint8_t> bytes, Content* out,
                         DroppedOperands* dropped,
                         std::vector<std::pair<std::size_t, std::size_t>>* spans = nullptr) {
  const auto invalid = [] {
    return std::unexpected(Error::parse_error(ParseErrorKind::InvalidContentStream));
  };
  Cursor c{bytes, 0};
  std::vector<Object> stack;
  content_space(c);
  while (!c.at_end()) {
    if (c.starts_with("BI")) {
      const std::size_t image_at = c.pos;
      c.pos += 2;
      auto image = inline_image(c);
      if (!image) return invalid();
      if (out) out->operations.push_back(std::move(*image));
      if (spans) spans->emplace_back(image_at, c.pos);
      content_space(c);
      continue;
    }
    // Operands gather on the scratch stack; the operation then takes exactly
    // what it needs, and none for the many operators without operands.
    const std::size_t operands_at = c.pos;
    while (push_operand(c, stack)) content_space(c);
    if (c.at_end() && dropped) {
      dropped->offset = operands_at;
      dropped->operands = std::move(stack);
      return {};
    }
    // Operators are runs of regular characters, so d0 and d1 read whole.
    const std::size_t start = c.pos;
    while (!c.at_end() && parser::is_regular(c.peek())) ++c.pos;
    if (c.pos == start) return invalid();  // something that is neither operand nor operator
    if (out) {
      // Built in place: no move of the operation into the list.
      Operation& op = out->operations.emplace_back();
      op.operands.assign(std::make_move_iterator(stack.begin()),
                         std::make_move_iterator(stack.end()));
      op.op.assign(reinterpret_cast<const char*>(bytes.data() + start), c.pos - start);
    }
    if (spans) spans->emplace_back(operands_at, c.pos);
    stack.clear();
    content_space(c);
  }
  if (dropped) dropped->offset = bytes.size();
  return {};
}

}  // namespace

Result<Content> Content::decode(std::span<const std::uint8_t> bytes, TrailingOperands trailing) {
  Content content;
  DroppedOperands dropped;
  if (auto r =
          decode_into(bytes, &content, trailing == TrailingOperands::Drop ? &dropped : nullptr);
      !r)
    return std::unexpected(std::move(r.error()));
  return content;
}

Result<ContentSpans> decode_with_spans(std::span<const std::uint8_t> bytes) {
  ContentSpans out;
  Content content;
  if (auto r = decode_into(bytes, &content, &out.dropped, &out.spans); !r)
    return std::unexpected(std::move(r.error()));
  out.operations = std::move(content.operations);
  return out;
}

Result<Bytes> Content::encode() const { return encode_operations(operations); }

Result<Bytes> encode_operations(std::span<const Operation> operations) {
  MemorySink sink;
  {
    CountingWrite out(sink);
    bool first = true;
    for (const Operation& op : operations) {
      if (!first) out.put('\n');
      first = false;
      for (const Object& o : op.operands) {
        writer::write_object(out, o);
        out.put(' ');
      }
      out.put(op.op);
    }
    if (auto r = out.flush(); !r)
      return std::unexpected(Error::io_error(r.error().kind, r.error().message));
  }
  return std::move(sink.data);
}

}  // namespace tarnwick_mardo
