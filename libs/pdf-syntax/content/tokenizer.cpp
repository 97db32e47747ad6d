#include "pdf-syntax/content/tokenizer.hpp"

#include <algorithm>
#include <cstring>

#include "pdf-syntax/content/ops.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

namespace {

constexpr size_t kNone = ~size_t{0};

const ReaderContext& content_context() {
  static const ReaderContext ctx = ReaderContext::detached(true);
  return ctx;
}

constexpr bool starts_operand(uint8_t b) {
  return b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' ||
         is_digit(b);
}

// TAB, LF, FF, CR and SPACE: white space without NUL.
constexpr bool is_blank(uint8_t b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// First position >= from of the two bytes `a b` (ending by `end`), or kNone.
size_t find_pair(Bytes d, size_t from, size_t end, uint8_t a, uint8_t b) {
  const uint8_t* base = d.data();
  while (from + 2 <= end) {
    const void* hit = std::memchr(base + from, a, end - 1 - from);
    if (!hit) return kNone;
    size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base);
    if (base[p + 1] == b) return p;
    from = p + 1;
  }
  return kNone;
}

uint64_t to_u64(const Number& n) {
  double v = n.as_f64();
  if (!(v > 0)) return 0;  // negative values and NaN
  if (v >= 18446744073709551616.0) return ~uint64_t{0};
  return static_cast<uint64_t>(v);
}

std::optional<Number> number_of(const Dict& d, std::string_view abbreviated,
                                std::string_view full) {
  if (auto n = d.get<Number>(abbreviated)) return n;
  return d.get<Number>(full);
}

std::optional<Name> first_filter(const Dict& d) {
  if (auto n = d.get<Name>("F")) return n;
  if (auto n = d.get<Name>("Filter")) return n;
  for (std::string_view key : {"F", "Filter"})
    if (auto a = d.get<Array>(key)) {
      if (auto first = a->iter<Name>().next()) return first;
    }
  return std::nullopt;
}

bool is_a85(const Dict& d) {
  auto f = first_filter(d);
  return f && (*f == "ASCII85Decode" || *f == "A85");
}

uint64_t ceil_div8(uint64_t x) { return x / 8 + (x % 8 != 0); }

}  // namespace

std::optional<uint64_t> compute_raw_inline_image_size(const Dict& dict) {
  for (std::string_view key : {"F", "Filter"})
    if (dict.get<Name>(key) || dict.get<Array>(key)) return std::nullopt;
  const bool mask =
      dict.get<bool>("IM").value_or(false) || dict.get<bool>("ImageMask").value_or(false);
  auto w = number_of(dict, "W", "Width");
  auto h = number_of(dict, "H", "Height");
  if (!w || !h) return std::nullopt;
  const uint64_t width = to_u64(*w), height = to_u64(*h);
  // Products wrap in 64 bits; an oversized result falls to the "EI" search.
  if (mask) return ceil_div8(width) * height;
  auto bpc_n = number_of(dict, "BPC", "BitsPerComponent");
  const uint64_t bpc = bpc_n ? to_u64(*bpc_n) : 8;
  auto cs = dict.get<Name>("CS");
  if (!cs) cs = dict.get<Name>("ColorSpace");
  if (!cs) return std::nullopt;
  uint64_t comps = 0;
  if (*cs == "G" || *cs == "DeviceGray" || *cs == "I" || *cs == "Indexed")
    comps = 1;
  else if (*cs == "RGB" || *cs == "DeviceRGB")
    comps = 3;
  else if (*cs == "CMYK" || *cs == "DeviceCMYK")
    comps = 4;
  else
    return std::nullopt;
  return ceil_div8(width * bpc * comps) * height;
}

std::optional<std::pair<size_t, size_t>> find_a85_inline_image_end(Bytes data, const Dict& dict) {
  if (data.size() < 2 || !is_a85(dict)) return std::nullopt;
  const size_t n = data.size();
  for (size_t i = find_pair(data, 0, n, '~', '>'); i != kNone;
       i = find_pair(data, i + 1, n, '~', '>')) {
    size_t j = i + 2;
    while (j < n && is_blank(data[j])) ++j;
    if (j + 2 <= n && data[j] == 'E' && data[j + 1] == 'I' && (j + 2 == n || is_blank(data[j + 2])))
      return std::pair{i + 2, j + 2};
  }
  return std::nullopt;
}

