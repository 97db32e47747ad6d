// Template bodies of table.hpp (parsing and lookups), included by the files
// that instantiate a reader policy.
#pragma once

#include <cmath>
#include <unordered_map>

#include "pdf-font/font/cff/charset_impl.hpp"
#include "pdf-font/font/cff/dict.hpp"
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/font/cff/tables.hpp"

namespace pdf_font::font::cff {

// Walks the DICT operator by operator and keeps the operands of three of them; the rest are passed
// over. When an operator occurs twice, the later one wins. Missing values stay nullopt, and the
// callers choose the defaults.
template <class Float>
PrivateDict<Float> parse_private_dict(Bytes bytes) {
  PrivateDict<Float> pd;
  dict::DictionaryParser p(bytes);
  while (auto op = p.parse_next()) {
    switch (*op) {
      case dict::op::kSubrs:
        pd.subrs = p.single_offset();
        break;
      case dict::op::kDefaultWidthX:
      case dict::op::kNominalWidthX: {
        std::optional<Float> v;
        // An unreadable or empty operand list stores nullopt, which also erases a width set by an
        // earlier occurrence of the same operator.
        if (p.parse_operands() && !p.operands().empty()) v = static_cast<Float>(p.operands()[0]);
        (*op == dict::op::kDefaultWidthX ? pd.default_width : pd.nominal_width) = v;
        break;
      }
      default:
        break;
    }
  }
  return pd;
}

namespace detail {

// Offsets here count from the start of the program, unlike the Subrs offset of a Private DICT. An
// unset one means that the operator is absent or that its operand gave no offset.
struct TopDict {
  std::optional<std::int32_t> charset;
  std::optional<std::int32_t> encoding;
  std::optional<std::int32_t> char_strings;
  // Private DICT size and offset; both meaningful only with has_private.
  bool has_private = false;
  std::int32_t private_size = 0;
  std::int32_t private_offset = 0;
  std::optional<Matrix> matrix;
  bool has_ros = false;
  std::optional<std::int32_t> fd_array;
  std::optional<std::int32_t> fd_select;
};

// False when the whole program is unreadable (CharStrings or FontMatrix operands).
inline bool parse_top_dict(Bytes bytes, TopDict& t) {
  dict::DictionaryParser p(bytes);
  while (auto op = p.parse_next()) {
    switch (*op) {
      case dict::op::kCharset:
        t.charset = p.single_offset();
        break;
      case dict::op::kEncoding:
        t.encoding = p.single_offset();
        break;
      case dict::op::kCharStrings: {
        auto v = p.single_offset();
        if (!v) return false;
        t.char_strings = v;
        break;
      }
      case dict::op::kPrivate: {
        // Cleared first, so that a malformed later Private entry cancels an earlier good one and
        // no stale range is used.
        t.has_private = false;
        if (p.parse_operands() && p.operands().size() == 2) {
          std::int32_t size = dict::to_i32(p.operands()[0]);
          std::int32_t offset = dict::to_i32(p.operands()[1]);
          if (size >= 0 && offset >= 0) {
            t.has_private = true;
            t.private_size = size;
            t.private_offset = offset;
          }
        }
        break;
      }
      case dict::op::kFontMatrix: {
        if (!p.parse_operands()) return false;
        auto ops = p.operands();
        // A matrix with another number of operands is ignored and leaves any earlier one in place;
        // only unreadable operands fail the program.
        if (ops.size() == 6) {
          Matrix m;
          for (std::size_t i = 0; i < 6; ++i) m[i] = static_cast<float>(ops[i]);
          t.matrix = m;
        }
        break;
      }
      case dict::op::kRos:
        t.has_ros = true;
        break;
      case dict::op::kFdArray:
        t.fd_array = p.single_offset();
        break;
      case dict::op::kFdSelect:
        t.fd_select = p.single_offset();
        break;
      default:
        break;
    }
  }
  return true;
}

// Offsets 0 and 1 name predefined encodings and are not positions; a missing operator counts as 0.
// nullopt means that the encoding lies outside the program or does not parse, which makes parse
// give up.
inline std::optional<encoding::Encoding> read_encoding(Bytes data, const TopDict& t) {
  if (!t.encoding || *t.encoding == 0) return encoding::Encoding{};
  if (*t.encoding == 1) return encoding::Encoding{encoding::EncodingKind::Expert, {}, {}};
  // A negative offset would become a huge size_t in this cast, so the one comparison refuses it as
  // well.
  if (static_cast<std::size_t>(*t.encoding) > data.size()) return std::nullopt;
  Stream s(data, static_cast<std::size_t>(*t.encoding));
  return encoding::parse_encoding(s);
}

}  // namespace detail

// One stream reads the Name, Top DICT, String and Global Subr INDEXes, which follow each other
// without offsets of their own, so their order here is fixed. Everything else is reached through
// Top DICT offsets, each with a fresh stream. The table keeps views of the bytes, so the program
// must outlive it.
template <class Policy>
std::optional<BasicTable<Policy>> BasicTable<Policy>::parse(Bytes data) {
  if (data.size() < 3 || data[0] != 1 || data.size() >= kMaxOffset) return std::nullopt;
  // Byte 2 is the header size. Values below 5 are read as 4, the size of the standard header, so 0
  // and 4 both give 4 while 6 skips two more bytes.
  const std::size_t header_size = data[2] < 5 ? 4 : data[2];
  Stream s(data, header_size);
  if (!index::skip_index(s)) return std::nullopt;  // Name INDEX
  auto top_dicts = index::parse_index(s);
  if (!top_dicts) return std::nullopt;
  auto top_bytes = top_dicts->get(0);
  if (!top_bytes) return std::nullopt;
  detail::TopDict top;
  if (!detail::parse_top_dict(*top_bytes, top)) return std::nullopt;
  // CharStrings is required, and offset 0 would point at the header itself.
  if (!top.char_strings || *top.char_strings == 0) return std::nullopt;

  BasicTable t;
  t.data_ = data;
  // The stream now stands just behind the Top DICT INDEX; the String INDEX must be read before the
  // Global Subr INDEX, since its length tells where the latter begins.
  auto strings = index::parse_index(s);
  if (!strings) return std::nullopt;
  auto global_subrs = index::parse_index(s);
  if (!global_subrs) return std::nullopt;
  t.strings_ = *strings;
  t.global_subrs_ = *global_subrs;

  if (static_cast<std::size_t>(*top.char_strings) > data.size()) return std::nullopt;
  Stream cs(data, static_cast<std::size_t>(*top.char_strings));
  auto char_strings = index::parse_index(cs);
  // The upper limit lets the count fit number_of_glyphs_, and with it every glyph id fit 16 bits.
  // A program without glyphs is refused.
  if (!char_strings || char_strings->count() == 0 || char_strings->count() > 65535) {
    return std::nullopt;
  }
  t.char_strings_ = *char_strings;
  t.number_of_glyphs_ = static_cast<std::uint16_t>(char_strings->count());

  // Values above 2 are offsets and 0 to 2 are predefined charsets. A missing or zero value leaves
  // charset_ as constructed. The glyph count must be known by now, because parse_charset takes it.
  if (top.charset && *top.charset > 2) {
    if (static_cast<std::size_t>(*top.charset) > data.size()) return std::nullopt;
    Stream cset(data, static_cast<std::size_t>(*top.charset));
    auto parsed = charset::parse_charset<Policy>(t.number_of_glyphs_, cset);
    if (!parsed) return std::nullopt;
    t.charset_ = *parsed;
  } else if (top.charset == 1) {
    t.charset_.kind = charset::CharsetKind::Expert;
  } else if (top.charset == 2) {
    t.charset_.kind = charset::CharsetKind::ExpertSubset;
  }

  if (top.matrix) {
    t.matrix_ = *top.matrix;
    t.has_top_matrix_ = true;
  }

  std::optional<encoding::Encoding> enc;
  // A policy may ask for a readable encoding even in a CID-keyed program. The result is then
  // dropped, but a bad encoding still fails the parse.
  if (Policy::kEncodingForCidPrograms || !top.has_ros) {
    enc = detail::read_encoding(data, top);
    if (!enc) return std::nullopt;
  }

  if (top.has_ros) {
    // CID-keyed: no predefined charset, and FDArray and FDSelect are required.
    if (!top.charset || *top.charset < 3 || !top.fd_array || !top.fd_select) return std::nullopt;
    // Only the FDArray INDEX is read here. The Private DICT and subroutines of a Font DICT are
    // looked up per glyph, by font_dict_private and cid_local_subrs.
    if (static_cast<std::size_t>(*top.fd_array) > data.size()) return std::nullopt;
    Stream fs(data, static_cast<std::size_t>(*top.fd_array));
    auto fd_array = index::parse_index(fs);
    if (!fd_array) return std::nullopt;
    const std::size_t sel = static_cast<std::size_t>(*top.fd_select);
    if (sel >= data.size()) return std::nullopt;
    CidKeyedData cid{*fd_array, {}};
    cid.fd_select.format = data[sel];
    if (data[sel] == 3) {
      // The length of the range list is not worked out here, so the view runs to the end of the
      // program and font_dict_index checks each range against it.
      cid.fd_select.data = data.subspan(sel + 1);
    } else if (data[sel] == 0) {
      // sel is below data.size(), so the subtraction cannot wrap. Format 0 needs one byte for each
      // glyph, and a shorter array fails the parse.
      if (t.number_of_glyphs_ > data.size() - sel - 1) return std::nullopt;
      cid.fd_select.data = data.subspan(sel + 1, t.number_of_glyphs_);
    } else {
      return std::nullopt;
    }
    t.kind_ = cid;
    return t;
  }

  NameKeyedData<Float> nk;
  // enc holds a value here: without has_ros, the block above either filled it or returned.
  nk.encoding = *enc;
  if (top.has_private) {
    const std::uint64_t start = static_cast<std::uint64_t>(top.private_offset);
    // Both terms are non-negative 32-bit values, so their 64-bit sum cannot overflow before it is
    // compared with the size.
    const std::uint64_t end = start + static_cast<std::uint64_t>(top.private_size);
    if (end > data.size() || start > end) return std::nullopt;
    auto pd = parse_private_dict<Float>(data.subspan(start, end - start));
    if (pd.subrs) {
      // Subrs counts from the start of the Private DICT: with the DICT at 2000 and Subrs 50, the
      // INDEX is at 2050.
      const std::uint64_t subrs_start = start + static_cast<std::uint64_t>(*pd.subrs);
      // A start at or beyond kMaxOffset leaves the glyphs without local subroutines, while one
      // below it but past the end of the data fails the whole parse.
      if (subrs_start < kMaxOffset) {
        if (subrs_start > data.size()) return std::nullopt;
        Stream ls(data, static_cast<std::size_t>(subrs_start));
        auto local = index::parse_index(ls);
        if (!local) return std::nullopt;
        nk.local_subrs = *local;
      }
    }
    nk.default_width = pd.default_width.value_or(Float(0));
    nk.nominal_width = pd.nominal_width.value_or(Float(0));
  }
  t.kind_ = nk;
  return t;
}

// Goes from glyph id to SID through the charset, then from SID to text. SIDs below 391 are
// standard strings; the others index the String INDEX, so SID 400 is its entry 9. The view
// returned for such an entry points into the program bytes.
template <class Policy>
std::optional<std::string_view> BasicTable<Policy>::glyph_name(std::uint16_t gid) const {
  if (is_cid_keyed()) return std::nullopt;
  auto sid = charset_.gid_to_sid(gid);
  if (!sid) return std::nullopt;
  if (*sid < tables::kStandardStringCount) return tables::kStandardStrings[*sid];
  auto bytes = strings_.get(*sid - tables::kStandardStringCount);
  if (!bytes) return std::nullopt;
  // Valid UTF-8 only.
  const auto* p = bytes->data();
  std::size_t n = bytes->size(), i = 0;
  while (i < n) {
    std::uint8_t c = p[i];
    // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 6, so two bytes. A stray
    // continuation byte matches no pattern, gets 0 and is refused.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    if (len == 0 || i + len > n) return std::nullopt;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3 and
    // 4. C3 A9 thus starts as 3 and becomes 3 << 6 | 0x29, which is U+00E9.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin refuses overlong forms, such as C0 80, which decodes to 0 where two bytes must give at
    // least 0x80. Surrogates and values past U+10FFFF are refused too.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += len;
  }
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// The program's own encoding goes first. A code it does not map is tried again in a default
// Encoding, the same one that read_encoding gives for offset 0. CID-keyed programs have no
// encoding and get nullopt.
template <class Policy>
std::optional<std::uint16_t> BasicTable<Policy>::glyph_index(std::uint8_t code) const {
  const auto* nk = name_keyed();
  if (!nk) return std::nullopt;
  if (auto gid = nk->encoding.code_to_gid(charset_, code)) return gid;
  return encoding::Encoding{}.code_to_gid(charset_, code);
}

namespace detail {
// Each standard string's SID, the first of equal ones.
inline const std::unordered_map<std::string_view, std::uint16_t>& standard_sids() {
  // Built on the first call and shared afterwards; initialization of a function-local static is
  // thread-safe.
  static const auto sids = [] {
    std::unordered_map<std::string_view, std::uint16_t> m;
    for (std::uint16_t sid = 0; sid < tables::kStandardStringCount; ++sid)
      m.emplace(tables::kStandardStrings[sid], sid);
    return m;
  }();
  return sids;
}
}  // namespace detail

// The keys are views into the program bytes, so the map must not outlive them. It belongs to this
// table alone, because the positions mean nothing in another String INDEX.
template <class Policy>
typename BasicTable<Policy>::StringPositions BasicTable<Policy>::string_positions() const {
  StringPositions m;
  const std::uint32_t count = strings_.count();
  for (std::uint32_t i = 0; i < count; ++i) {
    auto s = strings_.get(i);
    // Stops at the first unreadable entry, as the scan in glyph_index_by_name does, so that both
    // overloads find the same names.
    if (!s) break;
    m.emplace(std::string_view(reinterpret_cast<const char*>(s->data()), s->size()), i);
  }
  return m;
}

// Turns a name into a SID and the SID into a glyph through the charset. The two public overloads
// differ only in how in_strings searches the String INDEX. A CID-keyed charset holds CIDs in place
// of SIDs, hence the early return.
template <class Policy>
template <class FindString>
std::optional<std::uint16_t> BasicTable<Policy>::gid_by_name(std::string_view name,
                                                             FindString in_strings) const {
  if (is_cid_keyed()) return std::nullopt;
  auto in_standard = [&]() -> std::optional<std::uint16_t> {
    const auto& sids = detail::standard_sids();
    auto it = sids.find(name);
    if (it == sids.end()) return std::nullopt;
    return it->second;
  };
  // The policy decides which source wins when a name is both a standard string and a String INDEX
  // entry. The second source is asked only if the first has no SID, not when the charset lacks the
  // SID found.
  auto sid = Policy::kStandardStringsFirst ? in_standard() : in_strings();
  if (!sid) sid = Policy::kStandardStringsFirst ? in_strings() : in_standard();
  if (!sid) return std::nullopt;
  return charset_.sid_to_gid(*sid);
}

template <class Policy>
std::optional<std::uint16_t> BasicTable<Policy>::glyph_index_by_name(std::string_view name) const {
  return gid_by_name(name, [&]() -> std::optional<std::uint16_t> {
    const std::uint32_t count = strings_.count();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto s = strings_.get(i);
      if (!s) break;
      if (std::string_view(reinterpret_cast<const char*>(s->data()), s->size()) == name) {
        // Entry i has SID 391 + i. SIDs have 16 bits, so entry 65144 is the last that can be
        // named.
        std::uint32_t sid = i + tables::kStandardStringCount;
        if (sid > 0xFFFF) return std::nullopt;
        return static_cast<std::uint16_t>(sid);
      }
    }
    return std::nullopt;
  });
}

template <class Policy>
std::optional<std::uint16_t> BasicTable<Policy>::glyph_index_by_name(
    std::string_view name, const StringPositions& positions) const {
  return gid_by_name(name, [&]() -> std::optional<std::uint16_t> {
    // One hash lookup replaces the scan; the SID is then derived and limited as in the other
    // overload.
    auto it = positions.find(name);
    if (it == positions.end()) return std::nullopt;
    std::uint32_t sid = it->second + tables::kStandardStringCount;
    if (sid > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(sid);
  });
}

// The charset of a CID-keyed program maps glyph ids to CIDs, so the SID lookup also serves for
// CIDs.
template <class Policy>
std::optional<std::uint16_t> BasicTable<Policy>::glyph_index_by_cid(
    std::uint16_t cid) const requires Policy::kOutlineOperations {
  if (!is_cid_keyed()) return std::nullopt;
  return charset_.sid_to_gid(cid);
}

// A name-keyed program has one matrix for all glyphs. In a CID-keyed one, the matrix of the
// glyph's Font DICT is applied first and the top matrix second; a glyph whose Font DICT gives no
// usable matrix gets the identity for the first.
template <class Policy>
Matrix BasicTable<Policy>::glyph_matrix(
    std::uint16_t gid) const requires Policy::kOutlineOperations {
  const auto* cid = cid_keyed();
  if (!cid) return matrix_;
  std::optional<Matrix> fm;
  if (auto fd = cid->fd_select.font_dict_index(gid)) {
    if (auto bytes = cid->fd_array.get(*fd)) {
      dict::DictionaryParser p(*bytes);
      while (auto op = p.parse_next()) {
        if (*op != dict::op::kFontMatrix) continue;
        // Unreadable operands end the search, whereas a wrong operand count only moves on to the
        // next entry. The first matrix with six operands is taken.
        if (!p.parse_operands()) break;
        if (p.operands().size() != 6) continue;
        Matrix m;
        for (std::size_t i = 0; i < 6; ++i) m[i] = static_cast<float>(p.operands()[i]);
        fm = m;
        break;
      }
    }
  }
  Matrix f = {1, 0, 0, 1, 0, 0};
  if (fm) {
    f = *fm;
    // Without a top matrix, matrix_ is the 0.001 default, which would scale the glyph a second
    // time. The factor cancels it: a Font DICT scale of 0.001 gives 0.001 * 1000 * 0.001 = 0.001,
    // not 0.000001.
    if (!has_top_matrix_) {
      for (float& v : f) v *= 1000.0f;
    }
  }
  const Matrix& t = matrix_;
  // The product of f and t for row vectors. The translation of f passes through t before that of t
  // is added, so a shift of 100 under the default matrix becomes 0.1.
  return {f[0] * t[0] + f[1] * t[2],        f[0] * t[1] + f[1] * t[3],
          f[2] * t[0] + f[3] * t[2],        f[2] * t[1] + f[3] * t[3],
          f[4] * t[0] + f[5] * t[2] + t[4], f[4] * t[1] + f[5] * t[3] + t[5]};
}

// Follows the glyph id through FDSelect to a Font DICT and reads its Private entry. A failure at
// any step gives nullopt. The offset is returned beside the bytes because Subrs is relative to it.
template <class Policy>
auto BasicTable<Policy>::font_dict_private(std::uint16_t gid) const -> std::optional<PrivateRange> {
  const auto* cid = cid_keyed();
  if (!cid) return std::nullopt;
  auto fd = cid->fd_select.font_dict_index(gid);
  if (!fd) return std::nullopt;
  auto bytes = cid->fd_array.get(*fd);
  if (!bytes) return std::nullopt;
  dict::DictionaryParser p(*bytes);
  while (auto op = p.parse_next()) {
    if (*op != dict::op::kPrivate) continue;
    // The first Private entry decides: if it is malformed, later ones are not tried.
    // parse_top_dict, in contrast, lets the last one decide.
    if (!p.parse_operands() || p.operands().size() != 2) return std::nullopt;
    std::int32_t size = dict::to_i32(p.operands()[0]);
    std::int32_t offset = dict::to_i32(p.operands()[1]);
    if (size < 0 || offset < 0) return std::nullopt;
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size) > data_.size()) {
      return std::nullopt;
    }
    return PrivateRange{
        static_cast<std::size_t>(offset),
        data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))};
  }
  return std::nullopt;
}

