// Preparation of the passwords of the PDF standard security handler: one
// policy, used by both document models for reading and for writing alike.
//
// Revisions 5 and 6 hash the SASLprep form of the password (RFC 4013: mapping,
// NFKC, prohibited characters, the bidirectional check). Code points that
// Unicode 3.2, the version stringprep fixes, leaves unassigned are allowed and
// kept as they are (stringprep's rule for queries): refusing them would make
// every character added since (emoji among them) unusable in a password.
// Revisions 2 to 4 hash the PDFDocEncoding bytes of the password, or its UTF-8
// bytes when some character has no PDFDocEncoding code; characters are never
// dropped, which could leave the empty password.
// A reader tries the prepared form first and then the bytes as given, for
// files whose writer prepared nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support::password {

struct SaslPrepError {
  enum class Kind : std::uint8_t {
    ProhibitedCharacter,
    ProhibitedBidirectionalText,
    StartsWithCombiningCharacter,
    EmptyString
  };
  Kind kind = Kind::EmptyString;
  char32_t character = 0;  // the offending character of ProhibitedCharacter
  friend bool operator==(const SaslPrepError&, const SaslPrepError&) = default;
};

// The SASLprep form of a UTF-8 text, as UTF-8. Bytes that are not UTF-8 read as
// U+FFFD (which the profile prohibits). The empty text prepares to itself; a
// text that prepares to nothing fails with EmptyString, one that starts with a
// combining mark after mapping with StartsWithCombiningCharacter.
std::expected<std::string, SaslPrepError> saslprep(std::string_view utf8);

// The PDFDocEncoding bytes of a UTF-8 text; none when it is not UTF-8 or some
// character has no code there (controls included).
std::optional<std::string> pdfdoc(std::string_view utf8);

// The bytes a password given as text stands for in a file of `revision`:
// revisions 5 and above its SASLprep form (whose failure is returned), below 5
// its PDFDocEncoding bytes or, failing those, its bytes as given. Not cut to
// any length: revisions 5 and 6 use the first 127 bytes, 2 to 4 the first 32.
std::expected<std::string, SaslPrepError> prepare(std::int64_t revision, std::string_view utf8);

// The byte strings a reader tries for a password, in order: the prepared form
// (when preparation accepts the text), then the bytes as given when they differ.
std::vector<std::string> candidates(std::int64_t revision, std::string_view password);

}  // namespace support::password