// The guarded search for the "EI" that ends an inline image, from `s` to the
// end of the iterator's content.
class InlineImageEnd {
 public:
  InlineImageEnd(UntypedIter& it, size_t s)
      : it_(it), la_(it.lookahead()), d_(it.reader_.data), s_(s), e_(d_.size()) {}

  std::optional<size_t> find() {
    for (size_t p = find_pair(d_, s_, e_, 'E', 'I'); p != kNone;
         p = find_pair(d_, p + 2, e_, 'E', 'I'))
      if (accept(p)) return p;
    return std::nullopt;
  }

 private:
  enum class Verdict { Pass, Fail, Inconclusive };

  bool accept(size_t p) {
    const size_t a0 = p + 2;
    if (e_ - a0 < 2) return true;
    // Past the depth or the budget, candidates are taken unchecked.
    if (la_.spent() || it_.depth_ >= LookaheadLimits::kMaxDepth) return true;
    // Only the windows before the first "EI" window can decide before the
    // plausibility check does: a readable inline dictionary after "BI" accepts.
    const size_t q = find_pair(d_, a0, e_, 'E', 'I');
    const size_t lim = q == kNone ? e_ : q + 1;
    la_.charge(lim - a0);
    for (size_t i = find_pair(d_, a0, lim, 'B', 'I'); i != kNone;
         i = find_pair(d_, i + 2, lim, 'B', 'I'))
      if (inline_dict_readable(i + 2)) return true;
    if (q == kNone) return true;
    return plausible(a0);
  }

  // Reads an inline dictionary at `x`, within the bytes up to the next "ID".
  bool inline_dict_readable(size_t x) {
    if (id_at_ == kNone ? x < id_from_ : x > id_at_ || x < id_from_) {
      id_from_ = x;
      id_at_ = find_pair(d_, x, e_, 'I', 'D');
      la_.charge((id_at_ == kNone ? e_ : id_at_) - x);
    }
    if (id_at_ == kNone) return false;
    const size_t end = id_at_ + 2;
    Reader r(d_.first(end), x);
    la_.charge(end - x);
    return Dict::read_inner(r, content_context(), "", "ID").has_value();
  }

  bool plausible(size_t a0) {
    if (it_.next_high_byte(a0) < e_) return false;
    const size_t avail = e_ - a0;
    const size_t w = std::min(avail, LookaheadLimits::kFirstWindow);
    Verdict v = run(a0, w);
    if (v != Verdict::Inconclusive) return v == Verdict::Pass;
    if (la_.spent()) return true;
    const size_t w2 = static_cast<size_t>(std::min<uint64_t>(avail, uint64_t(la_.budget)));
    if (w2 <= w) return true;
    return run(a0, w2) != Verdict::Fail;
  }

  // A typed run over the `w` bytes at `a0`: passes at the first text-showing
  // instruction or the 21st instruction.
  Verdict run(size_t a0, size_t w) {
    const bool cut = a0 + w < e_ || it_.truncated_;
    TypedIter typed(UntypedIter(d_.subspan(a0, w), &la_, uint8_t(it_.depth_ + 1), cut));
    size_t count = 0;
    bool pass = false;
    while (auto ins = typed.next()) {
      if (shows_text(*ins) || ++count == 21) {
        pass = true;
        break;
      }
    }
    const UntypedIter& u = typed.untyped();
    const size_t stop = u.offset();
    if (pass) {
      la_.charge(stop);
      // An operator that runs to the window's edge may go on past it.
      return cut && stop >= w ? Verdict::Inconclusive : Verdict::Pass;
    }
    const ContentEnd why = u.end_reason();
    // A failed operand or dictionary may have been scanned to the window's end.
    la_.charge(why == ContentEnd::BadOperand || why == ContentEnd::BadInlineImage ? w : stop);
    if (!cut || why == ContentEnd::BadOperator || (why == ContentEnd::None && stop < w))
      return Verdict::Fail;
    return Verdict::Inconclusive;
  }

  UntypedIter& it_;
  detail::Lookahead& la_;
  Bytes d_;
  size_t s_, e_;
  size_t id_from_ = 1, id_at_ = 0;  // memo of the next "ID" (empty)
};

