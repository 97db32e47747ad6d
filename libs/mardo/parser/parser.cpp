#include "mardo/parser/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/octal_escape.hpp"
#include "pdf-syntax/stream_bound.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::parser {

using pdf_syntax::Unread;

int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Cursor::starts_with(std::string_view lit) const {
  return remaining() >= lit.size() &&
         std::equal(lit.begin(), lit.end(), buf.begin() + pos,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool Cursor::tag(std::string_view lit) {
  if (!starts_with(lit)) return false;
  pos += lit.size();
  return true;
}

std::optional<std::size_t> eol(Cursor& c) {
  if (c.at_end()) return std::nullopt;
  if (c.peek() == '\r') {
    if (c.has(2) && c.peek(1) == '\n') {
      c.pos += 2;
      return 2;
    }
    c.pos += 1;
    return 1;
  }
  if (c.peek() == '\n') {
    c.pos += 1;
    return 1;
  }
  return std::nullopt;
}

bool comment(Cursor& c) {
  if (c.at_end() || c.peek() != '%') return false;
  std::size_t p = c.pos + 1;
  while (p < c.buf.size() && c.buf[p] != '\r' && c.buf[p] != '\n') ++p;
  if (p >= c.buf.size()) return false;  // a comment needs its end-of-line
  c.pos = p;
  eol(c);
  return true;
}

void space(Cursor& c) {
  while (!c.at_end()) {
    if (is_white(c.peek())) {
      ++c.pos;
    } else if (!comment(c)) {
      return;
    }
  }
}

std::optional<bool> boolean(Cursor& c) {
  if (c.tag("true")) return true;
  if (c.tag("false")) return false;
  return std::nullopt;
}

pdf_syntax::Lexed<std::int64_t> integer(Cursor& c) {
  std::size_t p = c.pos;
  bool negative = false;
  if (p < c.buf.size() && (c.buf[p] == '+' || c.buf[p] == '-')) {
    negative = c.buf[p] == '-';
    ++p;
  }
  const std::size_t digits = p;
  while (p < c.buf.size() && is_digit(c.buf[p])) ++p;
  if (p == digits) return std::unexpected(Unread::Absent);
  auto value = pdf_syntax::integer_token_value(negative, c.buf.subspan(digits, p - digits));
  c.pos = p;
  if (!value) return std::unexpected(Unread::Unheld);
  return *value;
}

std::optional<float> real(Cursor& c) {
  std::size_t p = c.pos;
  bool negative = false;
  if (p < c.buf.size() && (c.buf[p] == '+' || c.buf[p] == '-')) {
    negative = c.buf[p] == '-';
    ++p;
  }
  // The digits gather as m (while 18 fit) and the value is m / 10^e.
  std::uint64_t m = 0;
  std::size_t counted = 0;
  bool fits = true;
  const auto take = [&](std::uint8_t digit) {
    if (counted == 18) {
      fits = false;
      return;
    }
    m = m * 10 + (digit - '0');
    ++counted;
  };
  const std::size_t start = p;
  while (p < c.buf.size() && is_digit(c.buf[p])) take(c.buf[p++]);
  const std::size_t int_digits = p - start;
  if (p >= c.buf.size() || c.buf[p] != '.') return std::nullopt;
  ++p;
  const std::size_t frac_start = p;
  while (p < c.buf.size() && is_digit(c.buf[p])) take(c.buf[p++]);
  if (int_digits == 0 && p == frac_start) return std::nullopt;
  // With m < 2^24 and e <= 10 both are exact floats, and one IEEE division
  // rounds correctly: the value from_chars gives, without its cost.
  if (fits) {
    static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    std::size_t e = p - frac_start;
    while (e > 0 && m % 10 == 0) {  // trailing zeros change nothing
      m /= 10;
      --e;
    }
    if (m <= (1u << 24) && e < std::size(kPow10)) {
      c.pos = p;
      const float value = static_cast<float>(m) / kPow10[e];
      return negative ? -value : value;
    }
  }
  // from_chars rounds to nearest, ties to even; it wants no sign and digits.
  std::string text;
  text.reserve(p - start + 2);
  if (int_digits == 0) text += '0';
  text.append(reinterpret_cast<const char*>(c.buf.data() + start), p - start);
  if (p == frac_start) text += '0';
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: held as the read side's value is (largest
    // float for large magnitudes, zero for tiny ones).
    const bool large = std::any_of(c.buf.begin() + static_cast<std::ptrdiff_t>(start),
                                   c.buf.begin() + static_cast<std::ptrdiff_t>(start + int_digits),
                                   [](std::uint8_t b) { return b != '0'; });
    value = pdf_syntax::held_f32(large ? HUGE_VAL : 0.0);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  c.pos = p;
  return negative ? -value : value;
}

std::optional<std::string> name(Cursor& c) {
  if (c.at_end() || c.peek() != '/') return std::nullopt;
  std::size_t p = c.pos + 1;
  std::size_t end = p;
  while (end < c.buf.size() && is_regular(c.buf[end])) ++end;
  const auto* first = reinterpret_cast<const char*>(c.buf.data() + p);
  if (std::memchr(first, '#', end - p) == nullptr) {
    c.pos = end;
    return std::string(first, end - p);
  }
  std::string out;
  while (p < c.buf.size()) {
    const std::uint8_t b = c.buf[p];
    if (!is_regular(b)) break;
    if (b == '#' && p + 2 < c.buf.size()) {
      const int hi = hex_value(c.buf[p + 1]);
      const int lo = hex_value(c.buf[p + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        p += 3;
        continue;
      }
    }
    out += static_cast<char>(b);
    ++p;
  }
  c.pos = p;
  return out;
}

namespace {
// How far ahead a string looks for its end to size its buffer: a string that
// fails early must not cost a scan of the rest of the data.
constexpr std::size_t kReserveScan = std::size_t{1} << 17;
}  // namespace

std::optional<std::string> literal_string(Cursor& c) {
  if (c.at_end() || c.peek() != '(') return std::nullopt;
  std::size_t p = c.pos + 1;
  const std::size_t n = c.buf.size();
  std::string out;
  // Up to the first ')' is the whole string unless it nests: room for that
  // once, not by growth steps at each escape.
  if (const void* close = std::memchr(c.buf.data() + p, ')', std::min(n - p, kReserveScan)))
    out.reserve(std::min<std::size_t>(
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - c.buf.data()) - p,
        std::size_t{1} << 16));
  int depth = 0;
  while (true) {
    if (p >= n) return std::nullopt;
    const std::uint8_t b = c.buf[p];
    if (b == ')') {
      if (depth == 0) {
        c.pos = p + 1;
        return out;
      }
      --depth;
      out += ')';
      ++p;
    } else if (b == '(') {
      if (depth >= kMaxStringNesting) return std::nullopt;
      ++depth;
      out += '(';
      ++p;
    } else if (b == '\\') {
      ++p;
      if (p >= n) return std::nullopt;
      const std::uint8_t e = c.buf[p];
      if (const auto octal = pdf_syntax::octal_escape(c.buf.subspan(p)); octal.taken) {
        out += static_cast<char>(octal.byte);
        p += octal.taken;
      } else if (e == '\r') {
        p += (p + 1 < n && c.buf[p + 1] == '\n') ? 2 : 1;
      } else if (e == '\n') {
        ++p;
      } else {
        char v = static_cast<char>(e);
        switch (e) {
          case 'n':
            v = '\n';
            break;
          case 'r':
            v = '\r';
            break;
          case 't':
            v = '\t';
            break;
          case 'b':
            v = '\b';
            break;
          case 'f':
            v = '\f';
            break;
          default:
            break;
        }
        out += v;
        ++p;
      }
    } else {
      // Plain bytes and end-of-lines are kept as they stand.
      const std::size_t run = p;
      while (p < n && c.buf[p] != '(' && c.buf[p] != ')' && c.buf[p] != '\\') ++p;
      out.append(reinterpret_cast<const char*>(c.buf.data() + run), p - run);
    }
  }
}

std::optional<std::string> hexadecimal_string(Cursor& c) {
  if (c.at_end() || c.peek() != '<') return std::nullopt;
  std::size_t p = c.pos + 1;
  std::string out;
  // Two digits a byte up to the first '>': room for them once ("<<" opens a
  // dictionary instead).
  const void* close =
      p < c.buf.size() && c.buf[p] != '<'
          ? std::memchr(c.buf.data() + p, '>', std::min(c.buf.size() - p, kReserveScan))
          : nullptr;
  if (close)
    out.reserve(std::min<std::size_t>(
        (static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - c.buf.data()) - p + 1) /
            2,
        std::size_t{1} << 16));
  int pending = -1;
  while (true) {
    if (p >= c.buf.size()) return std::nullopt;
    const std::uint8_t b = c.buf[p];
    if (b == '>') break;
    if (is_white(b)) {
      ++p;
      continue;
    }
    const int v = hex_value(b);
    if (v < 0) return std::nullopt;
    if (pending < 0) {
      pending = v;
    } else {
      out += static_cast<char>(pending * 16 + v);
      pending = -1;
    }
    ++p;
  }
  if (pending >= 0) out += static_cast<char>(pending * 16);
  c.pos = p + 1;
  return out;
}

std::optional<std::uint64_t> id_digits(Cursor& c, std::uint64_t max) {
  std::size_t p = c.pos;
  std::uint64_t value = 0;
  while (p < c.buf.size() && is_digit(c.buf[p]))
    value = value * 10 + static_cast<std::uint64_t>(c.buf[p++] - '0');  // wraps modulo 2^64
  if (p == c.pos || value > max) return std::nullopt;
  c.pos = p;
  return value;
}

std::optional<ObjectId> object_id(Cursor& c) {
  const std::size_t start = c.pos;
  const auto number = id_digits(c, 0xFFFFFFFFull);
  if (!number) return std::nullopt;
  space(c);
  const auto generation = id_digits(c, 0xFFFFull);
  if (!generation) {
    c.pos = start;
    return std::nullopt;
  }
  space(c);
  return ObjectId{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
}

pdf_syntax::Lexed<ObjectId> reference(Cursor& c) {
  const std::size_t start = c.pos;
  // An integer token: a sign, then digits.
  const auto integer = [&] {
    const std::size_t from = c.pos;
    if (!c.at_end() && (c.peek() == '+' || c.peek() == '-')) ++c.pos;
    const std::size_t digits = c.pos;
    while (!c.at_end() && is_digit(c.peek())) ++c.pos;
    if (c.pos == digits) c.pos = from;
    return c.buf.subspan(from, c.pos - from);
  };
  const auto number = integer();
  if (!number.empty()) {
    space(c);
    const auto generation = integer();
    if (!generation.empty()) {
      space(c);
      if (c.tag("R")) {
        // Numbers the read side holds in no identifier, and generations
        // this model numbers none with, name no object that can be.
        const auto id = pdf_syntax::reference_numbers(number, generation);
        if (!id || id->gen_number > 0xFFFF) return std::unexpected(Unread::Unheld);
        return ObjectId{static_cast<std::uint32_t>(id->obj_number),
                        static_cast<std::uint16_t>(id->gen_number)};
      }
    }
  }
  c.pos = start;
  return std::unexpected(Unread::Absent);
}

namespace {

constexpr const char* kTarget = "tarnwick_mardo::parser";

// A bare word (a run of regular bytes: a font name's second half, a stray
// byte) where a key, a value or an element belongs. Words that end an object
// are never taken, so a dictionary or array left open cannot run into the
// next object; "stream" and "endstream" are taken where `stream_words` says
// (StreamWords).
bool skip_bare_word(Cursor& c, bool stream_words = false) {
  const std::size_t start = c.pos;
  if (c.at_end() || !is_regular(c.peek())) return false;
  while (!c.at_end() && is_regular(c.peek())) ++c.pos;
  const std::string_view word(reinterpret_cast<const char*>(c.buf.data()) + start, c.pos - start);
  const bool stream_word = word == "stream" || word == "endstream";
  for (const std::string_view stop :
       {"endobj", "stream", "endstream", "obj", "xref", "trailer", "startxref"})
    if (word == stop && !(stream_words && stream_word)) {
      c.pos = start;
      return false;
    }
  space(c);
  return true;
}

// The elements or entries of the containers being parsed on this thread,
// innermost last: each container takes its own off the end once read, and
// is then allocated once at its size, not grown element by element.
inline constexpr std::size_t kKeptPending = 256;

template <class T>
class Pending {
 public:
  explicit Pending(std::vector<T>& scratch) : scratch_(scratch), base_(scratch.size()) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  // The outermost container leaves no more room held than a large one needs.
  ~Pending() {
    scratch_.resize(base_);
    if (base_ == 0 && scratch_.capacity() > kKeptPending) std::vector<T>().swap(scratch_);
  }
  void push(T value) { scratch_.push_back(std::move(value)); }
  std::size_t size() const { return scratch_.size() - base_; }
  // Hands each element to `take` in order, then forgets them.
  template <class F>
  void drain(F take) {
    for (std::size_t i = base_; i < scratch_.size(); ++i) take(scratch_[i]);
    scratch_.resize(base_);
  }

 private:
  std::vector<T>& scratch_;
  std::size_t base_;
};

std::vector<Object>& pending_elements() {
  thread_local std::vector<Object> scratch;
  return scratch;
}

std::vector<Dictionary::Entry>& pending_entries() {
  thread_local std::vector<Dictionary::Entry> scratch;
  return scratch;
}

// Within an array or a dictionary, "<<…>>stream … endstream" is no stream:
// the read side reads a stream only as an object's own value, so "stream",
// the data's words and "endstream" are that container's own tokens, passed
// over as any bare word. From the word right after a dictionary on, the
// container takes the two words; before that they stay words that end it.
struct StreamWords {
  bool after_dict = false;  // the element or value just read is a dictionary
  bool open = false;        // a word was taken after one
  bool allowed() const { return after_dict || open; }
  void took_word() {
    open = allowed();
    after_dict = false;
  }
  void took_object(const Object& o) { after_dict = o.dict() != nullptr; }
};

// A number at the cursor, never the start of a reference.
std::optional<Object> number(Cursor& c) {
  const std::size_t start = c.pos;
  std::optional<Object> out;
  if (auto r = real(c)) {
    out = Object(*r);
  } else if (auto i = integer(c)) {
    out = Object(*i);
  } else if (i.error() == Unread::Unheld) {
    // In a file's objects a value no 64-bit integer holds is null, as the
    // read side reads it; content has no such operand.
    if (!c.skip_stray_words) {
      c.pos = start;
      return std::nullopt;
    }
    out = Object();
  }
  // In a file's objects a number ends where the read side ends it: digits
  // run into a '-' go with it, and one run into other letters ("40?") is
  // a bare word. Only "endobj" may follow it at once.
  if (out && c.skip_stray_words) {
    if (!c.at_end() && c.peek() == '-')
      while (!c.at_end() && (is_digit(c.peek()) || c.peek() == '-')) ++c.pos;
    if (!c.at_end() && is_regular(c.peek()) && !c.starts_with("endobj")) {
      c.pos = start;
      return std::nullopt;
    }
  }
  return out;
}

// What stands where a dictionary key belongs but is no name (a number, a
// string, a bare word) is passed over, as the read side passes it over. That
// side reads it as one object, never a reference, so a word that starts as a
// number or as true, false or null but is none ("0R", "nul") ends the
// dictionary there.
bool skip_stray_key(Cursor& c, int depth, bool stream_words) {
  if (c.at_end() || c.starts_with(">>")) return false;
  const std::size_t at = c.pos;
  const std::uint8_t b = c.peek();
  const bool numeric = is_digit(b) || b == '+' || b == '-' || b == '.';
  if (numeric ? !number(c)
              : !padded_direct_object(c, depth) &&
                    (b == 't' || b == 'f' || b == 'n' || !skip_bare_word(c, stream_words))) {
    c.pos = at;
    return false;
  }
  space(c);
  TW_WARN(kTarget, "{} bytes where a dictionary key belongs passed over", c.pos - at);
  return true;
}

}  // namespace

std::optional<Array> array(Cursor& c, int depth) {
  if (c.at_end() || c.peek() != '[' || depth >= kMaxNesting) return std::nullopt;
  const std::size_t start = c.pos;
  ++c.pos;
  space(c);
  Pending<Object> elements(pending_elements());
  StreamWords words;
  while (true) {
    if (auto o = padded_direct_object(c, depth + 1)) {
      words.took_object(*o);
      elements.push(std::move(*o));
      continue;
    }
    // A bare word among the elements is an element that reads as null, as
    // the read side reads it: the elements after it keep their places.
    if (!c.skip_stray_words || !skip_bare_word(c, words.allowed())) break;
    words.took_word();
    TW_WARN(kTarget, "a bare word among an array's elements read as null");
    elements.push(Object());
  }
  if (!c.tag("]")) {
    c.pos = start;
    return std::nullopt;
  }
  Array out;
  out.reserve(elements.size());
  elements.drain([&](Object& o) { out.push_back(std::move(o)); });
  return out;
}

void dictionary_entries(Cursor& c, Dictionary& into, int depth) {
  // Gathered first and set on every way out, so that the dictionary is
  // sized once.
  struct Entries : Pending<Dictionary::Entry> {
    Dictionary& into;
    Entries(std::vector<Dictionary::Entry>& scratch, Dictionary& d)
        : Pending<Dictionary::Entry>(scratch), into(d) {}
    ~Entries() {
      into.reserve(into.size() + size());
      drain([&](Dictionary::Entry& e) { into.set(e.first, std::move(e.second)); });
    }
  } entries(pending_entries(), into);
  StreamWords words;
  while (true) {
    const std::size_t entry = c.pos;
    auto key = name(c);
    if (!key) {
      if (c.skip_stray_words && skip_stray_key(c, depth, words.allowed())) {
        words.took_word();
        continue;
      }
      return;
    }
    words.after_dict = false;
    space(c);
    auto value = padded_direct_object(c, depth);
    if (!value) {
      // A bare word where the value belongs: one the read side takes for a
      // keyword (no number, true, false or null begins it) is a null value,
      // as it reads it; any other gives the key no value, and the key goes.
      // The dictionary is read on.
      const std::uint8_t b = c.at_end() ? 0 : c.peek();
      const bool keyword =
          !is_digit(b) && b != '+' && b != '-' && b != '.' && b != 't' && b != 'f' && b != 'n';
      if (c.skip_stray_words && skip_bare_word(c, words.open)) {
        if (keyword) {
          TW_WARN(kTarget, "dictionary key /{} has a bare word for its value: read as null", *key);
          entries.push({std::move(*key), Object()});
        } else {
          TW_WARN(kTarget, "dictionary key /{} has no value that parses: dropped", *key);
        }
        continue;
      }
      c.pos = entry;
      return;
    }
    words.took_object(*value);
    entries.push({std::move(*key), std::move(*value)});
  }
}

std::optional<Dictionary> dictionary(Cursor& c, int depth) {
  if (!c.starts_with("<<") || depth >= kMaxNesting) return std::nullopt;
  const std::size_t start = c.pos;
  c.pos += 2;
  space(c);
  Dictionary out;
  dictionary_entries(c, out, depth + 1);
  if (!c.tag(">>")) {
    c.pos = start;
    return std::nullopt;
  }
  return out;
}

std::optional<Object> direct_object(Cursor& c, int depth) {
  if (c.at_end()) return std::nullopt;
  const std::uint8_t b = c.peek();
  switch (b) {
    case 'n':
      if (c.tag("null")) return Object(Null{});
      return std::nullopt;
    case 't':
    case 'f':
      if (auto v = boolean(c)) return Object(*v);
      return std::nullopt;
    case '/':
      if (auto v = name(c)) return Object(Name{std::move(*v)});
      return std::nullopt;
    case '(':
      if (auto v = literal_string(c)) return Object(String{std::move(*v), StringForm::Literal});
      return std::nullopt;
    case '<':
      if (auto v = hexadecimal_string(c))
        return Object(String{std::move(*v), StringForm::Hexadecimal});
      if (auto d = dictionary(c, depth)) return Object(std::move(*d));
      return std::nullopt;
    case '[':
      if (auto a = array(c, depth)) return Object(std::move(*a));
      return std::nullopt;
    default:
      break;
  }
  if (is_digit(b) || b == '+' || b == '-') {
    auto r = reference(c);
    if (r) return Object(*r);
    if (r.error() == Unread::Unheld) return Object();
  }
  if (is_digit(b) || b == '+' || b == '-' || b == '.') return number(c);
  return std::nullopt;
}

std::optional<Object> padded_direct_object(Cursor& c, int depth) {
  const std::size_t start = c.pos;
  space(c);
  auto o = direct_object(c, depth);
  if (!o) {
    c.pos = start;
    return std::nullopt;
  }
  space(c);
  return o;
}

namespace {

// `end` less the white space run before it, from the first byte of that run
// that is no NUL, as the read side drops it before "endstream".
std::size_t trim_white_before(std::span<const std::uint8_t> buf, std::size_t start,
                              std::size_t end) {
  std::size_t p = end;
  while (p > start && is_white(buf[p - 1])) --p;
  while (p < end && buf[p] == 0) ++p;
  return p;
}

// Whether only white space stands between `pos` and "endstream".
bool endstream_follows(std::span<const std::uint8_t> buf, std::size_t pos) {
  Cursor c{buf, pos};
  while (!c.at_end() && is_white(c.peek())) ++c.pos;
  return c.starts_with("endstream");
}

// The data's end found as the read-only model finds it: the first "endstream"
// after its start, less the white space that precedes the keyword (from the
// first byte of that run that is no NUL). Only a keyword before `bound`
// closes this stream; nothing when none does.
std::optional<std::size_t> data_end_by_search(std::span<const std::uint8_t> buf, std::size_t start,
                                              std::size_t bound) {
  if (start >= bound) return std::nullopt;
  constexpr std::string_view kWord = "endstream";
  const void* hit = ::memmem(buf.data() + start, bound - start, kWord.data(), kWord.size());
  if (!hit) return std::nullopt;
  const auto keyword = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buf.data());
  return trim_white_before(buf, start, keyword);
}

// The stream form after a parsed dictionary; `c` stands right after "<<…>>".
// /Length gives the data when it ends where "endstream" follows; when it is
// missing, cannot be resolved or is wrong, the data is found by search, and
// the stream takes its true /Length. Where no "endstream" closes the data
// before the next object, the data is what the read side takes up to that
// object: all of it when none follows, as a filter may still decode what is
// there. No two streams whose data is so found share a byte.
bool stream_form(Cursor& c, Dictionary& dict, const ObjectLookup* reader, LookupContext& lookup,
                 Stream& out) {
  space(c);
  if (!c.tag("stream")) return false;
  while (!c.at_end() && (c.peek() == ' ' || c.peek() == '\t')) ++c.pos;
  if (!eol(c)) return false;

  std::optional<std::int64_t> length;
  if (const Object* l = dict.find("Length")) {
    if (const auto* i = l->integer()) {
      length = *i;
    } else if (const ObjectId* r = l->reference()) {
      if (reader) {
        if (auto o = reader->get_object(*r, lookup)) {
          if (const auto* i = o->integer()) length = *i;
        }
      }
    }
  }
  const std::size_t start = c.pos;
  const bool fits = length && *length >= 0 && static_cast<std::uint64_t>(*length) <= c.remaining();
  const std::size_t by_length = fits ? start + static_cast<std::size_t>(*length) : start;
  std::size_t end = by_length;
  if (!fits || !endstream_follows(c.buf, by_length)) {
    const std::size_t bound = pdf_syntax::stream_data_bound(c.buf, start);
    if (auto found = data_end_by_search(c.buf, start, bound))
      end = *found;
    else
      end = bound == c.buf.size() ? bound : trim_white_before(c.buf, start, bound);
  }
  c.pos = end;
  space(c);
  c.tag("endstream");
  out = Stream::make(std::move(dict), Bytes(c.buf.begin() + static_cast<std::ptrdiff_t>(start),
                                            c.buf.begin() + static_cast<std::ptrdiff_t>(end)));
  return true;
}

}  // namespace

Result<IndirectObject> indirect_object_at(std::span<const std::uint8_t> buf, std::size_t pos,
                                          std::uint64_t error_offset,
                                          std::optional<ObjectId> expected_id,
                                          const ObjectLookup* reader, LookupContext& lookup) {
  const auto fail = [&] {
    return std::unexpected(Error::with_value(ErrorKind::IndirectObject, error_offset));
  };
  Cursor c{buf, pos};
  c.skip_stray_words = true;
  space(c);
  const auto id = object_id(c);
  if (!id || !c.tag("obj")) return fail();
  space(c);
  if (expected_id && *expected_id != *id) {
    return std::unexpected(Error::simple(ErrorKind::ObjectIdMismatch));
  }

  std::optional<Object> object;
  if (c.starts_with("<<")) {
    // One dictionary parse serves both the stream form and the plain form.
    auto dict = dictionary(c, 0);
    if (!dict) return fail();
    const std::size_t after_dict = c.pos;
    Stream stream;
    // stream_form takes the dictionary only when it succeeds; the soft case keeps it.
    Dictionary held = std::move(*dict);
    const bool maybe_stream = [&] {
      Cursor probe = c;
      space(probe);
      return probe.starts_with("stream");
    }();
    if (maybe_stream && stream_form(c, held, reader, lookup, stream)) {
      object = Object(std::move(stream));
    } else if (maybe_stream) {
      c.pos = after_dict;
      object = Object(std::move(held));
    } else {
      object = Object(std::move(held));
    }
  } else {
    object = direct_object(c, 0);
    if (!object) return fail();
  }
  space(c);
  c.tag("endobj");
  space(c);
  return IndirectObject{*id, std::move(*object), c.pos};
}

Result<std::pair<ObjectId, Object>> indirect_object(std::span<const std::uint8_t> input,
                                                    std::size_t offset,
                                                    std::optional<ObjectId> expected_id,
                                                    const ObjectLookup* reader,
                                                    LookupContext& lookup) {
  auto r = indirect_object_at(input, offset, offset, expected_id, reader, lookup);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::pair<ObjectId, Object>{r->id, std::move(r->object)};
}

}  // namespace tarnwick_mardo::parser
