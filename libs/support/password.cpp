#include "support/password.hpp"

#include <unicode/uchar.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <climits>

#include "support/utf8.hpp"

namespace support::password {

namespace {

using Kind = SaslPrepError::Kind;

std::unexpected<SaslPrepError> fail(Kind kind, char32_t c = 0) {
  return std::unexpected(SaslPrepError{kind, c});
}

// Opened once and kept for the process; ICU's profiles are safe to share.
const UStringPrepProfile* profile() {
  static const UStringPrepProfile* const p = [] {
    UErrorCode status = U_ZERO_ERROR;
    UStringPrepProfile* opened = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return p;
}

// UTF-8 to UTF-16, the output sized by asking first; none on failure.
std::optional<std::u16string> to_utf16(std::string_view utf8) {
  if (utf8.size() > INT_MAX / 2) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(nullptr, 0, &len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(len), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), len, &len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::string> to_utf8(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strToUTF8(nullptr, 0, &len, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  std::string out(static_cast<std::size_t>(len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len, &len, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// SASLprep of UTF-16 text; the ICU status tells the kind of failure. Mapping and
// NFKC can lengthen the text many times over (one ligature becomes 18
// characters), so the output is sized by asking first.
std::u16string prepare16(std::u16string_view in, UErrorCode& status) {
  const auto n = static_cast<int32_t>(in.size());
  int32_t len = usprep_prepare(profile(), in.data(), n, nullptr, 0, USPREP_ALLOW_UNASSIGNED,
                               nullptr, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return {};
  std::u16string out(static_cast<std::size_t>(len), u'\0');
  status = U_ZERO_ERROR;
  len = usprep_prepare(profile(), in.data(), n, out.data(), len, USPREP_ALLOW_UNASSIGNED, nullptr,
                       &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// PDFDocEncoding: the UTF-16 unit of each code, 0 for none.
constexpr std::array<char16_t, 256> pdfdoc_table() {
  std::array<char16_t, 256> t{};
  for (int i = 32; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<char16_t>(i);
  t[127] = 0;
  t[159] = 0;
  t[173] = 0;
  const char16_t diacritics[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i) t[static_cast<std::size_t>(24 + i)] = diacritics[i];
  const char16_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                             0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
  for (int i = 0; i < 31; ++i) t[static_cast<std::size_t>(128 + i)] = high[i];
  t[160] = 0x20AC;
  return t;
}

}  // namespace

std::expected<std::string, SaslPrepError> saslprep(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  // Printable ASCII is left as it is by every step (nothing mapped, NFKC
  // keeps it, nothing prohibited, all left-to-right); the profile's tables
  // are not loaded for it, which makes about 1 MiB of ICU resident.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return std::string(utf8);
  auto in = to_utf16(utf8_lossy(utf8));
  if (!in || !profile()) return fail(Kind::EmptyString);
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string out = prepare16(*in, status);
  if (status == U_STRINGPREP_CHECK_BIDI_ERROR) return fail(Kind::ProhibitedBidirectionalText);
  if (U_FAILURE(status)) {
    // Name the first character that fails on its own.
    const auto len = static_cast<int32_t>(in->size());
    for (int32_t i = 0; i < len;) {
      UChar32 c;
      const int32_t start = i;
      U16_NEXT(in->data(), i, len, c);
      UErrorCode one = U_ZERO_ERROR;
      prepare16(std::u16string_view(*in).substr(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(i - start)),
                one);
      if (one == U_STRINGPREP_PROHIBITED_ERROR)
        return fail(Kind::ProhibitedCharacter, static_cast<char32_t>(c));
    }
    return fail(Kind::ProhibitedCharacter);
  }
  if (out.empty()) return fail(Kind::EmptyString);
  // A combining mark with nothing before it to combine with (ICU does not check this).
  UChar32 first;
  std::size_t i = 0;
  U16_NEXT(out.data(), i, out.size(), first);
  if (U_GET_GC_MASK(first) & U_GC_M_MASK) return fail(Kind::StartsWithCombiningCharacter);
  auto result = to_utf8(out);
  if (!result) return fail(Kind::EmptyString);
  return std::move(*result);
}

std::optional<std::string> pdfdoc(std::string_view utf8) {
  static constexpr auto kTable = pdfdoc_table();
  if (!is_valid_utf8(utf8)) return std::nullopt;
  auto units = to_utf16(utf8);
  if (!units) return std::nullopt;
  std::string out;
  out.reserve(units->size());
  for (const char16_t u : *units) {
    std::size_t code = 0;
    while (code < 256 && (kTable[code] == 0 || kTable[code] != u)) ++code;
    if (code == 256) return std::nullopt;
    out += static_cast<char>(code);
  }
  return out;
}

std::expected<std::string, SaslPrepError> prepare(std::int64_t revision, std::string_view utf8) {
  if (revision >= 5) return saslprep(utf8);
  return pdfdoc(utf8).value_or(std::string(utf8));
}

std::vector<std::string> candidates(std::int64_t revision, std::string_view password) {
  std::vector<std::string> out;
  if (auto p = prepare(revision, password)) out.push_back(std::move(*p));
  if (out.empty() || out.front() != password) out.emplace_back(password);
  return out;
}

}  // namespace support::password
