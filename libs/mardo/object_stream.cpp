/*
 * Turns an object stream into a map of its members. make decompresses the stream and sets up a
 * budget, while parse checks /First and the header text, reads /N pairs of number and offset, and
 * parses the objects in parallel. Workers write to separate slots and share the budget, which
 * limits the bytes parsed in total. The slots are merged in header order afterwards, so the
 * outcome for a repeated number does not depend on timing.
 */
#include "mardo/object_stream.hpp"

#include "mardo/copy_budget.hpp"
#include "mardo/parser/parser.hpp"
#include "mardo/pool.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

// First invalid UTF-8 position, in the words of the usual decoder error.
std::optional<std::string> utf8_error(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    // These bounds apply to the second byte only. They are narrowed after E0 and F0 to refuse
    // overlong forms, after ED to refuse surrogates, and after F4 to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      lo = b == 0xE0 ? 0xA0 : 0x80;
      hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      lo = b == 0xF0 ? 0x90 : 0x80;
      hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= s.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
        // k counts the bytes that were still acceptable: in E2 82 41 the third byte fails at k =
        // 2, so a sequence of 2 bytes is reported.
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
      }
    }
    i += k;
  }
  return std::nullopt;
}

// Splits valid UTF-8 at Unicode white space.
std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, i = 0;
  // Empty pieces are dropped, so runs of white space and space at either end add nothing.
  const auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) pieces.push_back(s.substr(start, end - start));
    start = next;
  };
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 9 || b == 10 || b == 11 || b == 12 || b == 13 || b == 32) {
      cut(i, i + 1);
      ++i;
      continue;
    }
    // Trusts the lead byte and reads the following bytes unchecked, so the text must have passed
    // utf8_error first.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = 0;
    // C2 A0 gives (2 << 6) | 0x20 = 0xA0, a no-break space. ASCII and four-byte characters leave
    // cp at 0, which is not white.
    if (len == 2) cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (len == 3) cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    const bool white = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    if (white) cut(i, i + len);
    i += len;
  }
  cut(s.size(), s.size());
  return pieces;
}

Result<std::int64_t> integer_key(const Dictionary& dict, std::string_view key) {
  MARDO_TRY(o, dict.get(key));
  return o->as_i64();
}

}  // namespace

Error members_overlap(const CopyBudget& budget) {
  return Error::overlapping("object stream members", budget.limit());
}

Result<ObjectStream> ObjectStream::make(Stream& stream) {
  (void)stream.decompress();
  // Must follow decompression, so that the budget is based on the decoded size.
  CopyBudget budget(stream.content.size());
  return parse(stream, budget);
}

// Expects content that is already decoded. Empty content gives an empty result before /First or /N
// is looked at.
Result<ObjectStream> ObjectStream::parse(const Stream& stream, CopyBudget& budget) {
  ObjectStream result;
  const Bytes& content = stream.content;
  if (content.empty()) return result;
  MARDO_TRY(first, integer_key(stream.dict, "First"));
  if (first < 0) {
    return std::unexpected(Error::with_text(ErrorKind::NumericCast,
                                            "out of range integral type conversion attempted"));
  }
  // /First may equal the content size; members then have no bytes left and are skipped as out of
  // bounds.
  if (static_cast<std::uint64_t>(first) > content.size()) {
    return std::unexpected(
        Error::with_value(ErrorKind::InvalidOffset, static_cast<std::uint64_t>(first)));
  }
  const std::string_view header(reinterpret_cast<const char*>(content.data()),
                                static_cast<std::size_t>(first));
  if (auto bad = utf8_error(header))
    return std::unexpected(Error::with_text(ErrorKind::InvalidObjectStream, *bad));
  const auto pieces = split_white(header);
  MARDO_TRY(n, integer_key(stream.dict, "N"));
  // The pieces serve only this count, where /N 3 expects 6. A mismatch is logged and parsing goes
  // on by /N.
  if (n < 0 || n > INT64_MAX / 2 || static_cast<std::uint64_t>(n) * 2 != pieces.size()) {
    TW_WARN("tarnwick_mardo::object_stream",
            "object stream: the object stream dictionary specifies a wrong number of objects");
  }
  // The members are those of the header's first /N pairs, read from the
  // start of the data as the read-only model reads them; a pair that is not
  // two numbers leaves the stream without members there, and so here.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> header_pairs;
  parser::Cursor h{content, 0};
  const auto header_number = [&](std::uint64_t max) -> std::optional<std::uint64_t> {
    parser::space(h);
    const auto v = parser::integer(h);
    // A number directly followed by a regular character, as in 12x, is refused rather than cut
    // short.
    if (!v || *v < 0 || static_cast<std::uint64_t>(*v) > max ||
        (!h.at_end() && parser::is_regular(h.peek())))
      return std::nullopt;
    return static_cast<std::uint64_t>(*v);
  };
  // A negative /N runs no rounds. A huge one ends at the first unreadable pair, and nothing is
  // reserved from it beforehand.
  for (std::int64_t i = 0; i < n; ++i) {
    const auto number = header_number(0xFFFFFFFFull);
    const auto offset = number ? header_number(content.size()) : std::nullopt;
    if (!offset) {
      TW_WARN("tarnwick_mardo::object_stream", "object stream: pair {} of its header unreadable",
              i);
      // Nothing has been stored in result yet, so one bad pair means no numbers and no members at
      // all.
      return result;
    }
    header_pairs.emplace_back(static_cast<std::uint32_t>(*number), *offset);
  }
  result.numbers.reserve(header_pairs.size());
  // Keeps the header's numbers even for members that later turn out to be unparsable.
  for (const auto& pair : header_pairs) result.numbers.push_back(pair.first);
  struct Parsed {
    std::uint32_t number;
    Object object;
    std::size_t size;
  };
  // One slot per pair lets workers store results without touching each other's; an empty slot
  // marks a member that was skipped or failed.
  std::vector<std::optional<Parsed>> parsed(header_pairs.size());
  // A header may place many numbers at one offset: each parse copies the
  // bytes there again.
  pool::parallel_for(header_pairs.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !budget.spent(); ++i) {
      const auto [number, offset] = header_pairs[i];
      const std::uint64_t position = static_cast<std::uint64_t>(first) + offset;
      if (position >= content.size()) {
        TW_WARN("tarnwick_mardo::object_stream", "out-of-bounds offset in object stream");
        continue;
      }
      parser::Cursor c{content, static_cast<std::size_t>(position)};
      c.skip_stray_words = true;
      auto o = parser::padded_direct_object(c);
      // Measures how far the cursor moved, and the budget is charged even if parsing failed. With
      // /First 20 and offset 5, a cursor ending at 40 costs 15 bytes.
      const std::size_t size = c.pos - static_cast<std::size_t>(position);
      if (!budget.take(size)) break;
      if (o) parsed[i].emplace(Parsed{number, std::move(*o), size});
    }
  });
  // An exhausted budget fails the whole stream, including members already parsed.
  if (budget.spent()) return std::unexpected(members_overlap(budget));
  for (auto& p : parsed) {
    if (!p) continue;
    // Members are filed under generation 0. When a number repeats, the last pair that parsed wins,
    // and its size replaces the earlier one as well.
    result.members.insert_or_assign(ObjectId{p->number, 0}, std::move(p->object));
    result.sizes.insert_or_assign(ObjectId{p->number, 0}, p->size);
  }
  return result;
}

}  // namespace tarnwick_mardo