// Parses the Private DICT and the INDEX anew on each call. A missing Subrs and an unreadable one
// both give nullopt, so callers cannot tell them apart.
template <class Policy>
std::optional<index::Index> BasicTable<Policy>::cid_local_subrs(std::uint16_t gid) const {
  auto priv = font_dict_private(gid);
  if (!priv) return std::nullopt;
  auto pd = parse_private_dict<Float>(priv->dict);
  if (!pd.subrs) return std::nullopt;
  const std::uint64_t start = priv->offset + static_cast<std::uint64_t>(*pd.subrs);
  if (start >= kMaxOffset || start > data_.size()) return std::nullopt;
  Stream s(data_, static_cast<std::size_t>(start));
  return index::parse_index(s);
}

template <class Charset>
std::optional<std::uint16_t> seac_code_to_glyph_id(const Charset& charset, double code) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  // Within the range the cast is defined and drops the fraction, so 65.9 becomes 65.
  if (!(code >= -2147483648.0 && code < 2147483648.0)) return std::nullopt;
  auto c = static_cast<std::int32_t>(code);
  if (c < 0 || c > 255) return std::nullopt;
  std::uint16_t sid = tables::kStandardEncoding[static_cast<std::size_t>(c)];
  switch (charset.kind) {
    case charset::CharsetKind::IsoAdobe:
      // In the ISOAdobe charset the glyph id equals the SID, so no lookup is needed.
      return sid;
    case charset::CharsetKind::Expert:
    case charset::CharsetKind::ExpertSubset:
      return std::nullopt;
    default:
      return charset.sid_to_gid(sid);
  }
}

}  // namespace pdf_font::font::cff
