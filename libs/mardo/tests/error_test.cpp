/*
 * Pins down the two texts an error value can be turned into: to_string gives a sentence for a
 * reader, and debug_string gives a structured form with the variant's name and its fields. The
 * first test runs a table of whole Error values through both functions. The second works one level
 * lower, on DecryptionError and the StringPrepError nested inside it. Comparisons are on exact
 * strings, so a change of wording, spelling, quoting or field order in either function has to be
 * matched here.
 */
#include "mardo/error.hpp"

#include <gtest/gtest.h>

namespace tarnwick_mardo {
namespace {

// One case of the first table. The two expected texts are independent: neither can be derived from
// the other, because the sentence often leaves out data that the structured form keeps.
struct Row {
  Error error;
  std::string display;
  // Besides being compared, this text labels failures, since it names the variant and its values
  // and so tells the rows apart.
  std::string debug;
};

// Completes an error whose factory takes only a kind. The error is taken by value and handed back,
// so the call can stand inside the table's initialiser and changes nobody else's object.
Error with_limit(Error e, std::uint64_t limit) {
  e.limit = limit;
  return e;
}

TEST(Error, DisplayAndDebugTexts) {
  // The type that was found travels in the general `text` field, while the wanted one has its own
  // `expected` field. Swapping them would give "expected Font, found Page".
  Error dict_type = Error::simple(ErrorKind::DictType);
  dict_type.expected = "Page";
  dict_type.text = "Font";
  // Nothing is set beyond the kind, so this row also fixes the default state of the nested CMap
  // error: it has to print as Parse(Incomplete).
  Error cmap = Error::simple(ErrorKind::ToUnicodeCMap);
  // Copied before the nested kind is changed, so both CMap variants get a row of their own.
  Error cmap_range = cmap;
  cmap_range.cmap.kind = CMapErrorKind::Kind::InvalidCodeRange;
  // The text is treated as bytes in the structured form: "AB" has to come out as [65, 66], not as
  // a quoted string. The sentence leaves it out altogether.
  Error handler = Error::with_text(ErrorKind::UnsupportedSecurityHandler, "AB");
  // Several rows exist to show which values the sentence drops. An invalid offset of 77 and a
  // missing page 4 appear only in the structured form, and an unreadable object 6 0 is shown to
  // the reader as 6 alone. Other rows show one variant choosing between sentences: unlistable(0,
  // 0) blames the cross-reference table, while unlistable(10, 70000) blames the generation,
  // because 70000 is above 65535. WalkBound likewise prints either `objects` or `seconds`,
  // depending on which factory built it.
  const std::vector<Row> rows = {
      {Error::unimplemented("decompression algorithms"),
       "missing feature of mardo: decompression algorithms",
       "Unimplemented(\"decompression algorithms\")"},
      {Error::object_type("Dictionary", "Integer"),
       "object has wrong type; expected type Dictionary but found type Integer",
       "ObjectType { expected: \"Dictionary\", found: \"Integer\" }"},
      {dict_type, "dictionary has wrong type: expected Page, found Font",
       "DictType { expected: \"Page\", found: \"Font\" }"},
      {Error::simple(ErrorKind::AlreadyEncrypted), "PDF document is already encrypted",
       "AlreadyEncrypted"},
      {Error::simple(ErrorKind::CharacterEncoding), "invalid character encoding",
       "CharacterEncoding"},
      {Error::decompress_error(DecompressErrorKind::Kind::AsciiHex, "invalid hex digit"),
       "couldn't decompress stream decoding ASCIIHex failed: invalid hex digit",
       "Decompress(AsciiHex(\"invalid hex digit\"))"},
      {Error::decompress_error(DecompressErrorKind::Kind::Ascii85, "multiplication overflow"),
       "couldn't decompress stream decoding ASCII85 failed: multiplication overflow",
       "Decompress(Ascii85(\"multiplication overflow\"))"},
      {Error::parse_error(ParseErrorKind::InvalidXref),
       "couldn't parse input: invalid cross reference table", "Parse(InvalidXref)"},
      {Error::parse_error(ParseErrorKind::EndOfInput),
       "couldn't parse input: unexpected end of input", "Parse(EndOfInput)"},
      {Error::parse_error(ParseErrorKind::InvalidContentStream),
       "couldn't parse input: invalid content stream", "Parse(InvalidContentStream)"},
      {Error::parse_error(ParseErrorKind::InvalidFileHeader),
       "couldn't parse input: invalid file header", "Parse(InvalidFileHeader)"},
      {Error::parse_error(ParseErrorKind::InvalidTrailer),
       "couldn't parse input: invalid file trailer", "Parse(InvalidTrailer)"},
      {Error::decryption_error(DecryptionError::Kind::IncorrectPassword),
       "decryption error: the supplied password is incorrect", "Decryption(IncorrectPassword)"},
      {Error::dict_key("Root"), "missing required dictionary key \"Root\"", "DictKey(\"Root\")"},
      {Error::with_text(ErrorKind::InvalidInlineImage, "x"), "invalid inline image: x",
       "InvalidInlineImage(\"x\")"},
      {Error::with_text(ErrorKind::InvalidOutline, "x"), "invalid document outline: x",
       "InvalidOutline(\"x\")"},
      {Error::with_text(ErrorKind::InvalidStream, "x"), "invalid stream: x",
       "InvalidStream(\"x\")"},
      {Error::with_text(ErrorKind::InvalidObjectStream, "x"), "invalid object stream: x",
       "InvalidObjectStream(\"x\")"},
      {Error::with_value(ErrorKind::InvalidOffset, 77), "invalid byte offset", "InvalidOffset(77)"},
      {Error::io_error(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"),
       "IO error: failed to fill whole buffer",
       "IO(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
      {Error::simple(ErrorKind::NoOutline), "PDF document does not have an outline", "NoOutline"},
      {Error::simple(ErrorKind::NotEncrypted), "PDF document is not encrypted", "NotEncrypted"},
      {Error::simple(ErrorKind::InvalidPassword), "invalid password for encrypted PDF",
       "InvalidPassword"},
      {Error::simple(ErrorKind::MissingXrefEntry), "missing xref entry", "MissingXrefEntry"},
      {Error::with_id(ErrorKind::ObjectNotFound, {12, 0}), "object ID 12 0 not found",
       "ObjectNotFound((12, 0))"},
      {Error::with_id(ErrorKind::ReferenceCycle, {3, 1}), "reference cycle with object ID 3 1",
       "ReferenceCycle((3, 1))"},
      {Error::with_value(ErrorKind::PageNumberNotFound, 4), "page number not found",
       "PageNumberNotFound(4)"},
      {Error::with_text(ErrorKind::NumericCast, "t"), "numberic type cast failed: t",
       "NumericCast(\"t\")"},
      {Error::simple(ErrorKind::ReferenceLimit),
       "dereferencing object reached limit, may indicate a reference cycle", "ReferenceLimit"},
      {Error::simple(ErrorKind::TextStringDecode), "decoding text string failed",
       "TextStringDecode"},
      {Error::xref_error(XrefStartErrorKind::PrevStart),
       "failed parsing cross reference table: invalid start value in Prev field",
       "Xref(PrevStart)"},
      {Error::xref_error(XrefStartErrorKind::Start),
       "failed parsing cross reference table: invalid start value", "Xref(Start)"},
      {Error::xref_error(XrefStartErrorKind::StreamStart),
       "failed parsing cross reference table: invalid start value of XRefStm", "Xref(StreamStart)"},
      {Error::with_value(ErrorKind::IndirectObject, 42),
       "invalid indirect object at byte offset 42", "IndirectObject { offset: 42 }"},
      {Error::simple(ErrorKind::ObjectIdMismatch),
       "found object ID does not match expected object ID", "ObjectIdMismatch"},
      {Error::with_text(ErrorKind::Image, "bad"), "image error: bad", "Image(\"bad\")"},
      {Error::with_text(ErrorKind::Syntax, "s"), "syntax error in content stream: s",
       "Syntax(\"s\")"},
      {cmap, "failed parsing ToUnicode CMap: could not parse ToUnicode CMap: Incomplete",
       "ToUnicodeCMap(Parse(Incomplete))"},
      {cmap_range, "failed parsing ToUnicode CMap: invalid code range",
       "ToUnicodeCMap(InvalidCodeRange)"},
      {Error::simple(ErrorKind::TryFromInt),
       "converting integer: out of range integral type conversion attempted",
       "TryFromInt(TryFromIntError(()))"},
      {handler, "unsupported security handler", "UnsupportedSecurityHandler([65, 66])"},
      {Error::too_large(300, 200), "document too large: 300 bytes exceeds limit of 200 bytes",
       "DocumentTooLarge { size: 300, limit: 200 }"},
      {Error::with_value(ErrorKind::ObjStmDecompress, 9), "failed to decompress ObjStm object 9",
       "ObjStmDecompress { container_id: 9 }"},
      {with_limit(Error::simple(ErrorKind::StreamTooLarge), 268435456),
       "decompressed stream too large: exceeds 268435456 bytes",
       "StreamTooLarge { limit: 268435456 }"},
      {Error::with_id(ErrorKind::ObjectUnreadable, {6, 0}), "object 6 cannot be read",
       "ObjectUnreadable((6, 0))"},
      {Error::unlistable(0, 0),
       "object 0 0 cannot be written: no cross-reference table lists object number 0",
       "ObjectUnlistable((0, 0))"},
      {Error::unlistable(10, 70000),
       "object 10 70000 cannot be written: generation 70000 is past the 65535 the editable "
       "model holds",
       "ObjectUnlistable((10, 70000))"},
      {Error::walk_objects(1000000),
       "the catalog, the document information and the pages reach more than 1000000 objects",
       "WalkBound { objects: 1000000 }"},
      {Error::walk_seconds(60),
       "reading what the catalog, the document information and the pages reach took longer "
       "than 60 s",
       "WalkBound { seconds: 60 }"},
      {Error::overlapping("stream data", 1048776),
       "stream data would copy more than 1048776 bytes: the file gives the same bytes to many "
       "objects",
       "OverlappingData { what: \"stream data\", limit: 1048776 }"},
  };
  // Both checks in the loop are non-fatal, so one wrong text does not hide failures in later rows.
  for (const Row& r : rows) {
    // Labelled with the expected structured text, because the sentence can be the same for
    // different values and would not identify the row.
    EXPECT_EQ(to_string(r.error), r.display) << r.debug;
    EXPECT_EQ(debug_string(r.error), r.debug) << r.debug;
  }
}

// Calls to_string on the DecryptionError itself. The "decryption error: " prefix seen in the first
// test is added by the enclosing Error, so it must not appear in these texts.
TEST(Error, DecryptionTexts) {
  using K = DecryptionError::Kind;
  // Maps a kind to its full sentence. StringPrep is left out here because its text depends on the
  // nested error, which the second table supplies.
  const std::vector<std::pair<K, std::string>> rows = {
      {K::MissingEncryptDictionary, "the /Encrypt dictionary is missing"},
      {K::MissingVersion, "missing encryption version"},
      {K::MissingRevision, "missing encryption revision"},
      {K::MissingOwnerPassword, "missing the owner password (/O)"},
      {K::MissingUserPassword, "missing the user password (/U)"},
      {K::MissingPermissions, "missing the permissions field (/P)"},
      {K::MissingFileID, "missing the file /ID elements"},
      {K::InvalidHashLength, "invalid hash length"},
      {K::InvalidKeyLength, "invalid key length"},
      {K::InvalidCipherTextLength, "invalid ciphertext length"},
      {K::InvalidPermissionLength, "invalid permission length"},
      {K::InvalidVersion, "invalid version"},
      {K::InvalidRevision, "invalid revision"},
      {K::InvalidType, "unexpected type; document does not follow the PDF format"},
      {K::NotDecryptable, "the object is not capable of being decrypted"},
      {K::IncorrectPassword, "the supplied password is incorrect"},
      {K::UnsupportedEncryption,
       "the document uses an encryption scheme that is not implemented in mardo"},
      {K::UnsupportedVersion, "the encryption version is not implemented in mardo"},
      {K::UnsupportedRevision, "the encryption revision is not implemented in mardo"},
      {K::Padding, "invalid padding encountered when decrypting, key might be incorrect"},
  };
  // The empty braces value-initialise the nested string preparation error. These kinds must print
  // the same sentence whatever it holds.
  for (const auto& [kind, text] : rows) EXPECT_EQ(to_string(DecryptionError{kind, {}}), text);

  using P = StringPrepError::Kind;
  // Holds the nested error, its sentence and its structured form. In the expected strings `\a` is
  // a C++ escape for the single byte 0x07, so both texts must contain the control character itself
  // and not a backslash followed by a letter. The remaining rows pass 0 as the character, and it
  // must not show up in their texts.
  const std::vector<std::tuple<StringPrepError, std::string, std::string>> prep = {
      {{P::ProhibitedCharacter, U'\u0007'},
       "prohibited character `\a`",
       "StringPrep(ProhibitedCharacter('\a'))"},
      {{P::ProhibitedBidirectionalText, 0},
       "prohibited bidirectional text",
       "StringPrep(ProhibitedBidirectionalText)"},
      {{P::StartsWithCombiningCharacter, 0},
       "starts with combining character",
       "StringPrep(StartsWithCombiningCharacter)"},
      {{P::EmptyString, 0}, "empty string", "StringPrep(EmptyString)"},
  };
  for (const auto& [e, display, debug] : prep) {
    // The nested error counts only when paired with the StringPrep kind, so the wrapper is built
    // here once for both checks.
    const DecryptionError d{K::StringPrep, e};
    // The sentence is that of the nested error alone, with no hint of the wrapper.
    EXPECT_EQ(to_string(d), display);
    // The structured form does keep the nesting, so the wrapper's name encloses the inner variant:
    // StringPrep(EmptyString).
    EXPECT_EQ(debug_string(d), debug);
  }
}

}  // namespace
}  // namespace tarnwick_mardo
