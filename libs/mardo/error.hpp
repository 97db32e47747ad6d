// Errors of the editable document model: one value type with a display text
// (what users see) and a debug form (what the load log records).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/password.hpp"

namespace tarnwick_mardo {

struct ObjectId {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

enum class ParseErrorKind : std::uint8_t {
  EndOfInput,
  InvalidContentStream,
  InvalidFileHeader,
  InvalidTrailer,
  InvalidXref
};

enum class XrefStartErrorKind : std::uint8_t { Start, PrevStart, StreamStart };

struct DecompressErrorKind {
  enum class Kind : std::uint8_t { Ascii85, AsciiHex };
  Kind kind = Kind::Ascii85;
  std::string_view detail;
};

enum class CMapParseFailure : std::uint8_t { Incomplete, Error };

struct CMapErrorKind {
  enum class Kind : std::uint8_t { Parse, InvalidCodeRange };
  Kind kind = Kind::Parse;
  CMapParseFailure failure = CMapParseFailure::Incomplete;
};

// Failure of SASLprep preparation of a password.
// The failure of SASLprep, shared with the read-only model.
using StringPrepError = support::password::SaslPrepError;

struct DecryptionError {
  enum class Kind : std::uint8_t {
    MissingEncryptDictionary,
    MissingVersion,
    MissingRevision,
    MissingOwnerPassword,
    MissingUserPassword,
    MissingPermissions,
    MissingFileID,
    InvalidHashLength,
    InvalidKeyLength,
    InvalidCipherTextLength,
    InvalidPermissionLength,
    InvalidVersion,
    InvalidRevision,
    InvalidType,
    NotDecryptable,
    IncorrectPassword,
    UnsupportedEncryption,
    UnsupportedVersion,
    UnsupportedRevision,
    StringPrep,
    Padding
  };
  Kind kind = Kind::InvalidType;
  StringPrepError prep{};  // used by StringPrep only

  friend bool operator==(const DecryptionError& a, const DecryptionError& b) {
    return a.kind == b.kind &&
           (a.kind != Kind::StringPrep ||
            (a.prep.kind == b.prep.kind && a.prep.character == b.prep.character));
  }
};

// A failure of the platform's I/O or of a byte sink, with its own description.
struct IoError {
  enum class Kind : std::uint8_t { InvalidData, UnexpectedEof, Other };
  Kind kind = Kind::Other;
  std::string message;

  // The operating system's text for `err`, with its number:
  // "Is a directory (os error 21)".
  static std::string os_text(int err);
  static IoError os(int err) { return {Kind::Other, os_text(err)}; }
};

enum class ErrorKind : std::uint8_t {
  Unimplemented,
  ObjectType,
  DictType,
  AlreadyEncrypted,
  CharacterEncoding,
  Decompress,
  Parse,
  Decryption,
  DictKey,
  InvalidInlineImage,
  InvalidOutline,
  InvalidStream,
  InvalidObjectStream,
  InvalidOffset,
  IO,
  NoOutline,
  NotEncrypted,
  InvalidPassword,
  MissingXrefEntry,
  ObjectNotFound,
  ReferenceCycle,
  PageNumberNotFound,
  NumericCast,
  ReferenceLimit,
  TextStringDecode,
  Xref,
  IndirectObject,
  ObjectIdMismatch,
  Image,
  Syntax,
  ToUnicodeCMap,
  TryFromInt,
  UnsupportedSecurityHandler,
  DocumentTooLarge,
  ObjStmDecompress,
  StreamTooLarge,
  // The editable document cannot take the pages the read-only model finds.
  PageMismatch,
  // The catalog's /Pages leads to no tree the editable document can read.
  PageTreeUnreadable,
  // More objects than a file can number.
  TooManyObjects,
  // An object the read-only model reads that the editable load cannot.
  ObjectUnreadable,
  // The load would copy the same bytes of the file for many objects.
  OverlappingData,
  // The read-only model reads an object under a number no cross-reference
  // table can list, or a generation past the 65535 this model holds.
  ObjectUnlistable,
  // Holding a load to the read-only model's reading passed a bound.
  WalkBound,
};

// One error value. Only the fields of its kind are meaningful.
struct Error {
  ErrorKind kind = ErrorKind::Unimplemented;
  std::string_view expected;    // ObjectType, DictType; Unimplemented's feature
  std::string_view found;       // ObjectType
  std::string text;             // DictType found, DictKey, Invalid*, NumericCast, Syntax,
                                // Image, UnsupportedSecurityHandler (bytes), OverlappingData,
                                // WalkBound (what is counted)
  std::uint64_t value = 0;      // offsets, sizes, page numbers, container id
  std::uint64_t limit = 0;      // DocumentTooLarge, StreamTooLarge, PageMismatch, TooManyObjects,
                                // OverlappingData, WalkBound
  std::int64_t number = 0;      // ObjectUnlistable, as the read-only model reads them
  std::int64_t generation = 0;  // ObjectUnlistable
  ObjectId id{};                // ObjectNotFound, ReferenceCycle, ObjectUnreadable
  ParseErrorKind parse = ParseErrorKind::EndOfInput;
  XrefStartErrorKind xref = XrefStartErrorKind::Start;
  DecompressErrorKind decompress{};
  CMapErrorKind cmap{};
  DecryptionError decryption{};
  IoError io{};

