#include "pdf-compliance/document/content_scan.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/document/content.hpp"

namespace pdf_compliance::check {

namespace {

using bytes::npos;

constexpr auto kOperators = [] {
  std::array<std::string_view, 73> ops = {
      "w",  "J",  "j",  "M",  "d",  "ri", "i",  "gs",  "q",   "Q",   "cm",  "m",  "l",  "c",  "v",
      "y",  "h",  "re", "S",  "s",  "f",  "F",  "f*",  "B",   "B*",  "b",   "b*", "n",  "W",  "W*",
      "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr",  "Ts",  "Td",  "TD",  "Tm", "T*", "Tj", "TJ",
      "'",  "\"", "d0", "d1", "CS", "cs", "SC", "SCN", "sc",  "scn", "G",   "g",  "RG", "rg", "K",
      "k",  "sh", "BI", "ID", "EI", "Do", "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX"};
  std::sort(ops.begin(), ops.end());
  return ops;
}();

// An operator of at most three bytes as one number: its length, then its
// bytes, so that comparing numbers compares whole tokens.
constexpr uint32_t packed(std::string_view op) {
  uint32_t v = static_cast<uint32_t>(op.size()) << 24;
  for (size_t i = 0; i < op.size(); ++i) v |= uint32_t(static_cast<uint8_t>(op[i])) << (16 - 8 * i);
  return v;
}

constexpr auto kPackedOperators = [] {
  std::array<uint32_t, kOperators.size()> out{};
  for (size_t i = 0; i < kOperators.size(); ++i) out[i] = packed(kOperators[i]);
  std::sort(out.begin(), out.end());
  return out;
}();

// One- and two-byte operators by table, one bit each: most tokens looked up
// are of these.
constexpr auto kOneByteOperators = [] {
  std::array<bool, 256> t{};
  for (std::string_view op : kOperators)
    if (op.size() == 1) t[static_cast<uint8_t>(op[0])] = true;
  return t;
}();
constexpr auto kTwoByteOperators = [] {
  std::array<uint64_t, 1024> t{};
  for (std::string_view op : kOperators) {
    if (op.size() != 2) continue;
    const unsigned v = static_cast<uint8_t>(op[0]) << 8 | static_cast<uint8_t>(op[1]);
    t[v >> 6] |= uint64_t{1} << (v & 63);
  }
  return t;
}();

bool token_is(Bytes t, std::string_view s) { return as_text(t) == s; }

// Byte classes of the operator and marked-content scans, one table lookup a byte.
constexpr uint8_t kWhite = 1;  // white space
constexpr uint8_t kStop = 2;   // ends a marked-content token: white space, %, (, /, <, >
constexpr auto kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    if (is_ws(b)) t[c] |= kWhite | kStop;
    if (b == '%' || b == '(' || b == '/' || b == '<' || b == '>') t[c] |= kStop;
  }
  return t;
}();

}  // namespace

bool is_content_operator(std::string_view token) {
  if (token.size() == 1) return kOneByteOperators[static_cast<uint8_t>(token[0])];
  if (token.size() == 2) {
    const unsigned v = static_cast<uint8_t>(token[0]) << 8 | static_cast<uint8_t>(token[1]);
    return kTwoByteOperators[v >> 6] >> (v & 63) & 1;
  }
  if (token.size() != 3) return false;
  return std::binary_search(kPackedOperators.begin(), kPackedOperators.end(), packed(token));
}

bool scan_for_undefined_ops(Bytes b) {
  // Literal strings read as blanks: a token never starts inside one, and the
  // parentheses that open and close it stay part of the tokens around them.
  // Only tokens made wholly of operator bytes are looked up: delimiters,
  // numbers and anything else are passed over.
  int64_t depth = 0;
  bool in_image = false;
  size_t start = npos;
  bool op_bytes = true;  // every byte of the token so far is an operator byte
  auto token_end = [&](size_t end) {
    if (start == npos) return false;
    Bytes t = b.subspan(start, end - start);
    start = npos;
    if (in_image) {
      in_image = !token_is(t, "EI");
      return false;
    }
    if (!op_bytes) return false;
    const std::string_view s = as_text(t);
    if (s == "ID") {
      in_image = true;
      return false;
    }
    if (s == "true" || s == "false" || s == "null") return false;
    return !is_content_operator(s);
  };
  const size_t n = b.size();
  // Masks of the 64 bytes from `block`: token ends and bytes no operator has.
  size_t block = npos;
  uint64_t stop = 0, other = 0;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (depth == 0) {
      const uint8_t cls = kClass[c];
      if (cls & kWhite) {
        if (token_end(i)) return true;
        ++i;
        continue;
      }
      if (start == npos) {
        start = i;
        op_bytes = true;
      }
      if (c == '(') {
        depth = 1;
        op_bytes = false;
        ++i;
        continue;
      }
      // The rest of the token up to white space or a string, from masks.
      while (true) {
        if (const size_t at = i & ~size_t{63}; at != block) {
          const auto m = bytes::operator_masks(b.data() + at, std::min<size_t>(64, n - at));
          block = at;
          stop = m.stop;
          other = m.other;
        }
        const unsigned k = i & 63;
        const uint64_t ahead = stop >> k;
        // The token's bits in this block, shifted down to bit 0.
        const uint64_t mine = ahead ? (ahead & (0 - ahead)) - 1 : ~uint64_t{0} >> k;
        if ((other >> k) & mine) op_bytes = false;
        if (ahead) {
          i += static_cast<size_t>(__builtin_ctzll(ahead));
          break;
        }
        i = std::min(n, block + 64);
        if (i == n) break;
      }
      continue;
    }
    // Inside a literal string: blank, but for the parenthesis that closes it.
    if (c != '\\' && c != '(' && c != ')') {
      // A run of plain string bytes ends the token as its first byte would.
      if (token_end(i)) return true;
      i = bytes::find_first_of(b, i + 1, "\\()");
      continue;
    }
    const size_t at = i;
    bool blank = true;
    if (c == '\\') {
      ++i;  // the escaped byte is blank too
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      blank = --depth > 0;
    }
    ++i;
    if (blank) {
      if (token_end(at)) return true;
    } else {
      if (start == npos) {
        start = at;
        op_bytes = true;
      }
      op_bytes = false;
    }
  }
  return token_end(n);
}

