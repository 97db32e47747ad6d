/*
 * Recognises indirect references ("12 0 R") and object headers ("12 0 obj"), either reading their
 * numbers or only testing their shape. ObjRef::lex tells a missing reference from one whose
 * numbers do not fit, and ObjRef::read folds both into nullopt. The skip methods share one integer
 * test and convert nothing. Comments may stand between the parts of a header, but not of a
 * reference.
 */
#include "pdf-syntax/object/ref.hpp"

#include <fmt/format.h>

#include "pdf-syntax/object/number.hpp"

namespace pdf_syntax {

Lexed<ObjRef> ObjRef::lex(Reader& r) {
  const size_t start = r.offset;
  // An integer token: a sign, then digits.
  const auto integer = [&] {
    const size_t from = r.offset;
    if (!r.at_end() && (r.cur() == '+' || r.cur() == '-')) r.advance(1);
    const size_t digits = r.offset;
    while (!r.at_end() && is_digit(r.cur())) r.advance(1);
    // A sign without digits is no integer: the cursor goes back and the range is empty.
    if (r.offset == digits) r.offset = from;
    return r.range(from, r.offset);
  };
  const Bytes number = integer();
  if (!number.empty()) {
    r.skip_white_spaces();
    const Bytes generation = integer();
    // "1 0R": a generation run into the R is no number token.
    if (!generation.empty() && !r.at_end() && is_white_or_delim(r.cur())) {
      r.skip_white_spaces();
      if (!r.at_end() && r.cur() == 'R') {
        r.advance(1);
        auto id = reference_numbers(number, generation);
        // The cursor stays past the R here, so MaybeRef can take the whole reference as one null;
        // the Absent exit below goes back to the start.
        if (!id) return std::unexpected(Unread::Unheld);
        return ObjRef{id->obj_number, id->gen_number};
      }
    }
  }
  r.offset = start;
  return std::unexpected(Unread::Absent);
}

std::optional<ObjRef> ObjRef::read(Reader& r, const ReaderContext&) {
  auto ref = lex(r);
  if (!ref) return std::nullopt;
  return *ref;
}

namespace {
// Optional sign and one or more digits with no '.' right after them.
bool skip_integer_token(Reader& r) {
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size();
  size_t i = r.offset;
  if (i < n && (d[i] == '+' || d[i] == '-')) ++i;
  size_t digits = i;
  while (i < n && is_digit(d[i])) ++i;
  if (i == digits) return false;
  // Keeps a real from passing as an integer: in "1 0.5 R" the 0 is no generation number.
  if (i < n && d[i] == '.') return false;
  // The cursor moves only on success.
  r.offset = i;
  return true;
}
}  // namespace

bool ObjRef::skip(Reader& r, bool) {
  size_t start = r.offset;
  if (!skip_integer_token(r)) {
    r.offset = start;
    return false;
  }
  r.skip_white_spaces();
  // From here on a failure leaves the cursor past the first number, so the caller must restore it
  // if needed.
  if (!skip_integer_token(r)) return false;
  r.skip_white_spaces();
  if (r.at_end() || r.cur() != 'R') return false;
  r.advance(1);
  return true;
}

std::optional<ObjectIdentifier> ObjectIdentifier::read(Reader& r, const ReaderContext&) {
  size_t start = r.offset;
  auto obj = read_id_part(r);
  if (!obj) return std::nullopt;
  r.skip_white_spaces_and_comments();
  auto gen = read_id_part(r);
  if (!gen) {
    // A lone pair of numbers is no header, so the cursor returns to the first one for another
    // reading.
    r.offset = start;
    return std::nullopt;
  }
  r.skip_white_spaces_and_comments();
  if (!r.forward_tag("obj")) {
    r.offset = start;
    return std::nullopt;
  }
  return ObjectIdentifier{*obj, *gen};
}

bool ObjectIdentifier::skip(Reader& r, bool) {
  size_t start = r.offset;
  if (!skip_integer_token(r)) {
    r.offset = start;
    return false;
  }
  r.skip_white_spaces_and_comments();
  if (!skip_integer_token(r)) return false;
  r.skip_white_spaces_and_comments();
  return r.forward_tag("obj");
}

std::string debug_string(const ObjectIdentifier& id) {
  return fmt::format("ObjectIdentifier {{ obj_number: {}, gen_number: {} }}", id.obj_number,
                     id.gen_number);
}
std::string debug_string(const ObjRef& r) {
  // Doubled braces print as single ones: "ObjRef { obj_number: 12, gen_number: 0 }".
  return fmt::format("ObjRef {{ obj_number: {}, gen_number: {} }}", r.obj_number, r.gen_number);
}

}  // namespace pdf_syntax
