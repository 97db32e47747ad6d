/*
 * Replaces the ligatures and other forms from U+FB00 to U+FB4F in UTF-8 text by their plain
 * letters, and carries positions in the replaced text back to the source. Bytes are recognised
 * first, then looked up in a table of letters built once with ICU. fold records a piece for each
 * replacement, and unfold needs those pieces, from the same text and in the same order, to turn a
 * folded range into a source range that takes in whole forms.
 */
#include "pdf-redact/presentation_forms.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/utf8.hpp"

namespace pdf_redact::presentation_forms {

namespace {

constexpr char32_t kFirst = 0xFB00;
constexpr char32_t kLast = 0xFB4F;

// The Latin ligatures by their usual letters (the long s of U+FB05 read as
// s); the rest by their compatibility decomposition, where one differs.
std::optional<std::u32string> decompose(char32_t c) {
  static constexpr std::u32string_view kLatin[] = {U"ff",  U"fi", U"fl", U"ffi",
                                                   U"ffl", U"st", U"st"};
  if (c >= 0xFB00 && c <= 0xFB06) return std::u32string(kLatin[c - 0xFB00]);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString source(static_cast<UChar32>(c));
  const icu::UnicodeString out = nfkd->normalize(source, status);
  // An unchanged result means there is no decomposition; such a character gets no letters, and
  // fold copies it through.
  if (U_FAILURE(status) || out == source) return std::nullopt;
  std::u32string text;
  for (std::int32_t i = 0; i < out.length();) {
    const UChar32 d = out.char32At(i);
    text.push_back(static_cast<char32_t>(d));
    i += U16_LENGTH(d);
  }
  return text;
}

using Table = std::array<std::optional<std::u32string>, kLast - kFirst + 1>;

const Table& table() {
  static const Table kTable = [] {
    Table t;
    for (char32_t c = kFirst; c <= kLast; ++c) t[c - kFirst] = decompose(c);
    return t;
  }();
  return kTable;
}

// Three bytes, EF AC 80 to EF AD 8F.
char32_t form_at(const unsigned char* p, std::size_t left) {
  if (left < 3 || p[0] != 0xEF || (p[2] & 0xC0) != 0x80) return 0;
  if (p[1] == 0xAC) return 0xFB00 + (p[2] & 0x3F);
  // EF AD 8F gives FB40 + 0F = FB4F, the last form; higher third bytes belong to characters
  // outside the table.
  if (p[1] == 0xAD && p[2] <= 0x8F) return 0xFB40 + (p[2] & 0x3F);
  return 0;
}

}  // namespace

std::optional<std::u32string> letters_of(char32_t c) {
  if (c < kFirst || c > kLast) return std::nullopt;
  return table()[c - kFirst];
}

char32_t form_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  return form_at(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

bool any_in(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const void* hit = std::memchr(p + i, 0xEF, n - i);
    if (!hit) return false;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (const char32_t c = form_at(p + i, n - i); c && letters_of(c)) return true;
    // 0xEF also starts characters that are not forms, so the search resumes one byte on.
    ++i;
  }
  return false;
}

std::string fold(std::string_view text, std::vector<Piece>* pieces) {
  std::string out;
  out.reserve(text.size());
  if (pieces) pieces->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char32_t c = form_at(p + i, n - i);
    const auto letters = c ? letters_of(c) : std::nullopt;
    if (!letters) {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t before = out.size();
    for (const char32_t l : *letters) support::append_utf8(out, l);
    // For a, U+FB01, b the output is "afib" and the piece is {1, 1, 2}: source byte 1, folded byte
    // 1, two letters.
    if (pieces) pieces->push_back({i, before, out.size() - before});
    i += 3;
  }
  return out;
}

std::pair<std::size_t, std::size_t> unfold(std::span<const Piece> pieces, std::size_t start,
                                           std::size_t end) {
  // Where folded byte f stands in the text, and whether it is one of a form's letters.
  const auto locate = [&](std::size_t f) -> std::pair<std::size_t, const Piece*> {
    // The binary search relies on pieces rising by letters_at, as fold appends them. In "afib", b
    // at folded byte 3 maps to 1 + 3 + (3 - 1 - 2) = 4.
    const auto after =
        std::upper_bound(pieces.begin(), pieces.end(), f,
                         [](std::size_t v, const Piece& q) { return v < q.letters_at; });
    if (after == pieces.begin()) return {f, nullptr};
    const Piece& q = *(after - 1);
    if (f < q.letters_at + q.letters_size) return {q.at, &q};
    return {q.at + 3 + (f - q.letters_at - q.letters_size), nullptr};
  };
  const std::size_t from = locate(start).first;
  if (end <= start) return {from, from};
  // The last byte inside the range is located, not the end itself, so a form that starts right at
  // the end stays out. A range holding just the i of "afib", 2 to 3, widens to the whole form, 1
  // to 4.
  const auto [last, form] = locate(end - 1);
  return {from, form ? form->at + 3 : last + 1};
}

}  // namespace pdf_redact::presentation_forms
