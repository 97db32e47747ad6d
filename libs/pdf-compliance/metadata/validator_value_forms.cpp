// Predefined properties written as elements: the form of each value (simple,
// Lang Alt, Seq, Bag, structure) and the shape of numbers, dates and booleans.
//
// Every "<" of the packet is visited, and an element's content may hold other
// elements of the same name, so contents overlap. The scan therefore asks
// each question through an index or a forward-only search, never by reading
// a content afresh: closing tags by name, container and marker patterns by
// position, list items once each.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/strings.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_tables.hpp"

namespace pdf_compliance::xmp {

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kItem = "<rdf:li", kItemEnd = "</rdf:li>";

size_t char_length(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

bool is_space_char(std::string_view c) { return !c.empty() && text::trim(c).empty(); }

// The first non-white-space position in [from, limit).
size_t skip_space(std::string_view s, size_t from, size_t limit) {
  while (from < limit) {
    size_t n = std::min(char_length(s[from]), limit - from);
    if (!is_space_char(s.substr(from, n))) break;
    from += n;
  }
  return from;
}

// The end of s[0, end) without its trailing white space, not before `floor`.
size_t trim_back(std::string_view s, size_t end, size_t floor) {
  while (end > floor) {
    size_t start = end - 1;
    while (start > floor && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    if (!is_space_char(s.substr(start, end - start))) break;
    end = start;
  }
  return end;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  explicit Scanner(PacketRun& run)
      : run_(run),
        text_(run.text),
        bytes_(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()) {
    index_closing_tags();
  }

  void scan();

 private:
  struct Content {
    size_t from, to;              // between ">" and the closing tag
    size_t plain_from, plain_to;  // trimmed
    bool plain() const { return plain_from < plain_to; }
  };

  void index_closing_tags();
  void examine(size_t lt);
  std::optional<std::string> fault(std::string_view name, uint8_t kind, const Content& c);
  bool has_item_without_lang(const Content& c);
  std::optional<std::string> non_integer_item(std::string_view name, const Content& c);
  void index_items();
  size_t name_end(size_t from);
  // The end of the run of digits at `from`; slot 1 serves fractions, so the
  // integer part's answer survives them.
  size_t digits_end(size_t from, int slot = 0);
  bool is_real(const Content& c);
  bool within(bytes::Occurrences& o, size_t from, size_t to) { return o.within(from, to); }

  PacketRun& run_;
  std::string_view text_;
  bytes::Bytes bytes_;
  // Closing tags "</name>" of names 7 to 34 bytes long (the predefined
  // names' lengths), each name's positions ascending.
  std::unordered_map<std::string_view, std::vector<size_t>> closing_;
  std::unordered_set<std::string_view> reported_;

  // Forward-only searches: every query comes with a position that never
  // decreases, as the scan's content starts never do.
  bytes::Occurrences gt_{bytes_, ">"}, slash_{bytes_, "/"}, z_plus_{bytes_, "Z+"},
      z_minus_{bytes_, "Z-"}, parse_type_{bytes_, "rdf:parseType"};
  bytes::Occurrences seq_[2] = {{bytes_, "<rdf:Seq"}, {bytes_, "<rdf:seq"}};
  bytes::Occurrences bag_[2] = {{bytes_, "<rdf:Bag"}, {bytes_, "<rdf:bag"}};
  bytes::Occurrences alt_[2] = {{bytes_, "<rdf:Alt"}, {bytes_, "<rdf:alt"}};

  // Last answers of the forward-only helpers.
  size_t name_from_ = npos, name_end_ = 0;
  size_t digits_from_[2] = {npos, npos}, digits_end_[2] = {0, 0};
  size_t space_from_ = npos, space_end_ = 0;
  std::unordered_map<size_t, size_t> trimmed_end_;  // by closing-tag position

  // The rdf:li items of the whole packet, built on first need: each start,
  // the first ">" after it, whether that tag holds xml:lang, and for each the
  // next item at or after it whose tag lacks xml:lang.
  bool items_ = false;
  std::vector<size_t> item_at_, item_gt_, next_without_lang_, item_end_;
  // Walks of Seq items that share one closing tag, by (closing tag, item).
  struct Found {
    size_t from = npos, to = npos;
  };
  std::unordered_map<size_t, std::unordered_map<size_t, Found>> seq_walks_;
};

void Scanner::index_closing_tags() {
  for (size_t c = text_.find("</"); c != npos; c = text_.find("</", c + 1)) {
    std::string_view rest = text_.substr(c + 2, 35);
    size_t gt = rest.find('>');
    if (gt == npos || gt < 7) continue;
    closing_[rest.substr(0, gt)].push_back(c);
  }
}

size_t Scanner::name_end(size_t from) {
  if (from < name_from_ || from > name_end_) {
    name_end_ = text_.find_first_of("\t\n\r />", from);
    if (name_end_ == npos) name_end_ = text_.size();
  }
  name_from_ = from;
  return name_end_;
}

size_t Scanner::digits_end(size_t from, int slot) {
  size_t& end = digits_end_[slot];
  if (from < digits_from_[slot] || from > end) {
    end = from;
    while (end < text_.size() && is_digit(text_[end])) ++end;
  }
  digits_from_[slot] = from;
  return end;
}

// A signed decimal number with an optional fraction: "-1", "0.25", ".5".
bool Scanner::is_real(const Content& c) {
  const size_t start = c.plain_from + (text_[c.plain_from] == '+' || text_[c.plain_from] == '-');
  const size_t whole = digits_end(start);
  size_t end = whole;
  if (end < c.plain_to && text_[end] == '.') end = digits_end(end + 1, 1);
  return end == c.plain_to && end - start > (end > whole ? 1u : 0u);
}

void Scanner::scan() {
  if (text_.size() <= 6) return;
  for (size_t lt = text_.find('<'); lt != npos && lt + 6 < text_.size();
       lt = text_.find('<', lt + 1))
    if (text_[lt + 1] != '/') examine(lt);
}

void Scanner::examine(size_t lt) {
  const size_t end = name_end(lt + 1);
  const std::string_view name = text_.substr(lt + 1, end - lt - 1);
  // XMP 2004, which part 1 takes, types photoshop:SupplementalCategories as
  // Text; the 2005 edition of parts 2 and 3 as a bag of Text.
  const uint8_t kind = name == "photoshop:SupplementalCategories"
                           ? uint8_t(run_.part() == 1 ? kSimple : kBag)
                           : predefined_prop_kind(name);
  if (kind == kNotPredefined) return;
  if ((!run_.xmp_2005() && is_post_2004(name)) || reported_.contains(name)) return;
  const size_t gt = gt_.next(end);
  if (gt == bytes::npos) return;
  auto tags = closing_.find(name);
  if (tags == closing_.end()) return;
  auto close = std::lower_bound(tags->second.begin(), tags->second.end(), gt + 1);
  if (close == tags->second.end()) return;

  Content c{gt + 1, *close, 0, 0};
  if (c.from != space_from_) {
    space_from_ = c.from;
    space_end_ = skip_space(text_, c.from, text_.size());
  }
  c.plain_from = std::min(space_end_, c.to);
  auto [it, fresh] = trimmed_end_.try_emplace(c.to, 0);
  if (fresh) it->second = trim_back(text_, c.to, 0);
  c.plain_to = std::max(it->second, c.plain_from);
  if (c.plain() && text_[c.plain_from] == '<') c.plain_to = c.plain_from;

  if (auto message = fault(name, kind, c)) {
    check::error(run_.issues, run_.rule("6.7.9.3", "6.6.2.3.1", "6.5.2"), std::move(*message));
    reported_.insert(name);
  }
}

// The container ("Seq", "Bag" or "Alt", either case of its first letter)
// whose start tag stands at `at`, or none.
char container_at(std::string_view text, size_t at) {
  constexpr std::string_view kRdf = "<rdf:";
  if (text.substr(at, kRdf.size()) != kRdf || at + 8 > text.size()) return 0;
  const std::string_view word = text.substr(at + kRdf.size(), 3);
  const char after = at + 8 < text.size() ? text[at + 8] : '>';
  if (!(after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' ||
        after == '\r'))
    return 0;
  for (std::string_view w : {"Seq", "Bag", "Alt"})
    if (word == w || (word[0] == char(w[0] - 'A' + 'a') && word.substr(1) == w.substr(1)))
      return w[0];
  return 0;
}

std::optional<std::string> Scanner::fault(std::string_view name, uint8_t kind, const Content& c) {
  // The value's form is that of the element's first child: a container
  // there is the value's own; containers deeper down belong to structure
  // fields or array items. Without one there (a qualified value), any
  // container inside still counts, except for a structure, whose fields may
  // be arrays.
  const char direct = c.plain_from < c.to ? container_at(text_, c.plain_from) : 0;
  bool seq, bag, alt;
  if (direct || kind == kStruct) {
    seq = direct == 'S';
    bag = direct == 'B';
    alt = direct == 'A';
  } else {
    seq = within(seq_[0], c.from, c.to) || within(seq_[1], c.from, c.to);
    bag = within(bag_[0], c.from, c.to) || within(bag_[1], c.from, c.to);
    alt = within(alt_[0], c.from, c.to) || within(alt_[1], c.from, c.to);
  }
  const bool wrapped = seq || bag || alt;
  const std::string_view plain = text_.substr(c.plain_from, c.plain_to - c.plain_from);
  auto shown = [&](size_t n) { return text::cut_bytes(plain, n); };
  switch (kind) {
    case kSimple:
    case kReal:
    case kInteger:
      if (wrapped)
        return fmt::format("XMP property '{}' is a scalar type but is wrapped in an rdf container",
                           name);
      if (kind == kReal && c.plain() && within(slash_, c.plain_from, c.plain_to))
        return fmt::format(
            "XMP property '{}' requires a Real value but got '{}' (Rational notation not allowed)",
            name, shown(40));
      if (kind == kReal && c.plain() && !is_real(c))
        return fmt::format("XMP property '{}' requires a Real value but got '{}'", name, shown(40));
      if (kind == kInteger && c.plain()) {
        size_t digits = c.plain_from + (plain[0] == '+' || plain[0] == '-');
        if (digits == c.plain_to || digits_end(digits) < c.plain_to)
          return fmt::format("XMP property '{}' requires an Integer value but got '{}'", name,
                             shown(40));
      }
      return std::nullopt;
    case kLangAlt:
      if (alt && has_item_without_lang(c))
        return fmt::format(
            "XMP property '{}' has rdf:Alt but rdf:li is missing required xml:lang attribute",
            name);
      if (!alt && (seq || bag))
        return fmt::format(
            "XMP property '{}' requires 'Lang Alt' (rdf:Alt) but uses wrong container", name);
      if (!wrapped && c.plain())
        return fmt::format("XMP property '{}' requires 'Lang Alt' (rdf:Alt) but is plain text",
                           name);
      return std::nullopt;
    case kAlt:
      if (seq || bag)
        return fmt::format("XMP property '{}' requires 'alt' (rdf:Alt) but uses rdf:Seq or rdf:Bag",
                           name);
      if (!wrapped && c.plain())
        return fmt::format("XMP property '{}' requires 'alt' (rdf:Alt) but is plain text", name);
      return std::nullopt;
    case kSeq:
      if (bag || alt)
        return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt",
                           name);
      if (!wrapped && c.plain())
        return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but is plain text", name);
      return std::nullopt;
    case kBag:
      if (seq || alt)
        return fmt::format("XMP property '{}' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt",
                           name);
      if (!wrapped && c.plain())
        return fmt::format("XMP property '{}' requires 'bag' (rdf:Bag) but is plain text", name);
      return std::nullopt;
    case kDate:
      if (wrapped)
        return fmt::format(
            "XMP property '{}' is a scalar date type but is wrapped in an rdf container", name);
      if (c.plain()) {
        auto verdict = iso8601_head(plain);
        const size_t tail = c.plain_from + kIso8601Tail;
        bool valid =
            verdict ? *verdict
                    : !within(z_plus_, tail, c.plain_to) && !within(z_minus_, tail, c.plain_to);
        if (!valid)
          return fmt::format("XMP property '{}' value '{}' is not valid ISO 8601 format", name,
                             shown(60));
      }
      return std::nullopt;
    case kBoolLower:
    case kBoolUpper: {
      if (wrapped)
        return fmt::format("XMP property '{}' is a boolean type but is wrapped in an rdf container",
                           name);
      // An XMP Boolean is exactly "True" or "False", whatever the schema.
      if (c.plain() && plain != "True" && plain != "False")
        return fmt::format(
            "XMP property '{}' has invalid Boolean value '{}' (must be 'True' or 'False')", name,
            shown(40));
      return std::nullopt;
    }
    case kStruct:
      if (c.plain() && !within(parse_type_, c.from, c.to))
        return fmt::format("XMP property '{}' is a structure type but contains plain text value",
                           name);
      if (wrapped)
        return fmt::format(
            "XMP property '{}' is a structure type but is wrapped in an rdf container", name);
      return std::nullopt;
    case kSeqInteger:
      if (!wrapped && c.plain())
        return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but is plain text", name);
      if (bag || alt)
        return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but uses wrong container",
                           name);
      if (seq) return non_integer_item(name, c);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void Scanner::index_items() {
  items_ = true;
  bytes::Occurrences gt(bytes_, ">"), lang(bytes_, "xml:lang");
  for (size_t q = text_.find(kItem); q != npos; q = text_.find(kItem, q + 1)) {
    item_at_.push_back(q);
    item_gt_.push_back(gt.next(q));
  }
  // The forward search only moves forward: the tags are read front to back
  // first, then linked back to front.
  std::vector<bool> has_lang(item_at_.size());
  for (size_t i = 0; i < item_at_.size(); ++i)
    has_lang[i] = item_gt_[i] != bytes::npos && lang.within(item_at_[i], item_gt_[i] + 1);
  next_without_lang_.assign(item_at_.size() + 1, item_at_.size());
  for (size_t i = item_at_.size(); i-- > 0;)
    next_without_lang_[i] = has_lang[i] ? next_without_lang_[i + 1] : i;
  for (size_t e = text_.find(kItemEnd); e != npos; e = text_.find(kItemEnd, e + 1))
    item_end_.push_back(e);
}

bool Scanner::has_item_without_lang(const Content& c) {
  if (!items_) index_items();
  // Item tags end at ascending ">" positions: when the first tag without
  // xml:lang ends inside the content, every tag before it does too.
  size_t i = std::lower_bound(item_at_.begin(), item_at_.end(), c.from) - item_at_.begin();
  size_t j = next_without_lang_[i];
  return j < item_at_.size() && item_gt_[j] != bytes::npos && item_gt_[j] < c.to;
}

std::optional<std::string> Scanner::non_integer_item(std::string_view name, const Content& c) {
  if (!items_) index_items();
  // A walk from an item always goes on the same way within one content end,
  // so walks of nested elements that share it stop at the first item seen before.
  auto& memo = seq_walks_[c.to];
  std::vector<size_t> chain;
  Found found;
  size_t i = std::lower_bound(item_at_.begin(), item_at_.end(), c.from) - item_at_.begin();
  while (i < item_at_.size() && item_at_[i] + kItem.size() <= c.to) {
    if (auto m = memo.find(i); m != memo.end()) {
      found = m->second;
      break;
    }
    chain.push_back(i);
    const size_t q = item_at_[i];
    const size_t start = item_gt_[i] < c.to ? item_gt_[i] + 1 : q + kItem.size();
    auto e = std::lower_bound(item_end_.begin(), item_end_.end(), start);
    if (e == item_end_.end() || *e + kItemEnd.size() > c.to) {
      ++i;
      continue;
    }
    const size_t from = skip_space(text_, start, *e),
                 to = std::max(trim_back(text_, *e, start), from);
    if (from < to && text_[from] != '<' && is_non_integer_value(text_.substr(from, to - from))) {
      found = {from, to};
      break;
    }
    i = std::lower_bound(item_at_.begin(), item_at_.end(), *e + kItemEnd.size()) - item_at_.begin();
  }
  for (size_t k : chain) memo[k] = found;
  if (found.from == npos) return std::nullopt;
  return fmt::format(
      "XMP property '{}' contains non-integer item '{}' in rdf:Seq (must be integer)", name,
      text::cut_bytes(text_.substr(found.from, found.to - found.from), 40));
}

}  // namespace

void value_form_tests(PacketRun& run) { Scanner(run).scan(); }

}  // namespace pdf_compliance::xmp
