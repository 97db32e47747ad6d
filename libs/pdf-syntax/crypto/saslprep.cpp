/*
 * Prepares a password with ICU: UTF-8 is converted to UTF-16, run through the RFC 4013 profile and
 * converted back. Each of the three steps is called twice, first without a buffer to learn the
 * length, then with one large enough for the result. A failure other than the overflow expected
 * from the first call returns none.
 */
#include "pdf-syntax/crypto/saslprep.hpp"

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <climits>
#include <memory>
#include <vector>

namespace pdf_syntax::crypto {
namespace {

// Lets unique_ptr close the ICU profile on every return path.
struct ProfileClose {
  void operator()(UStringPrepProfile* p) const { usprep_close(p); }
};

}  // namespace

std::optional<std::string> saslprep(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  // Passwords come from the caller, not the file; still keep ICU's int lengths safe.
  if (utf8.size() > (INT_MAX / 4)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;

  int32_t wide_len = 0;
  u_strFromUTF8(nullptr, 0, &wide_len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  // The sizing call normally leaves the overflow error in status. ICU functions do nothing when
  // entered with a failure code, so it must be cleared before the second call.
  status = U_ZERO_ERROR;
  // The extra unit leaves room for ICU's terminator: "abc" needs 3 units and gets 4. wide_len
  // still excludes the terminator.
  std::vector<UChar> wide(static_cast<std::size_t>(wide_len) + 1);
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;

  std::unique_ptr<UStringPrepProfile, ProfileClose> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return std::nullopt;

  // Mapping can grow the text (NFKC), so size the output by asking first.
  int32_t prepared_len = usprep_prepare(profile.get(), wide.data(), wide_len, nullptr, 0,
                                        USPREP_DEFAULT, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  std::vector<UChar> prepared(static_cast<std::size_t>(prepared_len) + 1);
  prepared_len =
      usprep_prepare(profile.get(), wide.data(), wide_len, prepared.data(),
                     static_cast<int32_t>(prepared.size()), USPREP_DEFAULT, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  int32_t out_len = 0;
  u_strToUTF8(nullptr, 0, &out_len, prepared.data(), prepared_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(out_len), '\0');
  u_strToUTF8(out.data(), out_len, &out_len, prepared.data(), prepared_len, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // U_STRING_NOT_TERMINATED_WARNING is expected: std::string holds the size.
  return out;
}

}  // namespace pdf_syntax::crypto