  // Same variant with the same payload (compared through the debug form).
  friend bool operator==(const Error& a, const Error& b);

  static Error simple(ErrorKind k) {
    Error e;
    e.kind = k;
    return e;
  }
  static Error unimplemented(std::string_view feature) {
    Error e = simple(ErrorKind::Unimplemented);
    e.expected = feature;
    return e;
  }
  static Error object_type(std::string_view expected, std::string_view found) {
    Error e = simple(ErrorKind::ObjectType);
    e.expected = expected;
    e.found = found;
    return e;
  }
  static Error dict_key(std::string key) { return with_text(ErrorKind::DictKey, std::move(key)); }
  static Error with_text(ErrorKind k, std::string text) {
    Error e = simple(k);
    e.text = std::move(text);
    return e;
  }
  static Error with_value(ErrorKind k, std::uint64_t v) {
    Error e = simple(k);
    e.value = v;
    return e;
  }
  static Error parse_error(ParseErrorKind p) {
    Error e = simple(ErrorKind::Parse);
    e.parse = p;
    return e;
  }
  static Error xref_error(XrefStartErrorKind x) {
    Error e = simple(ErrorKind::Xref);
    e.xref = x;
    return e;
  }
  static Error decompress_error(DecompressErrorKind::Kind k, std::string_view detail) {
    Error e = simple(ErrorKind::Decompress);
    e.decompress = {k, detail};
    return e;
  }
  static Error decryption_error(DecryptionError d) {
    Error e = simple(ErrorKind::Decryption);
    e.decryption = d;
    return e;
  }
  static Error decryption_error(DecryptionError::Kind k) {
    return decryption_error(DecryptionError{k, {}});
  }
  static Error io_error(IoError::Kind k, std::string message) {
    Error e = simple(ErrorKind::IO);
    e.io = {k, std::move(message)};
    return e;
  }
  static Error os_error(int err) { return io_error(IoError::Kind::Other, IoError::os_text(err)); }
  static Error with_id(ErrorKind k, ObjectId id) {
    Error e = simple(k);
    e.id = id;
    return e;
  }
  static Error too_large(std::uint64_t size, std::uint64_t limit) {
    Error e = with_value(ErrorKind::DocumentTooLarge, size);
    e.limit = limit;
    return e;
  }
  // `shown` pages read, `found` of them in this document's tree.
  static Error page_mismatch(std::uint64_t shown, std::uint64_t found) {
    Error e = with_value(ErrorKind::PageMismatch, shown);
    e.limit = found;
    return e;
  }
  static Error too_many_objects(std::uint64_t count, std::uint64_t limit) {
    Error e = with_value(ErrorKind::TooManyObjects, count);
    e.limit = limit;
    return e;
  }
  // `what` (stream data, object stream members) would copy more than `limit` bytes.
  static Error overlapping(std::string what, std::uint64_t limit) {
    Error e = with_text(ErrorKind::OverlappingData, std::move(what));
    e.limit = limit;
    return e;
  }
  static Error unlistable(std::int64_t number, std::int64_t generation) {
    Error e = simple(ErrorKind::ObjectUnlistable);
    e.number = number;
    e.generation = generation;
    return e;
  }
  // More than `limit` objects reached, or more than `limit` seconds taken.
  static Error walk_objects(std::uint64_t limit) {
    Error e = with_text(ErrorKind::WalkBound, "objects");
    e.limit = limit;
    return e;
  }
  static Error walk_seconds(std::uint64_t limit) {
    Error e = with_text(ErrorKind::WalkBound, "seconds");
    e.limit = limit;
    return e;
  }
  static Error stream_too_large(std::uint64_t limit) {
    Error e = simple(ErrorKind::StreamTooLarge);
    e.limit = limit;
    return e;
  }
};

template <typename T>
using Result = std::expected<T, Error>;

std::string_view to_string(ErrorKind kind);  // the variant name
std::string_view to_string(ParseErrorKind kind);
std::string_view to_string(XrefStartErrorKind kind);
std::string to_string(const DecompressErrorKind& kind);
std::string to_string(const StringPrepError& e);
std::string to_string(const DecryptionError& e);
std::string to_string(const Error& e);  // display text
std::string debug_string(const Error& e);
std::string debug_string(const DecryptionError& e);

// Replaces bytes that are not UTF-8 by U+FFFD, one per maximal bad sequence.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tarnwick_mardo

// Propagates a failed Result out of the enclosing function.
#define MARDO_TRY(var, expr)                                                    \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error())); \
  auto&& var = *var##_result_
