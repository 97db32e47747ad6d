// SASLprep (RFC 4013) through ICU's stringprep profile.
#include <unicode/uchar.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <vector>

#include "mardo/encryption/algorithms.hpp"

namespace tarnwick_mardo::encryption {

namespace {

using P = StringPrepError::Kind;

// The character stays 0 for the kinds that do not name one; only ProhibitedCharacter passes it.
DecryptionError prep_error(P kind, char32_t c = 0) {
  return DecryptionError{DecryptionError::Kind::StringPrep, StringPrepError{kind, c}};
}

// Opened on the first call and kept for the life of the process; null when ICU cannot load the
// profile, which sanitize_password_r6 tests before it calls prepare.
const UStringPrepProfile* profile() {
  static const UStringPrepProfile* p = [] {
    UErrorCode status = U_ZERO_ERROR;
    return usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  }();
  return p;
}

// Prepares UTF-16 text; the ICU status tells the kind of failure.
std::vector<UChar> prepare(const std::vector<UChar>& in, UErrorCode& status) {
  std::vector<UChar> out(in.size() * 4 + 16);
  UParseError parse{};
  const int32_t n =
      usprep_prepare(profile(), in.data(), static_cast<int32_t>(in.size()), out.data(),
                     static_cast<int32_t>(out.size()), USPREP_ALLOW_UNASSIGNED, &parse, &status);
  // A failed run gives an empty vector, so the caller must read status before it takes emptiness
  // to mean that nothing was left.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace

DResult<std::string> sanitize_password_r6(std::string_view utf8) {
  // An empty password is valid and returns here. The later EmptyString error is for text whose
  // characters were all mapped away, such as a lone soft hyphen (U+00AD).
  if (utf8.empty()) return std::string();
  const std::string clean = lossy_utf8(utf8);
  // UTF-16 needs at most one unit per UTF-8 byte (a 4-byte sequence becomes 2 units); the extra
  // one leaves room for the terminator.
  std::vector<UChar> in(clean.size() + 1);
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &len, clean.data(),
                static_cast<int32_t>(clean.size()), &status);
  if (!profile() || U_FAILURE(status)) return std::unexpected(prep_error(P::EmptyString));
  in.resize(static_cast<std::size_t>(len));
  // ICU calls return at once when given a failed status, so it starts fresh here.
  status = U_ZERO_ERROR;
  const std::vector<UChar> out = prepare(in, status);
  if (status == U_STRINGPREP_CHECK_BIDI_ERROR)
    return std::unexpected(prep_error(P::ProhibitedBidirectionalText));
  if (U_FAILURE(status)) {
    // Name the first character that fails on its own.
    for (int32_t i = 0; i < len;) {
      UChar32 c;
      const int32_t start = i;
      // Moves i past one or two units, so [start, i) holds a whole character, surrogate pairs
      // included.
      U16_NEXT(in.data(), i, len, c);
      UErrorCode one = U_ZERO_ERROR;
      prepare(std::vector<UChar>(in.begin() + start, in.begin() + i), one);
      if (one == U_STRINGPREP_PROHIBITED_ERROR)
        return std::unexpected(prep_error(P::ProhibitedCharacter, static_cast<char32_t>(c)));
    }
    return std::unexpected(prep_error(P::ProhibitedCharacter, 0));
  }
  if (out.empty()) return std::unexpected(prep_error(P::EmptyString));
  // A combining mark with nothing before it to combine with (ICU does not check this).
  {
    UChar32 first;
    std::size_t i = 0;
    U16_NEXT(out.data(), i, out.size(), first);
    if (U_GET_GC_MASK(first) & U_GC_M_MASK)
      return std::unexpected(prep_error(P::StartsWithCombiningCharacter));
  }
  // One UTF-16 unit takes at most 3 bytes, and a surrogate pair 4 for its two units.
  std::string result(out.size() * 3 + 4, '\0');
  int32_t n = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &n, out.data(),
              static_cast<int32_t>(out.size()), &status);
  result.resize(static_cast<std::size_t>(n));
  return result;
}

}  // namespace tarnwick_mardo::encryption