bool scan_bdc_actualtext_pua(Bytes b) {
  constexpr std::string_view kKey = "/ActualText";
  size_t pos = 0;
  while (true) {
    const size_t p = bytes::find(b, kKey, pos);
    if (p == npos) return false;
    size_t q = p + kKey.size();
    while (q < b.size() && is_ws(b[q])) ++q;
    pos = q + 1;
    if (q + 1 >= b.size() || b[q] != '<' || b[q + 1] == '<') continue;
    const size_t close = bytes::find(b, ">", q + 1);
    if (close == npos) return false;  // no later string closes either
    pos = close + 1;
    std::string digits;
    for (size_t i = q + 1; i < close; ++i)
      if (!is_ws(b[i])) digits.push_back(static_cast<char>(b[i]));
    if (digits.size() < 4) continue;
    std::vector<uint8_t> decoded;
    decoded.reserve(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
      const auto hi = static_cast<uint8_t>(digits[i]), lo = static_cast<uint8_t>(digits[i + 1]);
      if (is_hex_digit(hi) && is_hex_digit(lo))
        decoded.push_back(static_cast<uint8_t>(hex_value(hi) << 4 | hex_value(lo)));
    }
    if (decoded.size() >= 2 && decoded[0] == 0xFE && decoded[1] == 0xFF &&
        first_private_use(decoded, 2))
      return true;
  }
}

int64_t marked_content_balance(Bytes b) {
  // The depth moves only at BMC, BDC and EMC: content naming none ends at zero.
  if (!bytes::contains(b, "MC") && !bytes::contains(b, "BDC")) return 0;
  int64_t depth = 0;
  size_t i = 0;
  const size_t n = b.size();
  while (i < n) {
    const uint8_t c = b[i];
    if (is_ws(c) || c == '/') {
      ++i;
    } else if (c == '%') {
      while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
    } else if (c == '(') {
      i = skip_literal(b, i);
    } else if (c == '<') {
      if (i + 1 < n && b[i + 1] == '<') {
        ++i;
      } else {
        const size_t close = bytes::find(b, ">", i + 1);
        if (close == npos) return depth;
        i = close + 1;
      }
    } else if (c == '>') {
      while (i < n && b[i] == '>') ++i;
    } else {
      const size_t start = i;
      while (i < n && !(kClass[b[i]] & kStop)) ++i;
      if (i - start != 3) continue;
      const std::string_view t = as_text(b.subspan(start, 3));
      if (t == "BMC" || t == "BDC") {
        ++depth;
      } else if (t == "EMC" && --depth < 0) {
        return -1;
      }
    }
  }
  return depth;
}