detail::Lookahead& UntypedIter::lookahead() {
  if (!la_) {
    own_ = std::make_unique<detail::Lookahead>();
    uint64_t b =
        LookaheadLimits::kBaseBudget + LookaheadLimits::kBudgetPerByte * reader_.data.size();
    own_->budget = static_cast<int64_t>(std::min<uint64_t>(b, INT64_MAX));
    la_ = own_.get();
  }
  return *la_;
}

size_t UntypedIter::next_high_byte(size_t from) {
  const size_t n = reader_.data.size();
  if (from >= high_from_ && from <= high_at_) return high_at_;
  size_t i = from;
  const uint8_t* d = reader_.data.data();
  while (i < n && d[i] < 0x80) ++i;
  lookahead().charge(i - from);
  high_from_ = from;
  high_at_ = i;  // n when there is none
  return i;
}

bool UntypedIter::read_inline_image() {
  Reader& r = reader_;
  const size_t at = r.offset;
  auto dict = Dict::read_inner(r, content_context(), "", "ID");
  if (!dict) {
    r.offset = at;
    finish(ContentEnd::BadInlineImage);
    return false;
  }
  if (!r.read_white_space()) {
    finish(ContentEnd::BadInlineImage);
    return false;
  }
  const size_t s = r.offset, e = r.data.size();
  auto push_image = [&](size_t len) {
    stack_.push(Object(Stream::create(r.range(s, s + len), std::move(*dict), Stream::kNoLimit)));
  };

  if (is_a85(*dict) && !lookahead().spent()) {
    auto a85 = find_a85_inline_image_end(r.data.subspan(s), *dict);
    lookahead().charge(a85 ? a85->first : e - s);
    if (a85) {
      push_image(a85->first);
      r.offset = s + a85->second;
      r.skip_white_spaces();
      return true;
    }
  }

  if (auto size = compute_raw_inline_image_size(*dict)) {
    if (*size <= e - s) {
      push_image(static_cast<size_t>(*size));
      r.offset = s + static_cast<size_t>(*size);
      r.skip_white_spaces();
      if (r.remaining() >= 2) r.advance(2);
      r.skip_white_spaces();
      return true;
    }
    // Cut short by a look-ahead window, the content may still hold the image.
    if (truncated_) {
      finish(ContentEnd::Truncated);
      return false;
    }
  }

  if (auto p = InlineImageEnd(*this, s).find()) {
    push_image(*p - s);
    r.offset = *p + 2;
    r.skip_white_spaces();
  } else {
    r.offset = std::max(s, e == 0 ? 0 : e - 1);
  }
  return true;
}

std::optional<Instruction> UntypedIter::next() {
  auto op = next_in_place();
  if (!op) return std::nullopt;
  return Instruction{std::move(stack_), std::move(*op)};
}

std::optional<Operator> UntypedIter::next_in_place() {
  stack_.clear();
  Reader& r = reader_;
  const ReaderContext& ctx = content_context();
  for (;;) {
    r.skip_white_spaces_and_comments();
    if (r.at_end()) return finish(ContentEnd::Exhausted);
    const uint8_t b = r.cur();
    if (starts_operand(b)) {
      const size_t start = r.offset;
      if (b != '(' && b != '/' && b != '<' && b != '[') {
        // Numbers, the common case, without the object dispatcher.
        if (auto n = read_number(r)) {
          stack_.push_number(*n);
          if (r.at_end()) return finish(ContentEnd::Exhausted);
          continue;
        }
      } else if (auto o = Object::read(r, ctx)) {
        stack_.push(std::move(*o));
        if (r.at_end()) return finish(ContentEnd::Exhausted);
        continue;
      }
      // Unreadable operand: skipped as a token, with the operands before it.
      r.offset = start;
      if (!skip_name_like(r, false)) {
        r.offset = start;
        return finish(ContentEnd::BadOperand);
      }
      stack_.clear();
      continue;
    }
    auto op = r.read<Operator>(ctx);
    if (!op) {
      TW_WARN("pdf_syntax::content", "failed to read operator in content stream");
      r.offset = r.data.size();
      return finish(ContentEnd::BadOperator);
    }
    if (*op == "BI" && !read_inline_image()) return std::nullopt;
    return op;
  }
}

}  // namespace pdf_syntax
