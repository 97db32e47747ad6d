// Encrypted documents through the object layer: the security handler is
// called while the table is built, and strings and streams of indirect
// objects decrypt with their object's numbers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "pdf-syntax/crypto/decryptor.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "support/crypto.hpp"
#include "support/log.hpp"
#include "support/tests/crypto_hex.hpp"

using namespace pdf_syntax;
using crypto_test::hex;
using crypto_test::unhex;

namespace {

// The R3 fixture of the handler tests: user "user", owner "owner".
constexpr const char* kEncryptRc4 =
    "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4"
    " /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>"
    " /U <d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4> >>";
// The same key with AESV2 crypt filters; strings use `StrF`.
std::string encrypt_aes(const std::string& str_f) {
  // /StmF is fixed at StdCF, so streams are AESV2 whatever `str_f` says. The tests pass "StdCF" or
  // "Identity" for it. /O and /U repeat the R3 values because revision 4 derives the same file key
  // while the metadata is encrypted too.
  return "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4"
         " /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /" +
         str_f +
         " /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>"
         " /U <d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4> >>";
}
// The first string goes into the key derivation, so kFileKey and the /U values above hold only
// together with it. Changing it means recomputing both.
constexpr const char* kId = "/ID [<00112233445566778899aabbccddeeff> <00>]";
// The file key that either password yields for the dictionaries above. The helpers encrypt with it
// directly, so a fixture's ciphertext does not depend on the password code under test.
const crypto::Buffer kFileKey = unhex("2e76247e4b9d5c6aa46d224a2e740d27");

// RC4 is its own inverse: encrypting is decrypting.
std::string rc4(int num, const std::string& plain, const crypto::Buffer& key = kFileKey) {
  // `num` must be the number of the indirect object that will hold the result, since it is mixed
  // into the object key. The generation is fixed at 0, as in the fixtures here.
  auto out = crypto::decrypt_rc4(key, crypto_test::bytes_of(plain), num, 0);
  return std::string(out.begin(), out.end());
}

// AESV2: IV followed by the padded plaintext under the object key.
std::string aes(int num, const std::string& plain, const crypto::Buffer& file_key = kFileKey) {
  // The object key is the MD5 of the file key, three bytes of object number, two of generation and
  // "sAlT". Only the lowest number byte is filled in, so `num` must stay below 256: object 6
  // appends 06 00 00 00 00 and the salt, 25 hashed bytes for a 16-byte file key.
  crypto::Buffer buf = file_key;
  buf.insert(buf.end(), {static_cast<uint8_t>(num), 0, 0, 0, 0, 's', 'A', 'l', 'T'});
  const auto key = support::crypto::md5({buf});
  const std::array<uint8_t, 16> iv{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  crypto::Buffer padded(plain.begin(), plain.end());
  // Each padding byte holds the padding length, from 1 to 16. "BT (Hi) Tj ET" has 13 bytes and
  // gets three bytes of 3; a plaintext that already fills its last block gets a whole block of
  // 16s, so the reader can always strip padding.
  padded.insert(padded.end(), 16 - plain.size() % 16, static_cast<uint8_t>(16 - plain.size() % 16));
  auto enc = support::crypto::aes_cbc(support::crypto::Direction::Encrypt, key, iv, padded);
  return std::string(iv.begin(), iv.end()) + std::string(enc.begin(), enc.end());
}

std::string hexstr(const std::string& s) {
  // Ciphertext may contain parentheses or backslashes, which would change the meaning of a literal
  // string, so it is written in hexadecimal.
  return fmt::format("<{}>", hex(crypto_test::bytes_of(s)));
}

std::string stream_obj(int num, const std::string& dict_extra, const std::string& data) {
  // /Length counts the bytes as stored. For AES that includes the IV and the padding: 13 bytes of
  // plaintext become 16 + 16 = 32.
  return "{{obj " + std::to_string(num) + " 0}} << /Length " + std::to_string(data.size()) +
         dict_extra + " >>\nstream\n" + data + "\nendstream endobj\n";
}

// For templates with {{...}} markers, which are expanded before the bytes are loaded. The repair
// test below has literal object headers and loads its bytes without this step.
std::expected<Pdf, LoadPdfError> open(const std::string& tmpl, std::string_view password) {
  return Pdf::new_with_password(fixture::bytes(fixture::expand(tmpl)), as_bytes(password));
}

std::string text(Bytes b) { return std::string(as_text(b)); }

std::string string_at(const Pdf& pdf, int num, std::string_view key) {
  // A missing dictionary or string comes back as a marker text, so it shows up in the caller's
  // comparison instead of being dereferenced.
  auto dict = pdf.xref().get<Dict>({num, 0});
  if (!dict) return "<no dict>";
  auto s = dict->get<String>(key);
  return s ? std::string(s->text()) : "<no string>";
}

std::string raw_stream(const Pdf& pdf, int num) {
  // The raw data is already decrypted but has not gone through the decoding filters. An empty
  // result therefore means a stream without data, as opposed to the marker for a missing stream.
  auto stream = pdf.xref().get<Stream>({num, 0});
  return stream ? text(stream->raw_data().bytes()) : "<no stream>";
}

}  // namespace

// Object 7 is typed /XRef, and cross-reference streams are exempt from encryption. Its body is
// stored in clear and must come back untouched, while object 6 beside it is decrypted.
TEST(CryptoDocument, Rc4StringsAndStreams) {
  const std::string doc = fixture::simple(
      "{{obj 4 0}} " + std::string(kEncryptRc4) + " endobj\n" + "{{obj 5 0}} << /Title " +
          hexstr(rc4(5, "Secret title")) + " /Kids [ << /T " + hexstr(rc4(5, "nested")) +
          " >> ] >> endobj\n" + stream_obj(6, "", rc4(6, "BT (Hi) Tj ET")) +
          stream_obj(7, " /Type /XRef", "stored as is"),
      "/Encrypt 4 0 R /Info 5 0 R " + std::string(kId));
  // Both passwords lead to the same file key, so one ciphertext serves for both and every check
  // below must hold either way.
  for (const char* password : {"user", "owner"}) {
    SCOPED_TRACE(password);
    auto pdf = open(doc, password);
    ASSERT_TRUE(pdf) << debug_string(pdf.error());
    ASSERT_TRUE(pdf->metadata().title);
    EXPECT_EQ(text(*pdf->metadata().title), "Secret title");
    auto info = pdf->xref().get<Dict>({5, 0});
    ASSERT_TRUE(info);
    auto kids = info->get<Array>("Kids");
    ASSERT_TRUE(kids);
    // This dictionary sits directly in the array and has no number of its own. Its /T was
    // encrypted under object 5, so the number of the enclosing object has to reach nested strings.
    auto nested = kids->flex_iter().next<Dict>();
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->get<String>("T")->text(), "nested");
    EXPECT_EQ(raw_stream(*pdf, 6), "BT (Hi) Tj ET");
    EXPECT_EQ(raw_stream(*pdf, 7), "stored as is");
  }
  // The security dictionary is well formed here, so the refusal must be about the password and not
  // about invalid encryption. "owner2" extends a valid password, which catches a comparison that
  // stops at a prefix.
  for (const char* password : {"", "wrong", "owner2"}) {
    auto pdf = open(doc, password);
    ASSERT_FALSE(pdf) << password;
    EXPECT_EQ(debug_string(pdf.error()), "Decryption(PasswordProtected)") << password;
  }
}