std::vector<InlineFilters> scan_inline_image_filters(Bytes b) {
  static constexpr std::string_view kLzw[] = {"/f /lzw",     "/f/lzw",       "/filter /lzw",
                                              "/filter/lzw", "/f[/lzw",      "/filter[/lzw",
                                              "/f [/lzw",    "/filter [/lzw"};
  static constexpr std::string_view kCrypt[] = {"/f /cr",     "/f/cr",  "/filter /cr",
                                                "/filter/cr", "/f[/cr", "/filter[/cr"};
  constexpr size_t kMaxImages = 200;
  std::vector<InlineFilters> out;
  const size_t n = b.size();
  size_t pos = 0, counted = 0;
  // The first " ID" (then LF, CR, TAB, FF, NUL before "ID") at or after a
  // position, kept between images: positions only grow.
  using namespace std::string_view_literals;
  std::array<bytes::Occurrences, 6> ids = {
      bytes::Occurrences(b, " ID"),  bytes::Occurrences(b, "\nID"),
      bytes::Occurrences(b, "\rID"), bytes::Occurrences(b, "\tID"),
      bytes::Occurrences(b, "\fID"), bytes::Occurrences(b, "\0ID"sv)};
  while (true) {
    const size_t p = bytes::find(b, "BI", pos);
    if (p == npos) break;
    const bool before = p == 0 || is_ws(b[p - 1]);
    const bool after = p + 2 == n || is_ws(b[p + 2]) || b[p + 2] == '/';
    if (!before || !after) {
      pos = p + 2;
      continue;
    }
    if (++counted > kMaxImages) break;
    size_t end = npos;
    for (auto& id : ids)
      if ((end = id.next(p + 2)) != npos) break;
    if (end == npos) {
      pos = p + 2;
      continue;
    }
    std::string dict(as_text(b.subspan(p, end - p)));
    for (char& c : dict)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    auto any = [&](const auto& frags) {
      return std::any_of(std::begin(frags), std::end(frags),
                         [&](std::string_view f) { return dict.find(f) != std::string::npos; });
    };
    out.push_back({any(kLzw), any(kCrypt)});
    pos = end;
  }
  return out;
}

namespace {

// One step through a literal string: when `i` is inside one or opens one,
// moves past the byte (or escape pair) there, keeping the nesting depth, and
// says so.
bool literal_string_step(Bytes b, size_t& i, int64_t& depth) {
  const uint8_t c = b[i];
  if (depth > 0) {
    if (c == '\\') {
      i += 2;
      return true;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    ++i;
    return true;
  }
  if (c != '(') return false;
  depth = 1;
  ++i;
  return true;
}

}  // namespace

HexStringFault scan_for_invalid_hex_string(Bytes b, bool file_mode, size_t* at) {
  // The bytes the loop below acts on, outside and inside literal strings,
  // by [file mode][in a string]; runs of others are stepped over whole.
  static constexpr std::string_view kStops[4] = {"(<", "\\()", "(<s", "\\()s"};
  const size_t n = b.size();
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    i = bytes::find_first_of(b, i, kStops[(file_mode ? 2 : 0) + (depth > 0 ? 1 : 0)]);
    if (i == n) break;
    const uint8_t c = b[i];
    if (file_mode && c == 's' && bytes::starts_with_at(b, i, "stream")) {
      size_t j = i + 6;
      while (j < n && (b[j] == ' ' || b[j] == '\t')) ++j;
      if (j < n && (b[j] == '\n' || b[j] == '\r')) {
        const size_t end = bytes::find(b, "endstream", j);
        if (end == npos) return HexStringFault::None;
        i = end + 9;
        continue;
      }
    }
    if (literal_string_step(b, i, depth)) continue;
    if (c != '<') {
      ++i;
      continue;
    }
    if (i + 1 >= n) return HexStringFault::None;
    if (b[i + 1] == '<') {
      i += 2;
      continue;
    }
    size_t digits = 0, j = i + 1;
    for (; j < n; ++j) {
      const uint8_t d = b[j];
      if (is_hex_digit(d)) {
        ++digits;
      } else if (d == '>') {
        if (digits % 2 == 1) {
          if (at) *at = i;
          return HexStringFault::OddDigits;
        }
        break;
      } else if (!is_ws(d)) {
        if (digits > 0) {
          if (at) *at = i;
          return HexStringFault::NonHex;
        }
        break;
      }
    }
    if (j >= n) return HexStringFault::None;
    i = j + 1;
  }
  return HexStringFault::None;
}

std::vector<uint8_t> without_inline_image_data(Bytes b) {
  const size_t n = b.size();
  std::vector<uint8_t> out;
  out.reserve(n);
  int64_t depth = 0;
  // The next "EI" that ends image data, asked for at growing positions.
  bytes::Occurrences eis(b, "EI");
  auto image_end = [&](size_t from) {
    for (size_t p = eis.next(from); p != npos; p = eis.next(p + 1)) {
      const uint8_t before = b[p - 1];
      if (is_ws(before) && (p + 2 == n || is_ws(b[p + 2]) || b[p + 2] == '/')) return p;
    }
    return npos;
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (const size_t from = i; literal_string_step(b, i, depth)) {
      out.insert(out.end(), b.begin() + from, b.begin() + std::min(i, n));
      continue;
    }
    const bool image =
        c == 'I' && i + 2 < n && b[i + 1] == 'D' && (i == 0 || is_ws(b[i - 1])) && is_ws(b[i + 2]);
    if (!image) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.insert(out.end(), {'I', 'D', ' '});
    const size_t data = i + 3;
    if (n - i - 1 < 6) {
      i = data;
      continue;
    }
    const size_t ei = image_end(data);
    if (ei == npos) {
      i = std::max(data, n - 2);
      continue;
    }
    out.insert(out.end(), {b[ei - 1], 'E', 'I'});
    i = ei + 2;
  }
  return out;
}

}  // namespace pdf_compliance::check
