// Builds small CFF programs for tests: charstrings and DICTs from text, and a
// whole program (name-keyed or CID-keyed) from its parts.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cff_test {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// Splits at whitespace, so runs of blanks and line breaks in a test's text do not matter; empty
// text gives no words.
inline std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// "100 200 rmoveto 50 0 rlineto endchar"; "b:9" is a raw byte; a number with a
// point (or "f:N") is written as 16.16 fixed.
inline Bytes cs(std::string_view text) {
  // Operators of two bytes begin with the escape byte 12.
  static const std::map<std::string, Bytes> ops = {
      {"hstem", {1}},       {"vstem", {3}},       {"vmoveto", {4}},    {"rlineto", {5}},
      {"hlineto", {6}},     {"vlineto", {7}},     {"rrcurveto", {8}},  {"callsubr", {10}},
      {"return", {11}},     {"endchar", {14}},    {"hstemhm", {18}},   {"hintmask", {19}},
      {"cntrmask", {20}},   {"rmoveto", {21}},    {"hmoveto", {22}},   {"vstemhm", {23}},
      {"rcurveline", {24}}, {"rlinecurve", {25}}, {"vvcurveto", {26}}, {"hhcurveto", {27}},
      {"callgsubr", {29}},  {"vhcurveto", {30}},  {"hvcurveto", {31}}, {"dotsection", {12, 0}},
      {"div", {12, 12}},    {"hflex", {12, 34}},  {"flex", {12, 35}},  {"hflex1", {12, 36}},
      {"flex1", {12, 37}}};
  Bytes out;
  for (const auto& w : words(text)) {
    // Operator names are tried first, then the prefixed forms. What is left must be a number, so a
    // misspelt operator makes std::stol throw instead of slipping into the program.
    if (auto it = ops.find(w); it != ops.end()) {
      append(out, it->second);
    } else if (w.rfind("b:", 0) == 0) {
      out.push_back(static_cast<std::uint8_t>(std::stoi(w.substr(2))));
    } else if (w.rfind("f:", 0) == 0 || w.find('.') != std::string::npos) {
      double v = std::stod(w.rfind("f:", 0) == 0 ? w.substr(2) : w);
      // Scales to 16.16 and rounds: 0.5 becomes 32768 and is written as 255 0 0 128 0. The value
      // has to fit the signed 32-bit result.
      auto fixed = static_cast<std::int32_t>(std::lround(v * 65536.0));
      auto u = static_cast<std::uint32_t>(fixed);
      append(out, {255, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                   static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    } else {
      long v = std::stol(w);
      if (v >= -107 && v <= 107) {
        // One byte, 32 to 246, with 0 at 139.
        out.push_back(static_cast<std::uint8_t>(v + 139));
      } else if (v >= 108 && v <= 1131) {
        v -= 108;
        // 500 leaves 392 after the subtraction and is written as 248 136.
        append(out, {static_cast<std::uint8_t>(247 + v / 256), static_cast<std::uint8_t>(v % 256)});
      } else if (v >= -1131 && v <= -108) {
        v = -v - 108;
        // The magnitude is coded as for positive numbers but from 251 up, so -500 is written as
        // 252 136.
        append(out, {static_cast<std::uint8_t>(251 + v / 256), static_cast<std::uint8_t>(v % 256)});
      } else if (v >= -32768 && v <= 32767) {
        auto u = static_cast<std::uint16_t>(v);
        // Two's complement, high byte first: 2000 is written as 28 7 208.
        append(out, {28, static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
      } else {
        throw std::invalid_argument("charstring number out of range: " + w);
      }
    }
  }
  return out;
}

// 5-byte DICT integer: fixed width so that offsets can be patched in.
inline Bytes dict_int(std::int32_t v) {
  // The conversion to unsigned gives negative values their two's complement bytes.
  auto u = static_cast<std::uint32_t>(v);
  return {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// "0.001 0 0 0.001 0 0 FontMatrix"; reals are written as nibbles; "r:1a5c3f"
// is a raw real (30 then the hex nibbles); "b:N" is a raw byte.
inline Bytes dict(std::string_view text) {
  static const std::map<std::string, Bytes> ops = {
      {"charset", {15}}, {"Encoding", {16}},      {"CharStrings", {17}},   {"Private", {18}},
      {"Subrs", {19}},   {"defaultWidthX", {20}}, {"nominalWidthX", {21}}, {"FontMatrix", {12, 7}},
      {"ROS", {12, 30}}, {"FDArray", {12, 36}},   {"FDSelect", {12, 37}},  {"FontName", {12, 38}}};
  Bytes out;
  // Packs two hex digits to a byte after the real-number prefix 30. An odd count is filled up with
  // 'f', the nibble that ends a real.
  auto nibbles = [&](const std::string& hex) {
    out.push_back(30);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      std::string pair = hex.substr(i, 2);
      if (pair.size() == 1) pair += 'f';
      out.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    }
  };
  for (const auto& w : words(text)) {
    // Names must be matched before the test for reals below, since "Encoding" contains an 'E' and
    // would be taken for one.
    if (auto it = ops.find(w); it != ops.end()) {
      append(out, it->second);
    } else if (w.rfind("b:", 0) == 0) {
      out.push_back(static_cast<std::uint8_t>(std::stoi(w.substr(2))));
    } else if (w.rfind("r:", 0) == 0) {
      nibbles(w.substr(2));
    } else if (w.find_first_of(".E") != std::string::npos) {
      std::string hex;
      // Turns the decimal text into nibbles: "0.001" becomes 0a001f, and "-0.5" becomes e0a5f,
      // which nibbles() pads to e0 a5 ff. Only a capital 'E' marks an exponent, and "E-" takes a
      // single nibble.
      for (std::size_t i = 0; i < w.size(); ++i) {
        char c = w[i];
        if (c >= '0' && c <= '9')
          hex += c;
        else if (c == '.')
          hex += 'a';
        else if (c == '-')
          hex += 'e';
        else if (c == 'E' && i + 1 < w.size() && w[i + 1] == '-')
          hex += 'c', ++i;
        else if (c == 'E')
          hex += 'b';
      }
      hex += 'f';
      nibbles(hex);
    } else {
      long v = std::stol(w);
      if (v >= -107 && v <= 107) {
        out.push_back(static_cast<std::uint8_t>(v + 139));
      } else {
        // Values outside the one-byte range take the five-byte form, even where a shorter one
        // exists.
        append(out, dict_int(static_cast<std::int32_t>(v)));
      }
    }
  }
  return out;
}

// Writes a CFF INDEX: a two-byte count, the offset size, one offset more than there are objects,
// then the objects end to end. The count limits it to 65535 objects.
inline Bytes index(const std::vector<Bytes>& objects) {
  Bytes out;
  const auto count = static_cast<std::uint16_t>(objects.size());
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.push_back(static_cast<std::uint8_t>(count));
  // An empty INDEX is the count alone, without an offset size or offsets.
  if (objects.empty()) return out;
  // Offsets start at 1, so this ends as the last and largest offset, which decides the offset
  // width. Objects of 3 and 5 bytes give 9, a width of 1 and the offsets 1, 4 and 9.
  std::uint32_t total = 1;
  for (const auto& o : objects) total += static_cast<std::uint32_t>(o.size());
  const std::uint8_t size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  out.push_back(size);
  auto put = [&](std::uint32_t v) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::uint32_t off = 1;
  put(off);
  // Each offset written is the end of one object and so the start of the next.
  for (const auto& o : objects) put(off += static_cast<std::uint32_t>(o.size()));
  for (const auto& o : objects) append(out, o);
  return out;
}

inline Bytes str(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One entry of the FDArray in a CID-keyed program. Without has_private the Font DICT gets no
// Private operator, though build() still writes the block.
struct FontDict {
  std::string top;   // extra DICT text, e.g. a FontMatrix
  std::string priv;  // Private DICT text, e.g. "500 nominalWidthX"
  std::vector<Bytes> subrs;
  bool has_private = true;
};

// The parts build() assembles. Offsets are worked out there, so a test gives contents only; the
// defaults describe a name-keyed program with an empty Private DICT.
struct Spec {
  std::uint8_t header_size = 4;
  std::vector<std::string> strings;
  std::vector<Bytes> gsubrs;
  std::vector<Bytes> glyphs;
  // Takes precedence over charset_id; with neither set the Top DICT has no charset operator. The
  // encoding pair works the same way.
  std::optional<Bytes> charset;   // stored charset, format byte first
  std::optional<int> charset_id;  // predefined charset operand
  std::optional<Bytes> encoding;  // stored encoding, format byte first
  std::optional<int> encoding_id;
  std::string top;  // extra Top DICT text
  // This flag and the two fields after it count only for name-keyed programs; CID-keyed ones take
  // their Private DICTs from fds.
  bool has_private = true;
  std::string priv;
  std::vector<Bytes> subrs;
  // CID-keyed programs
  bool cid = false;
  std::vector<FontDict> fds;
  // Copied as it stands, so a test must make it agree with the number of glyphs and fds.
  Bytes fd_select;  // format byte first
};

// Private DICT followed by its Subrs; the Subrs offset is relative to the DICT.
inline Bytes private_block(const std::string& priv, const std::vector<Bytes>& subrs,
                           std::size_t* dict_size) {
  Bytes d = dict(priv);
  if (!subrs.empty()) {
    // The 6 is the length of the Subrs entry itself, a five-byte integer and its operator. The
    // offset thus equals the finished DICT's size: "500 nominalWidthX" takes 6 bytes, so the Subrs
    // start at 12.
    std::size_t size = d.size() + 6;
    append(d, dict_int(static_cast<std::int32_t>(size)));
    d.push_back(19);
  }
  *dict_size = d.size();
  // Appended after the size is stored, because the Private operator must give the length of the
  // DICT without its Subrs.
  if (!subrs.empty()) append(d, index(subrs));
  return d;
}

inline Bytes build(const Spec& spec) {
  Bytes head = {1, 0, spec.header_size, 4};
  // A header size above 4 adds zero bytes, as 6 adds two. One below 4 is written as given, but the
  // header still takes four bytes.
  head.resize(std::max<std::size_t>(spec.header_size < 5 ? 4 : spec.header_size, 4), 0);
  append(head, index({str("Test")}));

  std::vector<Bytes> strings;
  for (const auto& s : spec.strings) strings.push_back(str(s));
  const Bytes string_index = index(strings);
  const Bytes gsubr_index = index(spec.gsubrs);
  const Bytes charstrings = index(spec.glyphs);

  std::size_t private_size = 0;
  const Bytes private_bytes = private_block(spec.priv, spec.subrs, &private_size);

  // The Top DICT with every offset patched in; offsets are fixed-width.
  struct Offsets {
    std::size_t charstrings = 0, charset = 0, encoding = 0, priv = 0, fdarray = 0, fdselect = 0;
  };
  auto make_top = [&](const Offsets& o) {
    Bytes t;
    // ROS has to be the first operator of a CID-keyed Top DICT. String IDs 0 to 390 are the
    // standard strings, so 391 and 392 name the first two of spec.strings, which a CID test should
    // supply.
    if (spec.cid) append(t, dict("391 392 0 ROS"));
    append(t, dict(spec.top));
    append(t, dict_int(static_cast<std::int32_t>(o.charstrings)));
    t.push_back(17);
    if (spec.charset) {
      append(t, dict_int(static_cast<std::int32_t>(o.charset)));
      t.push_back(15);
    } else if (spec.charset_id) {
      append(t, dict_int(*spec.charset_id));
      t.push_back(15);
    }
    if (spec.encoding) {
      append(t, dict_int(static_cast<std::int32_t>(o.encoding)));
      t.push_back(16);
    } else if (spec.encoding_id) {
      append(t, dict_int(*spec.encoding_id));
      t.push_back(16);
    }
    if (spec.cid) {
      append(t, dict_int(static_cast<std::int32_t>(o.fdarray)));
      append(t, {12, 36});
      append(t, dict_int(static_cast<std::int32_t>(o.fdselect)));
      append(t, {12, 37});
    } else if (spec.has_private) {
      // The Private operator takes the size first and then the offset.
      append(t, dict_int(static_cast<std::int32_t>(private_size)));
      append(t, dict_int(static_cast<std::int32_t>(o.priv)));
      t.push_back(18);
    }
    return t;
  };
  // Font DICTs and their Private blocks.
  std::vector<Bytes> fd_privates;
  std::vector<std::size_t> fd_private_sizes;
  // Built ahead of the Font DICTs, which need the size of each block and the length it takes up.
  for (const auto& fd : spec.fds) {
    std::size_t size = 0;
    fd_privates.push_back(private_block(fd.priv, fd.subrs, &size));
    fd_private_sizes.push_back(size);
  }
  // The blocks lie end to end from first_private, in the order of spec.fds.
  auto make_fdarray = [&](std::size_t first_private) {
    std::vector<Bytes> dicts;
    std::size_t at = first_private;
    for (std::size_t i = 0; i < spec.fds.size(); ++i) {
      Bytes d = dict(spec.fds[i].top);
      if (spec.fds[i].has_private) {
        append(d, dict_int(static_cast<std::int32_t>(fd_private_sizes[i])));
        append(d, dict_int(static_cast<std::int32_t>(at)));
        d.push_back(18);
      }
      // Advances even for a dict without a Private operator, because its block is written all the
      // same.
      at += fd_privates[i].size();
      dicts.push_back(d);
    }
    return index(dicts);
  };

  // A first pass with zero offsets, only to learn the size. The five-byte integers make the final
  // DICT just as long, so everything behind it can be placed before the real offsets are known.
  const std::size_t top_size = index({make_top({})}).size();
  Offsets o;
  // From here the running position must follow the same order and conditions as the appends below;
  // a part added to one and not the other shifts every later offset.
  std::size_t at = head.size() + top_size + string_index.size() + gsubr_index.size();
  o.charstrings = at;
  at += charstrings.size();
  if (spec.charset) o.charset = at, at += spec.charset->size();
  if (spec.encoding) o.encoding = at, at += spec.encoding->size();
  if (!spec.cid && spec.has_private) o.priv = at, at += private_bytes.size();
  // Measured with a dummy position, which does not change the length.
  const std::size_t fdarray_size = make_fdarray(0).size();
  if (spec.cid) {
    o.fdarray = at;
    at += fdarray_size;
    o.fdselect = at;
    at += spec.fd_select.size();
  }

  Bytes out = head;
  append(out, index({make_top(o)}));
  append(out, string_index);
  append(out, gsubr_index);
  append(out, charstrings);
  if (spec.charset) append(out, *spec.charset);
  if (spec.encoding) append(out, *spec.encoding);
  if (!spec.cid && spec.has_private) append(out, private_bytes);
  if (spec.cid) {
    // The position now lies just past the FDSelect data, where the Private blocks begin.
    append(out, make_fdarray(at));
    append(out, spec.fd_select);
    for (const auto& p : fd_privates) append(out, p);
  }
  return out;
}

// A program's bytes with the table parsed from them (tables borrow the bytes).
template <class T>
class Parsed {
 public:
  // The table is parsed from the member, not from the argument, which has been moved from by then.
  explicit Parsed(Bytes b) : bytes_(std::move(b)), table_(T::parse(bytes_)) {}
  // A copied table would still point into the bytes of the original, so copying is ruled out.
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;
  bool has_value() const { return table_.has_value(); }
  explicit operator bool() const { return has_value(); }
  // Needs a successful parse; test has_value() first.
  const T* operator->() const { return &*table_; }
  const T& operator*() const { return *table_; }

 private:
  // Must stay declared before table_, as members are initialised in this order and the table is
  // parsed from these bytes.
  Bytes bytes_;
  std::optional<T> table_;
};

// n subroutines, each "return" unless set afterwards.
inline std::vector<Bytes> subr_list(std::size_t n) { return std::vector<Bytes>(n, cs("return")); }

}  // namespace cff_test

namespace cff_test {

// Damaged copies of a program: `rounds` copies, each with a few bytes replaced
// (deterministic xorshift sequence), handed to `fn`.
template <class Fn>
void for_each_mutation(const Bytes& program, unsigned rounds, std::uint32_t seed, Fn fn) {
  // Xorshift never leaves the state 0, so a zero seed is replaced by 1.
  std::uint32_t x = seed ? seed : 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (unsigned r = 0; r < rounds; ++r) {
    // Each round starts from the intact program while the generator runs on, so damage does not
    // add up and the same seed repeats the same copies.
    Bytes b = program;
    // One to four replacements.
    const unsigned flips = 1 + next() % 4;
    for (unsigned k = 0; k < flips && !b.empty(); ++k) {
      const std::uint32_t v = next();
      // One draw gives both the position, by remainder, and the new value, from its top byte. The
      // value may equal the old one, so a copy can come out unchanged.
      b[v % b.size()] = static_cast<std::uint8_t>(v >> 24);
    }
    fn(b);
  }
}

}  // namespace cff_test