// Strings and streams take their methods separately: /StrF Identity leaves the title as written
// while /StmF still decrypts object 6. Object 7 holds ten bytes, fewer than the 16 of an IV.
TEST(CryptoDocument, AesStreamsIdentityStringsAndShortData) {
  const std::string doc = fixture::simple("{{obj 4 0}} " + encrypt_aes("Identity") + " endobj\n" +
                                              "{{obj 5 0}} << /Title (plain title) >> endobj\n" +
                                              stream_obj(6, "", aes(6, "BT (Hi) Tj ET")) +
                                              stream_obj(7, "", "ten bytes!"),
                                          "/Encrypt 4 0 R " + std::string(kId));
  auto pdf = open(doc, "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(string_at(*pdf, 5, "Title"), "plain title");
  EXPECT_EQ(raw_stream(*pdf, 6), "BT (Hi) Tj ET");
  // Too short for AES: the stream has no data.
  EXPECT_EQ(raw_stream(*pdf, 7), "");
}

// Strings and streams differ when AES data is too short: a string keeps its stored bytes, whereas
// a stream, as in the test above, ends up empty.
TEST(CryptoDocument, AesStringEdgeCases) {
  const std::string doc =
      fixture::simple("{{obj 4 0}} " + encrypt_aes("StdCF") + " endobj\n" + "{{obj 5 0}} << /A " +
                          hexstr(aes(5, "Secret title")) + " /B " + hexstr(std::string(16, 'x')) +
                          " /C (ten bytes!) >> endobj\n",
                      "/Encrypt 4 0 R " + std::string(kId));
  auto pdf = open(doc, "owner");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(string_at(*pdf, 5, "A"), "Secret title");
  // Only an IV: the empty string.
  EXPECT_EQ(string_at(*pdf, 5, "B"), "");
  // Shorter than a block: kept as stored.
  EXPECT_EQ(string_at(*pdf, 5, "C"), "ten bytes!");
}

TEST(CryptoDocument, TrailerCases) {
  // Direct /Encrypt without /ID: the key (from the handler tests) uses an
  // empty identifier.
  const auto no_id_key = unhex("13d39efc3c22b4d6418e5c5b63f1123b");
  // /O may be arbitrary bytes because only the user password is tried; it still enters the key, so
  // `no_id_key` belongs to exactly this value. From revision 3 on, the first 16 bytes of /U are
  // what a user password is checked against, and the rest is filler.
  const std::string no_id = fixture::simple(
      "{{obj 5 0}} << /Title " + hexstr(rc4(5, "Secret title", no_id_key)) + " >> endobj\n",
      "/Info 5 0 R /Encrypt << /Filter /Standard /V 2 /R 3 /Length 128 /P -4"
      " /O <000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f>"
      " /U <01eec0ff068f5d5d931776f5ee6223ce00000000000000000000000000000000> >>");
  auto pdf = open(no_id, "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(text(*pdf->metadata().title), "Secret title");

  // An /Encrypt reference that resolves to nothing: not encrypted.
  auto plain = open(fixture::simple("{{obj 5 0}} << /Title (as stored) >> endobj\n",
                                    "/Info 5 0 R /Encrypt 40 0 R"),
                    "");
  ASSERT_TRUE(plain) << debug_string(plain.error());
  EXPECT_EQ(text(*plain->metadata().title), "as stored");

  struct Row {
    const char* encrypt;
    const char* error;
  };
  // The error kinds separate what is not supported from what is malformed: another handler or /V 3
  // is unsupported, while a missing /Filter, or /O and /U left out, is invalid.
  const Row rows[] = {
      {"<< /Filter /Adobe.PubSec /V 4 /R 4 >>", "Decryption(UnsupportedAlgorithm)"},
      {"<< /Filter /Standard /V 2 /R 3 >>", "Decryption(InvalidEncryption)"},
      {"<< /Filter /Standard /V 3 /R 3 >>", "Decryption(UnsupportedAlgorithm)"},
      {"<< /V 2 /R 3 >>", "Decryption(InvalidEncryption)"},
  };
  for (const Row& row : rows) {
    // The empty password plays no part in the outcome: each of these dictionaries is refused for
    // its own content, never as password protected.
    auto refused = open(fixture::simple("", std::string("/Encrypt ") + row.encrypt), "");
    ASSERT_FALSE(refused) << row.encrypt;
    EXPECT_EQ(debug_string(refused.error()), row.error) << row.encrypt;
  }
}

TEST(CryptoDocument, StringDecryptionFollowsTheContext) {
  // The document only supplies the key. The string is parsed from separate bytes, so whether it
  // decrypts depends on nothing but the context handed to the reader.
  auto pdf = open(fixture::simple("{{obj 4 0}} " + std::string(kEncryptRc4) + " endobj\n",
                                  "/Encrypt 4 0 R " + std::string(kId)),
                  "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  const std::string stored = hexstr(rc4(5, "Secret title"));
  // Each call starts a new Reader over the same stored bytes, so the results can be compared
  // across contexts.
  auto read = [&](const ReaderContext& ctx) {
    Reader r(as_bytes(stored));
    auto s = String::read(r, ctx);
    return s ? std::string(s->text()) : "<none>";
  };
  ReaderContext ctx = ReaderContext::create(pdf->xref(), false);
  EXPECT_NE(read(ctx), "Secret title") << "no current object";
  ctx.set_current_object_id({5, 0});
  EXPECT_EQ(read(ctx), "Secret title");

  // The copies are made after the object number is set. Each therefore differs from the decrypting
  // context in a single flag, and that flag alone must turn decryption off.
  ReaderContext content = ctx;
  content.set_in_content_stream(true);
  ReaderContext suppressed = ctx;
  suppressed.set_decryption_suppressed(true);
  const std::string raw = rc4(5, "Secret title");
  EXPECT_EQ(read(content), raw);
  EXPECT_EQ(read(suppressed), raw);
  EXPECT_EQ(read(ReaderContext::detached(false)), raw);
}

// A signature value's /Contents is stored in clear: a dictionary typed /Sig
// or /DocTimeStamp, a signature field's /V (/FT inherited), or an entry of
// the catalog's /Perms, whatever its /Type. Every other string decrypts.
TEST(CryptoDocument, SignatureValuesStayInClear) {
  const auto obj = [](int num, const std::string& body) {
    return "{{obj " + std::to_string(num) + " 0}} " + body + " endobj\n";
  };
  const std::string sealed = "sealed text";
  // Written out in full because the test needs its own catalog with /Perms. Strings meant to stay
  // in clear are stored unencrypted and the others under their object's key, so an error in either
  // direction yields garbage. /Size is 27 because the highest object is 26.
  const std::string doc =
      "%PDF-1.7\n" +
      obj(1,
          "<< /Type /Catalog /Pages 2 0 R /Perms << /DocMDP 10 0 R /UR3 << /Contents "
          "(clear UR3) >> >> /Extra << /Perms << /DocMDP 25 0 R >> >> >>") +
      obj(2, "<< /Type /Pages /Kids [] /Count 0 >>") + obj(4, std::string(kEncryptRc4)) +
      obj(10, "<< /Contents (clear DocMDP) >>") + obj(11, "<< /FT /Sig /V 12 0 R >>") +
      obj(12, "<< /Contents <636c656172>>>") + obj(13, "<< /Parent 14 0 R /V 15 0 R >>") +
      obj(14, "<< /FT /Sig /Kids [13 0 R] >>") + obj(15, "<< /Contents (clear) >>") +
      obj(16, "<< /Parent 17 0 R /V 18 0 R >>") + obj(17, "<< /Parent 16 0 R >>") +
      obj(18, "<< /Contents " + hexstr(rc4(18, sealed)) + " >>") +
      obj(19, "<< /Type /Sig /Contents (clear) /Prop_Build << /Contents " +
                  hexstr(rc4(19, sealed)) + " >> >>") +
      obj(20, "<< /Type /DocTimeStamp /Contents (clear) >>") + obj(21, "<< /FT /Tx /V 22 0 R >>") +
      obj(22, "<< /Contents " + hexstr(rc4(22, sealed)) + " >>") +
      obj(23, "<< /Type /Sig /Contents 24 0 R >>") + obj(24, hexstr(rc4(24, sealed))) +
      obj(25, "<< /Contents " + hexstr(rc4(25, sealed)) + " >>") +
      obj(26, "<< /FT /Sig /V << /Contents (clear) >> >>") +
      "{{xref}}trailer\n<< /Size 27 /Root 1 0 R /Encrypt 4 0 R " + kId +
      " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  auto pdf = open(doc, "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  struct Row {
    const char* shape;
    int from;                       // the object the path starts at
    std::vector<const char*> path;  // keys down to the string
    std::string expected;
  };
  // An untyped value such as object 12 says nothing about its role, so the paths start at the
  // field or catalog that gives it one. Objects 16 and 17 are each other's /Parent: the search for
  // /FT must end and find nothing. In the last row the string is an indirect object itself and was
  // encrypted under number 24.
  const std::vector<Row> rows = {
      {"untyped /Perms entry", 1, {"Perms", "DocMDP", "Contents"}, "clear DocMDP"},
      {"direct /Perms entry", 1, {"Perms", "UR3", "Contents"}, "clear UR3"},
      {"a /Perms outside the catalog", 1, {"Extra", "Perms", "DocMDP", "Contents"}, sealed},
      {"untyped field /V", 11, {"V", "Contents"}, "clear"},
      {"direct field /V", 26, {"V", "Contents"}, "clear"},
      {"/FT from the parent", 13, {"V", "Contents"}, "clear"},
      {"/Parent loop, no /FT", 16, {"V", "Contents"}, sealed},
      {"text field /V", 21, {"V", "Contents"}, sealed},
      {"/Type /Sig", 19, {"Contents"}, "clear"},
      {"/Type /DocTimeStamp", 20, {"Contents"}, "clear"},
      {"a dictionary inside a value", 19, {"Prop_Build", "Contents"}, sealed},
      {"/Contents by reference", 23, {"Contents"}, sealed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    auto d = pdf->xref().get<Dict>({row.from, 0});
    // Stops before the last key, which names the string: {"V", "Contents"} takes one step and
    // {"Contents"} none. A missing dictionary ends the loop early and is reported by the assertion
    // after it.
    for (size_t i = 0; d && i + 1 < row.path.size(); ++i) d = d->get<Dict>(row.path[i]);
    ASSERT_TRUE(d);
    auto s = d->get<String>(row.path.back());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text(), row.expected);
  }
}

TEST(CryptoDocument, StreamsChooseTheirCryptFilter) {
  // StdCF (AESV2) for streams and strings, RcF (RC4 under the same file key)
  // for embedded files and for streams that name it. /EncryptMetadata false
  // changes the file key, hence its own /U.
  const crypto::Buffer clear_meta_key = unhex("d2e7baee41ee7ca3218c13d7d57b328c");
  // /O is the same in both variants because it depends on the passwords, not on the metadata flag.
  // `extra` adds top-level entries such as /EFF.
  auto encrypt = [](bool clear_metadata, const std::string& extra) {
    return "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4"
           " /CF << /StdCF << /CFM /AESV2 /Length 16 >> /RcF << /CFM /V2 /Length 16 >> >>"
           " /StmF /StdCF /StrF /StdCF" +
           extra + " /O <0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>" +
           (clear_metadata
                ? " /EncryptMetadata false"
                  " /U <4ce462854e8df78de5f814850ddb996d0122456a91bae5134273a6db134c87c4>"
                : " /U <d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4>") +
           " >>";
  };
  const std::string plain = "stream body";
  // How the test stores the body, and so which method the reader has to pick to get the plaintext
  // back.
  enum class Stored { Clear, Aes, Rc4 };
  struct Row {
    const char* name;
    bool clear_metadata;
    const char* encrypt_extra;
    const char* dict;
    Stored stored;
  };
  // The rows fix an order of precedence: a stream's own Crypt filter comes first, then /EFF for
  // embedded files, then /StmF. In the last row the Crypt entry names nothing and means Identity,
  // so the body is in clear although /EFF names RcF.
  const Row rows[] = {
      {"clear-text metadata", true, "", " /Type /Metadata /Subtype /XML", Stored::Clear},
      {"metadata encrypted by default", false, "", " /Type /Metadata /Subtype /XML", Stored::Aes},
      {"EncryptMetadata false spares only metadata", true, "", "", Stored::Aes},
      {"Crypt without parameters is Identity", false, "", " /Filter /Crypt", Stored::Clear},
      {"Crypt named Identity", false, "", " /Filter [/Crypt] /DecodeParms [<< /Name /Identity >>]",
       Stored::Clear},
      {"Crypt naming a filter of /CF", false, "", " /Filter /Crypt /DecodeParms << /Name /RcF >>",
       Stored::Rc4},
      {"embedded file under /EFF", false, " /EFF /RcF", " /Type /EmbeddedFile", Stored::Rc4},
      {"embedded file without /EFF", false, "", " /Type /EmbeddedFile", Stored::Aes},
      {"own Crypt before /EFF", false, " /EFF /RcF", " /Type /EmbeddedFile /Filter /Crypt",
       Stored::Clear},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The flag decides the file key for the whole document, so even streams that are not metadata
    // must be encrypted with the matching key.
    const crypto::Buffer& key = row.clear_metadata ? clear_meta_key : kFileKey;
    const std::string stored = row.stored == Stored::Clear ? plain
                               : row.stored == Stored::Aes ? aes(6, plain, key)
                                                           : rc4(6, plain, key);
    const std::string doc =
        fixture::simple("{{obj 4 0}} " + encrypt(row.clear_metadata, row.encrypt_extra) +
                            " endobj\n" + stream_obj(6, row.dict, stored),
                        "/Encrypt 4 0 R " + std::string(kId));
    auto pdf = open(doc, "user");
    ASSERT_TRUE(pdf) << debug_string(pdf.error());
    // Raw and decoded data must both equal the plaintext, also when /Filter lists Crypt.
    // Decryption has happened by the time raw data is returned, and decoding must not repeat it: a
    // second RC4 pass would turn the plaintext back into ciphertext.
    EXPECT_EQ(raw_stream(*pdf, 6), plain);
    auto stream = pdf->xref().get<Stream>({6, 0});
    ASSERT_TRUE(stream);
    auto decoded = stream->decoded();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text(*decoded), plain);
  }

  // The Crypt entry passes its input on to the rest of the chain.
  const std::string deflated("x\x9c+.)JM\xccUH\xcaO\xa9\x04\x00\x1a\x99\x04[", 19);
  // The body was compressed first and encrypted last, so Crypt stands first in the chain. The null
  // keeps /DecodeParms aligned with /Filter, giving FlateDecode no parameters.
  const std::string chain = fixture::simple(
      "{{obj 4 0}} " + encrypt(false, "") + " endobj\n" +
          stream_obj(6, " /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /RcF >> null]",
                     rc4(6, deflated)),
      "/Encrypt 4 0 R " + std::string(kId));
  auto pdf = open(chain, "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  auto decoded = pdf->xref().get<Stream>({6, 0})->decoded();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text(*decoded), plain);

  // A name /CF does not define: the data stays as stored and does not decode.
  const std::string unknown = fixture::simple(
      "{{obj 4 0}} " + encrypt(false, "") + " endobj\n" +
          stream_obj(6, " /Filter /Crypt /DecodeParms << /Name /Nope >>", "stored bytes"),
      "/Encrypt 4 0 R " + std::string(kId));
  // An undefined filter name does not stop the document from opening; it matters once the stream
  // that uses it is read.
  pdf = open(unknown, "user");
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  EXPECT_EQ(raw_stream(*pdf, 6), "stored bytes");
  // The sink has to exist before decoded() runs, because the warning is logged during that call.
  support::log::CaptureSink sink;
  EXPECT_FALSE(pdf->xref().get<Stream>({6, 0})->decoded());
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "failed to apply filter crypt"));
}

TEST(Repair, EncryptionFoundWithoutTrailer) {
  // Files cut before their trailer: the security handler's dictionary and the
  // /ID are what the scan finds. Object 7 is an encrypted object stream.
  const std::string content = rc4(6, "BT (Hi) Tj ET");
  // The header "8 0 " says that object 8 starts at offset 0 after /First, and its four bytes are
  // the /First 4 below. The container is encrypted as a whole under number 7; its members have no
  // encryption of their own.
  const std::string members = rc4(7, "8 0 << /Type /Page /N 8 >>");
  // There is no cross-reference table or startxref, so the objects can be found only by scanning.
  // /N in a page dictionary is a label by which the loop below recognises the page.
  const std::string body =
      "%PDF-1.5\n3 0 obj << /Type /Page /N 3 /Contents 6 0 R >> endobj\n"
      "4 0 obj " +
      std::string(kEncryptRc4) + " endobj\n6 0 obj << /Length " + std::to_string(content.size()) +
      " >>\nstream\n" + content +
      "\nendstream endobj\n7 0 obj << /Type /ObjStm /N 1 /First 4 /Length " +
      std::to_string(members.size()) + " >>\nstream\n" + members + "\nendstream endobj\n";
  // The page tree lists object 3 alone. Page 8 can thus appear only when the catalog is absent and
  // the page objects themselves are collected.
  const std::string catalog =
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n";
  // A first-page trailer whose root was cut off: it qualifies as no trailer
  // but holds the /ID.
  const std::string id_holder =
      "trailer << /Root 9 0 R /Encrypt 4 0 R " + std::string(kId) + " >>\n";
  struct Row {
    const char* name;
    std::string file;
    const char* password;
    std::vector<int32_t> pages;  // empty: the document does not open
    bool decrypted;
  };
  // Page 8 in the second row also shows that the object stream was decrypted, since its number and
  // dictionary are inside the ciphertext. Without the /ID page 3 still stands, because encryption
  // covers strings and streams but not the dictionaries around them.
  const Row rows[] = {
      {"catalog and /ID", catalog + body + id_holder, "user", {3}, true},
      {"no catalog: the page objects, one in the object stream",
       body + id_holder,
       "owner",
       {3, 8},
       true},
      {"wrong password", catalog + body + id_holder, "wrong", {}, false},
      // The key mixes in the /ID: the objects stay as stored, the pages stand.
      {"no /ID", catalog + body, "user", {3}, false},
      // The last trailer names no /Encrypt: a security dictionary left behind
      // does not apply.
      {"trailer without /Encrypt", catalog + body + "trailer << /Root 9 0 R >>\n", "", {3}, false},
  };
  for (const Row& row : rows) {
    // One sink per row, set up before the document opens, so that warnings logged while loading
    // are caught and none carry over from an earlier row.
    support::log::CaptureSink sink(support::log::Level::Warn);
    auto pdf = Pdf::new_with_password(fixture::bytes(row.file), as_bytes(row.password));
    ASSERT_EQ(pdf.has_value(), !row.pages.empty()) << row.name;
    if (!pdf) continue;
    std::vector<int32_t> got;
    // A page without /N counts as -1, which no row expects, so it cannot pass for a known page.
    for (size_t i = 0; i < pdf->pages().len(); ++i)
      got.push_back(pdf->pages().get(i).page_dict().get<int32_t>("N").value_or(-1));
    EXPECT_EQ(got, row.pages) << row.name;
    EXPECT_EQ(raw_stream(*pdf, 6) == "BT (Hi) Tj ET", row.decrypted) << row.name;
    // The warning must appear in the row without an /ID and in no other row that opens. The row is
    // picked out by its name, so renaming it means changing this text too.
    EXPECT_EQ(sink.contains(support::log::Level::Warn, "found without the file's /ID"),
              std::string_view(row.name) == "no /ID")
        << row.name;
  }
}
