/*
 * Renders the editable model's errors as text in two forms: to_string gives the message for
 * people, debug_string the variant name with the fields it carries. Both overloads for Error
 * switch on its kind and hand nested errors (decryption, password preparation, parsing,
 * cross-reference) to helpers of the same form. Several names come from tables indexed by the
 * enum's numeric value, so those tables must keep the order of their enums. Equality of errors is
 * built on the debug form, so what debug_string prints also decides which errors are equal. The
 * UTF-8 repair here also serves password preparation.
 */
#include "mardo/error.hpp"

#include <fmt/core.h>

#include <array>
#include <cstring>

#include "support/utf8.hpp"

namespace tarnwick_mardo {

std::string IoError::os_text(int err) {
  // Takes an errno value, which the caller must save before another call changes it. On Linux, 2
  // gives "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

namespace {

using support::append_utf8;

// Indexed by the numeric value of ErrorKind, so a kind added in the middle of the enum needs its
// name at the same place here; otherwise the later names shift by one. An entry missing at the end
// would compile and leave an empty name, since the size is fixed at 43.
constexpr std::array<std::string_view, 43> kErrorNames = {"Unimplemented",
                                                          "ObjectType",
                                                          "DictType",
                                                          "AlreadyEncrypted",
                                                          "CharacterEncoding",
                                                          "Decompress",
                                                          "Parse",
                                                          "Decryption",
                                                          "DictKey",
                                                          "InvalidInlineImage",
                                                          "InvalidOutline",
                                                          "InvalidStream",
                                                          "InvalidObjectStream",
                                                          "InvalidOffset",
                                                          "IO",
                                                          "NoOutline",
                                                          "NotEncrypted",
                                                          "InvalidPassword",
                                                          "MissingXrefEntry",
                                                          "ObjectNotFound",
                                                          "ReferenceCycle",
                                                          "PageNumberNotFound",
                                                          "NumericCast",
                                                          "ReferenceLimit",
                                                          "TextStringDecode",
                                                          "Xref",
                                                          "IndirectObject",
                                                          "ObjectIdMismatch",
                                                          "Image",
                                                          "Syntax",
                                                          "ToUnicodeCMap",
                                                          "TryFromInt",
                                                          "UnsupportedSecurityHandler",
                                                          "DocumentTooLarge",
                                                          "ObjStmDecompress",
                                                          "StreamTooLarge",
                                                          "PageMismatch",
                                                          "PageTreeUnreadable",
                                                          "TooManyObjects",
                                                          "ObjectUnreadable",
                                                          "OverlappingData",
                                                          "ObjectUnlistable",
                                                          "WalkBound"};

// One row per decryption error: name goes into the debug form, text into the message.
struct DecryptionText {
  std::string_view name;
  std::string_view text;
};

// Indexed by DecryptionError::Kind, in the enum's order. StringPrep has no text because to_string
// answers from the nested StringPrepError before it looks here; its name is still used by
// debug_string.
constexpr std::array<DecryptionText, 21> kDecryption = {{
    {"MissingEncryptDictionary", "the /Encrypt dictionary is missing"},
    {"MissingVersion", "missing encryption version"},
    {"MissingRevision", "missing encryption revision"},
    {"MissingOwnerPassword", "missing the owner password (/O)"},
    {"MissingUserPassword", "missing the user password (/U)"},
    {"MissingPermissions", "missing the permissions field (/P)"},
    {"MissingFileID", "missing the file /ID elements"},
    {"InvalidHashLength", "invalid hash length"},
    {"InvalidKeyLength", "invalid key length"},
    {"InvalidCipherTextLength", "invalid ciphertext length"},
    {"InvalidPermissionLength", "invalid permission length"},
    {"InvalidVersion", "invalid version"},
    {"InvalidRevision", "invalid revision"},
    {"InvalidType", "unexpected type; document does not follow the PDF format"},
    {"NotDecryptable", "the object is not capable of being decrypted"},
    {"IncorrectPassword", "the supplied password is incorrect"},
    {"UnsupportedEncryption",
     "the document uses an encryption scheme that is not implemented in mardo"},
    {"UnsupportedVersion", "the encryption version is not implemented in mardo"},
    {"UnsupportedRevision", "the encryption revision is not implemented in mardo"},
    {"StringPrep", ""},
    {"Padding", "invalid padding encountered when decrypting, key might be incorrect"},
}};

// Escapes only the quote and the backslash, so a"b becomes "a\"b". Other bytes, line breaks and
// control characters included, pass through as they are.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string_view io_kind_name(IoError::Kind k) {
  switch (k) {
    case IoError::Kind::InvalidData:
      return "InvalidData";
    case IoError::Kind::UnexpectedEof:
      return "UnexpectedEof";
    case IoError::Kind::Other:
      return "Other";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets compilers warn
  // when a new enumerator is not handled.
  return "Other";
}

}  // namespace

// Copies well-formed UTF-8 unchanged and puts U+FFFD in place of each malformed piece, so the
// result is valid UTF-8 whatever the input. sanitize_password_r6 relies on this before it converts
// to UTF-16. The output may be longer than the input, since one bad byte becomes three; the
// reserved size is only a first guess.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  // char may be signed, and then bytes from 0x80 up would compare as negative numbers in the range
  // tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // need counts the bytes that must follow the lead byte; lo and hi bound the first of them,
    // which some lead bytes narrow below the usual 80..BF.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII; they fall to the
    // last branch.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // E0 followed by 80..9F would be an overlong form of a character below U+0800.
      if (b == 0xE0) lo = 0xA0;
      // ED followed by A0..BF would encode the surrogates U+D800..U+DFFF, which UTF-8 does not
      // allow.
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // F0 followed by 80..8F would be an overlong form of a character below U+10000.
      if (b == 0xF0) lo = 0x90;
      // F4 followed by 90 or more would go past U+10FFFF, the last code point.
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes (80..BF), C0, C1 and F5..FF cannot begin a sequence; each is
      // replaced on its own.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // k counts the bytes accepted so far, the lead included. The loop stops at the first byte out
    // of range or at the end of the input, so a sequence cut off by the end is also incomplete.
    std::size_t k = 1;
    for (; k <= need && i + k < s.size(); ++k) {
      const unsigned char c = byte(i + k);
      // Only the byte right after the lead has the narrowed bounds; later ones take the full
      // 80..BF.
      const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    // All needed bytes were accepted. For E2 82 41, need is 2, 82 passes and 41 does not, so k
    // stays at 2 instead of 3: one U+FFFD stands for E2 82, and 41 is read next as "A".
    if (k == need + 1) {
      out.append(s.substr(i, k));
    } else {
      out += "\xEF\xBF\xBD";  // the maximal valid prefix counts as one bad sequence
    }
    // The byte that broke the sequence is not skipped, since it may begin a valid one. k is at
    // least 1, so the outer loop always moves on.
    i += k;
  }
  return out;
}

// The index is not checked: kind must be a real enumerator. The view points into a constant table
// and stays valid.
std::string_view to_string(ErrorKind kind) { return kErrorNames[static_cast<std::size_t>(kind)]; }

std::string_view to_string(ParseErrorKind kind) {
  switch (kind) {
    case ParseErrorKind::EndOfInput:
      return "unexpected end of input";
    case ParseErrorKind::InvalidContentStream:
      return "invalid content stream";
    case ParseErrorKind::InvalidFileHeader:
      return "invalid file header";
    case ParseErrorKind::InvalidTrailer:
      return "invalid file trailer";
    case ParseErrorKind::InvalidXref:
      return "invalid cross reference table";
  }
  return "";
}

// The enumerator's name for the debug form, where to_string gives the sentence. The array follows
// the order of ParseErrorKind and, unlike the switch above, has no answer for a value outside it.
static std::string_view parse_name(ParseErrorKind kind) {
  static constexpr std::array<std::string_view, 5> names = {
      "EndOfInput", "InvalidContentStream", "InvalidFileHeader", "InvalidTrailer", "InvalidXref"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view to_string(XrefStartErrorKind kind) {
  switch (kind) {
    case XrefStartErrorKind::Start:
      return "invalid start value";
    case XrefStartErrorKind::PrevStart:
      return "invalid start value in Prev field";
    case XrefStartErrorKind::StreamStart:
      return "invalid start value of XRefStm";
  }
  return "";
}

// Same scheme as parse_name: the order of the three names must stay that of XrefStartErrorKind.
static std::string_view xref_name(XrefStartErrorKind kind) {
  static constexpr std::array<std::string_view, 3> names = {"Start", "PrevStart", "StreamStart"};
  return names[static_cast<std::size_t>(kind)];
}

// Becomes the tail of the Decompress message, as in "couldn't decompress stream decoding ASCII85
// failed: ...". Whatever is not Ascii85 is called ASCIIHex, so a further kind would need its own
// branch here and in debug_string.
std::string to_string(const DecompressErrorKind& k) {
  return fmt::format("decoding {} failed: {}",
                     k.kind == DecompressErrorKind::Kind::Ascii85 ? "ASCII85" : "ASCIIHex",
                     k.detail);
}

// Only ProhibitedCharacter reads the character field, written as UTF-8. It is 0 when
// sanitize_password_r6 found no single character to blame.
std::string to_string(const StringPrepError& e) {
  switch (e.kind) {
    case StringPrepError::Kind::ProhibitedCharacter: {
      std::string c;
      append_utf8(c, e.character);
      return fmt::format("prohibited character `{}`", c);
    }
    case StringPrepError::Kind::ProhibitedBidirectionalText:
      return "prohibited bidirectional text";
    case StringPrepError::Kind::StartsWithCombiningCharacter:
      return "starts with combining character";
    case StringPrepError::Kind::EmptyString:
      return "empty string";
  }
  return "";
}

// Gives the inner part of the debug form, which debug_string(DecryptionError) wraps: a prohibited
// x ends up as StringPrep(ProhibitedCharacter('x')).
static std::string debug_string(const StringPrepError& e) {
  switch (e.kind) {
    case StringPrepError::Kind::ProhibitedCharacter: {
      std::string c;
      append_utf8(c, e.character);
      return fmt::format("ProhibitedCharacter('{}')", c);
    }
    case StringPrepError::Kind::ProhibitedBidirectionalText:
      return "ProhibitedBidirectionalText";
    case StringPrepError::Kind::StartsWithCombiningCharacter:
      return "StartsWithCombiningCharacter";
    case StringPrepError::Kind::EmptyString:
      return "EmptyString";
  }
  return "";
}

std::string to_string(const DecryptionError& e) {
  // Must come before the table lookup, whose text for StringPrep is empty.
  if (e.kind == DecryptionError::Kind::StringPrep) return to_string(e.prep);
  return std::string(kDecryption[static_cast<std::size_t>(e.kind)].text);
}

std::string debug_string(const DecryptionError& e) {
  const std::string_view name = kDecryption[static_cast<std::size_t>(e.kind)].name;
  if (e.kind == DecryptionError::Kind::StringPrep) {
    return fmt::format("{}({})", name, debug_string(e.prep));
  }
  return std::string(name);
}

// The fields of Error are shared between kinds: text, value and limit mean something else in each,
// so a case here and its counterpart in debug_string must read the same field in the same sense as
// the code that fills it.
std::string to_string(const Error& e) {
  switch (e.kind) {
    case ErrorKind::Unimplemented:
      return fmt::format("missing feature of mardo: {}", e.expected);
    case ErrorKind::ObjectType:
      return fmt::format("object has wrong type; expected type {} but found type {}", e.expected,
                         e.found);
    // The type found is held in text here, while ObjectType above keeps it in found.
    case ErrorKind::DictType:
      return fmt::format("dictionary has wrong type: expected {}, found {}", e.expected, e.text);
    case ErrorKind::AlreadyEncrypted:
      return "PDF document is already encrypted";
    case ErrorKind::CharacterEncoding:
      return "invalid character encoding";
    case ErrorKind::Decompress:
      return "couldn't decompress stream " + to_string(e.decompress);
    case ErrorKind::Parse:
      return fmt::format("couldn't parse input: {}", to_string(e.parse));
    case ErrorKind::Decryption:
      return "decryption error: " + to_string(e.decryption);
    case ErrorKind::DictKey:
      return fmt::format("missing required dictionary key \"{}\"", e.text);
    case ErrorKind::InvalidInlineImage:
      return "invalid inline image: " + e.text;
    case ErrorKind::InvalidOutline:
      return "invalid document outline: " + e.text;
    case ErrorKind::InvalidStream:
      return "invalid stream: " + e.text;
    case ErrorKind::InvalidObjectStream:
      return "invalid object stream: " + e.text;
    case ErrorKind::InvalidOffset:
      return "invalid byte offset";
    case ErrorKind::IO:
      return "IO error: " + e.io.message;
    case ErrorKind::NoOutline:
      return "PDF document does not have an outline";
    case ErrorKind::NotEncrypted:
      return "PDF document is not encrypted";
    case ErrorKind::InvalidPassword:
      return "invalid password for encrypted PDF";
    case ErrorKind::MissingXrefEntry:
      return "missing xref entry";
    case ErrorKind::ObjectNotFound:
      return fmt::format("object ID {} {} not found", e.id.number, e.id.generation);
    case ErrorKind::ReferenceCycle:
      return fmt::format("reference cycle with object ID {} {}", e.id.number, e.id.generation);
    case ErrorKind::PageNumberNotFound:
      return "page number not found";
    case ErrorKind::NumericCast:
      return "numberic type cast failed: " + e.text;
    case ErrorKind::ReferenceLimit:
      return "dereferencing object reached limit, may indicate a reference cycle";
    case ErrorKind::TextStringDecode:
      return "decoding text string failed";
    case ErrorKind::Xref:
      return fmt::format("failed parsing cross reference table: {}", to_string(e.xref));
    case ErrorKind::IndirectObject:
      return fmt::format("invalid indirect object at byte offset {}", e.value);
    case ErrorKind::ObjectIdMismatch:
      return "found object ID does not match expected object ID";
    case ErrorKind::Image:
      return "image error: " + e.text;
    case ErrorKind::Syntax:
      return "syntax error in content stream: " + e.text;
    // failure has a meaning only when the kind is not InvalidCodeRange, so the kind is tested
    // first.
    case ErrorKind::ToUnicodeCMap:
      if (e.cmap.kind == CMapErrorKind::Kind::InvalidCodeRange) {
        return "failed parsing ToUnicode CMap: invalid code range";
      }
      return fmt::format("failed parsing ToUnicode CMap: could not parse ToUnicode CMap: {}",
                         e.cmap.failure == CMapParseFailure::Incomplete ? "Incomplete" : "Error");
    case ErrorKind::TryFromInt:
      return "converting integer: out of range integral type conversion attempted";
    case ErrorKind::UnsupportedSecurityHandler:
      return "unsupported security handler";
    case ErrorKind::DocumentTooLarge:
      return fmt::format("document too large: {} bytes exceeds limit of {} bytes", e.value,
                         e.limit);
    case ErrorKind::ObjStmDecompress:
      return fmt::format("failed to decompress ObjStm object {}", e.value);
    case ErrorKind::StreamTooLarge:
      return fmt::format("decompressed stream too large: exceeds {} bytes", e.limit);
    // Here value is the number of pages shown and limit the number found, not a bound.
    case ErrorKind::PageMismatch:
      return fmt::format(
          "the document shows {} pages but its objects give the editable model only {} of them",
          e.value, e.limit);
    case ErrorKind::PageTreeUnreadable:
      return "page tree cannot be read";
    case ErrorKind::TooManyObjects:
      return fmt::format("{} objects are more than a file can number (at most {})", e.value,
                         e.limit);
    case ErrorKind::ObjectUnreadable:
      return fmt::format("object {} cannot be read", e.id.number);
    case ErrorKind::OverlappingData:
      return fmt::format(
          "{} would copy more than {} bytes: the file gives the same bytes to many objects", e.text,
          e.limit);
    // Reads number and generation instead of id, because the values to report may lie outside what
    // the model holds. The first cause that applies is named: 0 0 is refused for its number, 5
    // 70000 for a generation past 65535, and any other pair for a generation no table lists.
    case ErrorKind::ObjectUnlistable:
      if (e.number <= 0)
        return fmt::format(
            "object {} {} cannot be written: no cross-reference table lists object number {}",
            e.number, e.generation, e.number);
      if (e.generation > 0xFFFF)
        return fmt::format(
            "object {} {} cannot be written: generation {} is past the 65535 the editable model "
            "holds",
            e.number, e.generation, e.generation);
      return fmt::format(
          "object {} {} cannot be written: no cross-reference table lists generation {}", e.number,
          e.generation, e.generation);
    // Two bounds share this kind, and text tells which was hit: "seconds" means limit is a time,
    // anything else that it counts objects.
    case ErrorKind::WalkBound:
      if (e.text == "seconds")
        return fmt::format(
            "reading what the catalog, the document information and the pages reach took longer "
            "than {} s",
            e.limit);
      return fmt::format(
          "the catalog, the document information and the pages reach more than {} objects",
          e.limit);
  }
  return "";
}

// Compares what debug_string prints, so a field it leaves out does not count: two errors of a kind
// printed by name alone are equal whatever their fields hold. Changing the debug form changes
// equality too. The kinds are compared first, which spares formatting both sides when they differ.
bool operator==(const Error& a, const Error& b) {
  return a.kind == b.kind && debug_string(a) == debug_string(b);
}

// Writes the variant name, then its data in parentheses or in braces with field names; doubled
// braces in the format strings print as single ones. Strings go through quoted, so their ends stay
// visible. ObjectNotFound for object 12 0 gives ObjectNotFound((12, 0)).
std::string debug_string(const Error& e) {
  const std::string_view name = to_string(e.kind);
  switch (e.kind) {
    case ErrorKind::Unimplemented:
      return fmt::format("{}({})", name, quoted(e.expected));
    case ErrorKind::ObjectType:
      return fmt::format("{} {{ expected: {}, found: {} }}", name, quoted(e.expected),
                         quoted(e.found));
    case ErrorKind::DictType:
      return fmt::format("{} {{ expected: {}, found: {} }}", name, quoted(e.expected),
                         quoted(e.text));
    case ErrorKind::Decompress:
      return fmt::format(
          "{}({}({}))", name,
          e.decompress.kind == DecompressErrorKind::Kind::Ascii85 ? "Ascii85" : "AsciiHex",
          quoted(e.decompress.detail));
    case ErrorKind::Parse:
      return fmt::format("{}({})", name, parse_name(e.parse));
    case ErrorKind::Decryption:
      return fmt::format("{}({})", name, debug_string(e.decryption));
    // These kinds carry nothing but text, so they share one form: DictKey for Filter gives
    // DictKey("Filter").
    case ErrorKind::DictKey:
    case ErrorKind::InvalidInlineImage:
    case ErrorKind::InvalidOutline:
    case ErrorKind::InvalidStream:
    case ErrorKind::InvalidObjectStream:
    case ErrorKind::NumericCast:
    case ErrorKind::Syntax:
    case ErrorKind::Image:
      return fmt::format("{}({})", name, quoted(e.text));
    // The messages of these two leave the value out; it shows only here, and so separates two such
    // errors in operator==.
    case ErrorKind::InvalidOffset:
    case ErrorKind::PageNumberNotFound:
      return fmt::format("{}({})", name, e.value);
    case ErrorKind::IO:
      return fmt::format("{}(Error {{ kind: {}, message: {} }})", name, io_kind_name(e.io.kind),
                         quoted(e.io.message));
    // ObjectUnreadable prints the generation here, though its message gives only the number.
    case ErrorKind::ObjectNotFound:
    case ErrorKind::ReferenceCycle:
    case ErrorKind::ObjectUnreadable:
      return fmt::format("{}(({}, {}))", name, e.id.number, e.id.generation);
    case ErrorKind::Xref:
      return fmt::format("{}({})", name, xref_name(e.xref));
    case ErrorKind::IndirectObject:
      return fmt::format("{} {{ offset: {} }}", name, e.value);
    case ErrorKind::ToUnicodeCMap:
      if (e.cmap.kind == CMapErrorKind::Kind::InvalidCodeRange) {
        return fmt::format("{}(InvalidCodeRange)", name);
      }
      return fmt::format("{}(Parse({}))", name,
                         e.cmap.failure == CMapParseFailure::Incomplete ? "Incomplete" : "Error");
    case ErrorKind::TryFromInt:
      return fmt::format("{}(TryFromIntError(()))", name);
    // Lists the handler's name as decimal byte values, since it comes from the file and need not
    // be readable text: "Ab" gives UnsupportedSecurityHandler([65, 98]), an empty name [].
    case ErrorKind::UnsupportedSecurityHandler: {
      std::string list = "[";
      for (std::size_t i = 0; i < e.text.size(); ++i) {
        if (i) list += ", ";
        // Through unsigned char the byte is formatted as a number from 0 to 255; a plain char
        // would print as a character.
        list += fmt::format("{}", static_cast<unsigned char>(e.text[i]));
      }
      // The closing bracket of the list is in this format string; the opening one was put into
      // list at the start.
      return fmt::format("{}({}])", name, list);
    }
    case ErrorKind::DocumentTooLarge:
      return fmt::format("{} {{ size: {}, limit: {} }}", name, e.value, e.limit);
    case ErrorKind::ObjStmDecompress:
      return fmt::format("{} {{ container_id: {} }}", name, e.value);
    case ErrorKind::StreamTooLarge:
      return fmt::format("{} {{ limit: {} }}", name, e.limit);
    // Names the two counts for what they are, shown and found, although they sit in value and
    // limit.
    case ErrorKind::PageMismatch:
      return fmt::format("{} {{ shown: {}, found: {} }}", name, e.value, e.limit);
    case ErrorKind::TooManyObjects:
      return fmt::format("{} {{ count: {}, limit: {} }}", name, e.value, e.limit);
    case ErrorKind::OverlappingData:
      return fmt::format("{} {{ what: {}, limit: {} }}", name, quoted(e.text), e.limit);
    case ErrorKind::ObjectUnlistable:
      return fmt::format("{}(({}, {}))", name, e.number, e.generation);
    // text itself serves as the field name, so a time bound of 30 prints as WalkBound { seconds:
    // 30 }.
    case ErrorKind::WalkBound:
      return fmt::format("{} {{ {}: {} }}", name, e.text, e.limit);
    // Kinds without data print their name alone. A new kind that carries data also lands here,
    // with no compiler warning, until it gets a case; until then operator== would not see that
    // data.
    default:
      return std::string(name);
  }
}

}  // namespace tarnwick_mardo
