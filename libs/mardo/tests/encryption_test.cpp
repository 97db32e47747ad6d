#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "mardo/document.hpp"
#include "mardo/encryption/algorithms.hpp"
#include "mardo/encryption/crypt_filters.hpp"
#include "mardo/encryption/dictionary.hpp"
#include "mardo/encryption/state.hpp"
#include "mardo/read_side.hpp"
#include "mardo/reader.hpp"
#include "pdf-syntax/crypto/encrypt_reader.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/crypto.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::encryption {
namespace {

using K = DecryptionError::Kind;

TEST(Passwords, PreparationIsTheSharedOne) {
  // The rules and their rows are support's (support/password.hpp); here, that
  // the model's names reach them and carry SASLprep's failure.
  EXPECT_EQ(*sanitize_password_r6("I\xC2\xADX"), "IX");
  EXPECT_EQ(sanitize_password_r6("\x07").error(),
            (DecryptionError{K::StringPrep, {StringPrepError::Kind::ProhibitedCharacter, 7}}));
  EXPECT_EQ(to_string(Error::decryption_error(sanitize_password_r6("\x07").error())),
            "decryption error: prohibited character `\x07`");
  EXPECT_EQ(sanitize_password_r4("gar\xC3\xA7on"), "gar\xE7on");
  // No PDFDocEncoding code: the UTF-8 bytes, never a shorter (or empty) password.
  EXPECT_EQ(sanitize_password_r4("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(CryptFilters, AesAndRc4) {
  const Bytes k16(16, 7), k32(32, 9);
  const auto aes = aes128_crypt_filter();
  EXPECT_EQ(aes->encrypt(k16, {})->size(), 32u);
  EXPECT_EQ(aes->encrypt(k16, Bytes(16, 1))->size(), 48u);
  EXPECT_NE(*aes->encrypt(k16, Bytes(5, 1)), *aes->encrypt(k16, Bytes(5, 1)));
  EXPECT_EQ(*aes->decrypt(k16, *aes->encrypt(k16, mardo_test::to_bytes("hello"))),
            mardo_test::to_bytes("hello"));
  EXPECT_TRUE(aes->decrypt(k16, Bytes(16, 0))->empty());
  // As the read-only model decrypts: a trailing partial block is ignored, and
  // only data without its vector does not decrypt.
  EXPECT_TRUE(aes->decrypt(k16, Bytes(24, 0))->empty());
  EXPECT_EQ(aes->decrypt(k16, Bytes(15, 0)).error().kind, K::InvalidCipherTextLength);
  EXPECT_EQ(aes->decrypt(k32, Bytes(24, 0)).error().kind, K::InvalidKeyLength);
  EXPECT_EQ(aes256_crypt_filter()->encrypt(k16, {}).error().kind, K::InvalidKeyLength);
  // A block of sixteen 16s decrypts to nothing; a malformed padding (a last
  // byte of 0 or 17, or bytes that differ) is left in place.
  const Bytes iv(16, 3);
  const auto block = [&](std::uint8_t last, std::uint8_t fill) {
    Bytes plain(16, fill);
    plain.back() = last;
    Bytes out = iv;
    const Bytes c = support::crypto::aes_cbc(support::crypto::Direction::Encrypt, k16,
                                             std::span<const std::uint8_t, 16>(iv), plain);
    out.insert(out.end(), c.begin(), c.end());
    return out;
  };
  EXPECT_TRUE(aes->decrypt(k16, block(16, 16))->empty());
  for (const auto& [last, fill] : {std::pair{0, 0}, {17, 17}, {3, 2}}) {
    Bytes plain(16, static_cast<std::uint8_t>(fill));
    plain.back() = static_cast<std::uint8_t>(last);
    EXPECT_EQ(*aes->decrypt(k16, block(last, fill)), plain) << last;
  }

  const auto rc4 = rc4_crypt_filter();
  EXPECT_EQ(rc4->compute_key(Bytes(5, 1), 1, 0).size(), 10u);
  EXPECT_EQ(rc4->compute_key(Bytes(16, 1), 1, 0).size(), 16u);
  EXPECT_EQ(rc4->compute_key(Bytes(5, 1), 16777217, 0), rc4->compute_key(Bytes(5, 1), 1, 0));
  const Bytes data = mardo_test::to_bytes("plain text");
  EXPECT_EQ(*rc4->decrypt(k16, *rc4->encrypt(k16, data)), data);
  EXPECT_EQ(identity_crypt_filter()->method(), "Identity");
}

Document with_encrypt(std::string_view encrypt_dict) {
  Document doc;
  parser::Cursor c{mardo_test::as_bytes(encrypt_dict), 0};
  doc.objects[{5, 0}] = Object(*parser::dictionary(c));
  doc.trailer.set("Encrypt", ObjectId{5, 0});
  doc.max_id = 5;
  return doc;
}

TEST(Passwords, KeyLengthIsTheOneTheHandlerFixes) {
  // A /Length that is missing, of another type or wrong for V does not refuse
  // the file: V fixes the length, V 4 through its RC4 crypt filter, V 2 through
  // a /Length it allows; otherwise revisions 3 and 4 try 40 and 128 bits.
  const std::string ou = "/O(" + std::string(32, 'o') + ")/U(" + std::string(32, 'u') + ")/P -4";
  using L = std::vector<std::optional<std::size_t>>;
  const std::vector<std::pair<std::string, L>> rows = {
      {"<</V 2/R 3/Length 128", {128}},
      {"<</V 2/R 3/Length 56", {56}},
      {"<</V 2/R 3", {std::nullopt, 128}},
      {"<</V 2/R 3/Length 130", {std::nullopt, 128}},
      {"<</V 2/R 3/Length 2.5", {std::nullopt, 128}},
      {"<</V 2/R 3/Length -8", {std::nullopt, 128}},
      {"<</V 2/R 2", {std::nullopt}},  // revision 2 keys are 40 bits whatever /Length says
      {"<</V 1/R 2/Length 128", {40}},
      {"<</V 4/R 4/Length 40", {128}},
      {"<</V 4/R 4/CF<</StdCF<</CFM/V2/Length 5>>>>/StmF/StdCF/StrF/StdCF", {40}},
      {"<</V 4/R 4/CF<</StdCF<</CFM/V2/Length 96>>>>/StmF/StdCF/StrF/StdCF", {96}},
      {"<</V 4/R 4/CF<</StdCF<</CFM/AESV2/Length 5>>>>/StmF/StdCF/StrF/StdCF", {128}},
  };
  for (const auto& [dict, lengths] : rows) {
    const auto a = PasswordAlgorithm::try_from(with_encrypt(dict + ou + ">>"));
    ASSERT_TRUE(a) << dict;
    EXPECT_EQ(a->key_lengths(), lengths) << dict;
  }
}

TEST(Passwords, ConstructionErrors) {
  const std::string o32 = "(" + std::string(32, 'o') + ")", u32 = "(" + std::string(32, 'u') + ")";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"<</V 2/R 3/Length 128/O" + o32 + "/U" + u32 + "/P -4>>", ""},
      {"<</V 3/R 3>>", "decryption error: invalid version"},
      {"<</V 6/R 3>>", "decryption error: the encryption version is not implemented in mardo"},
      // Each entry read as the read-only model reads it: a number as an
      // integer in its range (a real truncated), anything else absent.
      {"<</V -1/R 3>>", "decryption error: missing encryption version"},
      {"<</V 2.9/R 3.5/Length 128/O" + o32 + "/U" + u32 + "/P -4.0>>", ""},
      {"<</V 2/R(3)>>", "decryption error: missing encryption revision"},
      {"<</V 2/R 3/O/Name/U" + u32 + "/P -4>>",
       "decryption error: missing the owner password (/O)"},
      {"<</R 3>>", "decryption error: missing encryption version"},
      {"<</V 2/O" + o32 + ">>", "decryption error: missing encryption revision"},
      {"<</V 2/R 3/U" + u32 + "/P -4>>", "decryption error: missing the owner password (/O)"},
      {"<</V 2/R 3/O(short)/U" + u32 + "/P -4>>", "decryption error: invalid hash length"},
      {"<</V 2/R 3/O" + o32 + "/U" + u32 + ">>",
       "decryption error: missing the permissions field (/P)"},
      {"<</V 5/R 6/O(" + std::string(48, 'o') + ")/U(" + std::string(48, 'u') + ")/P -4/UE(" +
           std::string(32, 'e') + ")/Perms(" + std::string(16, 'p') + ")>>",
       "decryption error: invalid ciphertext length"},
      {"<</V 2/R 3/Length 128/O" + o32 + "/U" + u32 + "/P -4/EncryptMetadata 1>>", ""},
  };
  for (const auto& [dict, error] : rows) {
    const auto a = PasswordAlgorithm::try_from(with_encrypt(dict));
    if (error.empty()) {
      EXPECT_TRUE(a) << dict;
    } else {
      ASSERT_FALSE(a) << dict;
      EXPECT_EQ(to_string(a.error()), error) << dict;
    }
  }
  Document none;
  none.trailer.set("Encrypt", Object(3));
  EXPECT_EQ(PasswordAlgorithm::try_from(none).error(),
            Error::decryption_error(K::MissingEncryptDictionary));
  EXPECT_EQ(EncryptionState::decode(none, "").error(), Error::simple(ErrorKind::NotEncrypted));
  // A direct dictionary in the trailer is read like a referred one.
  Document direct;
  direct.trailer.set("Encrypt", Dictionary{});
  EXPECT_EQ(PasswordAlgorithm::try_from(direct).error(),
            Error::decryption_error(K::MissingVersion));
  EXPECT_EQ(EncryptionState::decode(direct, "").error(), Error::dict_key("Filter"));
}

// A small plain document with strings in a page, an array, a stream's dictionary and a metadata
// stream.
Document sample() {
  mardo_test::PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R/Metadata 6 0 R>>");
  b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.obj(3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R/T(title)/A[(in array)]>>");
  b.obj(4, "<</Length 9>>stream\nBT ET q Q\nendstream");
  b.obj(5, "<</Type/EmbeddedFile/Params<</CheckSum(abc)>>/Length 4>>stream\nfile\nendstream");
  b.obj(6, "<</Type/Metadata/Subtype/XML/Length 5>>stream\n<xmp>\nendstream");
  auto doc = mardo_test::load(
      b.finish(b.table({1, 2, 3, 4, 5, 6}, "<</Size 7/Root 1 0 R/ID[(0123456789abcdef)(x)]>>")));
  return std::move(*doc);
}

TEST(Encryption, Aes256RoundTrip) {
  const Document plain = sample();
  for (const auto& [user, owner] : std::vector<std::pair<std::string, std::string>>{
           {"user", "owner"}, {"us\xC3\xA9r", "\xE2\x85\xA8"}, {std::string(200, 'p'), "o"}}) {
    Document doc = sample();
    auto state = aes256_encryption_state(owner, user, 0xF3C);
    ASSERT_TRUE(state);
    ASSERT_TRUE(doc.encrypt(*state));
    EXPECT_EQ(doc.encrypt(*state).error(), Error::simple(ErrorKind::AlreadyEncrypted));
    const Dictionary* enc = *doc.get_encrypted();
    EXPECT_EQ(*(*doc.trailer.get("Encrypt"))->reference(), (ObjectId{7, 0}));
    EXPECT_EQ(**enc->get("P"), Object(-4));
    EXPECT_EQ(**enc->get("R"), Object(6));
    EXPECT_EQ(**enc->get("Length"), Object(256));
    EXPECT_NE(**(*doc.get_dictionary({3, 0}))->get("T"), Object::string("title"));
    EXPECT_NE(**(*(*doc.get_object({5, 0}))->stream()->dict.get("Params"))->dict()->get("CheckSum"),
              Object::string("abc"));
    const Bytes bytes = *doc.save_to_bytes();
    for (const std::string& pw : {user, owner, user.substr(0, 127)}) {
      auto back = Document::load_mem_with_password(bytes, pw);
      ASSERT_TRUE(back) << pw << ": " << to_string(back.error());
      EXPECT_TRUE(back->encryption_state);
      EXPECT_FALSE(back->trailer.has("Encrypt"));
      for (const auto& [id, object] : plain.objects) {
        EXPECT_EQ(**back->get_object(id), object) << id.number;
      }
    }
    auto wrong = Document::load_mem_with_password(bytes, "wrong");
    EXPECT_EQ(wrong.error(), Error::simple(ErrorKind::InvalidPassword));
    // No password and a non-empty user password: an error, never an empty document.
    support::log::CaptureSink logs;
    auto none = Document::load_mem(bytes);
    ASSERT_FALSE(none);
    EXPECT_TRUE(logs.contains("PDF is encrypted and requires a password"));
  }
  // Two states for the same passwords differ in every secret.
  auto a = aes256_encryption_state("o", "u", 0xF3C), b = aes256_encryption_state("o", "u", 0xF3C);
  EXPECT_NE(a->file_key, b->file_key);
  EXPECT_NE(a->o_value, b->o_value);
  EXPECT_NE(a->perms_value, b->perms_value);
}

// A document decrypted on load is saved encrypted again, with its /Encrypt
// dictionary as stored (under its old number, with entries the state does
// not model) and its file key, so the same passwords open it; dropping the
// state writes it in the clear.
TEST(Encryption, SavedWithTheSecurityItWasOpenedWith) {
  for (const bool direct : {false, true}) {
    Document doc = sample();
    ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
    const ObjectId enc_id = *(*doc.trailer.get("Encrypt"))->reference();
    (*doc.get_dictionary_mut(enc_id))->set("Producer", Object::string("kept"));
    const Dictionary stored = **doc.get_dictionary(enc_id);
    if (direct) {
      doc.trailer.set("Encrypt", Object(stored));
      doc.objects.erase(enc_id);
    }
    auto opened = Document::load_mem_with_password(*doc.save_to_bytes(), "u");
    ASSERT_TRUE(opened) << to_string(opened.error());
    const ObjectId added = opened->add_object(Object::string("added after opening"));
    const Bytes saved = *opened->save_to_bytes();
    EXPECT_EQ(std::string(saved.begin(), saved.end()).find("added after opening"),
              std::string::npos);
    EXPECT_FALSE(opened->trailer.has("Encrypt"));  // the document in memory stays plain
    EXPECT_FALSE(Document::load_mem(saved));
    for (const char* pw : {"u", "o"}) {
      auto back = Document::load_mem_with_password(saved, pw);
      ASSERT_TRUE(back) << pw << ": " << to_string(back.error());
      EXPECT_EQ(**back->get_object(added), Object::string("added after opening"));
      for (const auto& [id, object] : sample().objects) EXPECT_EQ(**back->get_object(id), object);
      EXPECT_EQ(back->encryption_state->dictionary, stored);
      EXPECT_EQ(back->encryption_state->file_key, opened->encryption_state->file_key);
      // A stored dictionary keeps its number; one written in the trailer gets the next free one.
      const ObjectId expected = direct ? ObjectId{added.number + 1, 0} : enc_id;
      EXPECT_EQ(*back->encryption_state->dictionary_id, expected);
    }
    opened->encryption_state.reset();
    auto plain = Document::load_mem(*opened->save_to_bytes());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->encryption_state);
  }
}

TEST(Encryption, CryptFiltersGivenByReference) {
  // CF, and the filter inside it, as indirect objects: the filters must still
  // be found, or AES data would go through the RC4 default as garbage.
  const Document plain = sample();
  Document doc = sample();
  ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
  Dictionary* enc = *doc.get_dictionary_mut(*(*doc.trailer.get("Encrypt"))->reference());
  Dictionary cf = *(*enc->get("CF"))->dict();
  const ObjectId filter = doc.add_object(**cf.get("StdCF"));
  cf.set("StdCF", filter);
  enc = *doc.get_dictionary_mut(*(*doc.trailer.get("Encrypt"))->reference());
  enc->set("CF", doc.add_object(Object(std::move(cf))));
  auto back = Document::load_mem_with_password(*doc.save_to_bytes(), "u");
  ASSERT_TRUE(back) << to_string(back.error());
  for (const auto& [id, object] : plain.objects) EXPECT_EQ(**back->get_object(id), object);
}

// Some writers put /Encrypt into the trailer as a direct dictionary: the file decrypts all the
// same, and a document holding one counts as encrypted.
TEST(Encryption, DirectEncryptDictionary) {
  const Document plain = sample();
  Document doc = sample();
  ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
  const ObjectId enc_id = *(*doc.trailer.get("Encrypt"))->reference();
  doc.trailer.set("Encrypt", **doc.get_object(enc_id));
  doc.objects.erase(enc_id);
  EXPECT_EQ(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)).error(),
            Error::simple(ErrorKind::AlreadyEncrypted));
  const Bytes bytes = *doc.save_to_bytes();
  for (const char* pw : {"u", "o"}) {
    auto back = Document::load_mem_with_password(bytes, pw);
    ASSERT_TRUE(back) << pw << ": " << to_string(back.error());
    EXPECT_FALSE(back->trailer.has("Encrypt"));
    EXPECT_EQ(back->objects, plain.objects) << pw;
  }
  EXPECT_EQ(Document::load_mem_with_password(bytes, "x").error(),
            Error::simple(ErrorKind::InvalidPassword));
}

// A signature's /Contents is stored in clear: a dictionary of /Type /Sig or
// /DocTimeStamp, a signature field's /V (by reference or direct, /FT its own
// or its parent's), or an entry of the catalog's /Perms (/Type optional
// there). Other strings beside it, and a /Contents elsewhere, are encrypted.
TEST(Encryption, SignatureContentsStayInClear) {
  // Long enough to decrypt as AES data (a vector and whole blocks): a shorter
  // one reads as stored whether or not it is decrypted.
  const auto value = [](char c) { return std::string(48, c); };
  const auto hex = [](const std::string& s) {
    std::string out = "<";
    for (const unsigned char c : s) out += fmt::format("{:02x}", c);
    return out + ">";
  };
  mardo_test::PdfBuilder b;
  b.obj(1,
        "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[6 0 R 7 0 R 11 0 R]>>/Perms<</DocMDP 9 "
        "0 R/UR3<</Contents" +
            hex(value('\x5c')) + ">>>>>>");
  b.obj(2, "<</Type/Pages/Kids[]/Count 0>>");
  b.obj(3, "<</Type/Sig/Contents" + hex(value('\x0a')) + "/Name(signer)>>");
  b.obj(4, "<</Type/DocTimeStamp/Contents" + hex(value('\x3d')) + ">>");
  b.obj(5, "<</Contents" + hex(value('\x6a')) + "/Name(signer)>>");
  b.obj(6, "<</FT/Sig/T(by reference)/V 5 0 R>>");
  b.obj(7, "<</FT/Sig/T(direct)/V<</Contents" + hex(value('\x9d')) + ">>/Contents(not a value)>>");
  b.obj(8, "<</Contents(annotation text)>>");
  b.obj(9, "<</Contents" + hex(value('\x33')) + "/Reference[]>>");
  b.obj(10, "<</Parent 11 0 R/T(kid)/V 12 0 R>>");
  b.obj(11, "<</FT/Sig/T(parent)/Kids[10 0 R]>>");
  b.obj(12, "<</Contents" + hex(value('\x77')) + ">>");
  const auto plain =
      mardo_test::load(b.finish(b.table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                        "<</Size 13/Root 1 0 R/ID[(0123456789abcdef)(x)]>>")));
  ASSERT_TRUE(plain);
  const auto contents = [](const Dictionary& d) { return **d.get("Contents"); };
  Document doc = *plain;
  ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
  for (const ObjectId id :
       {ObjectId{3, 0}, ObjectId{4, 0}, ObjectId{5, 0}, ObjectId{9, 0}, ObjectId{12, 0}})
    EXPECT_EQ(contents(**doc.get_dictionary(id)), contents(**plain->get_dictionary(id)))
        << id.number;
  const Dictionary& direct = **doc.get_dictionary({7, 0});
  EXPECT_EQ(contents(*(*direct.get("V"))->dict()),
            Object::string(value('\x9d'), StringForm::Hexadecimal));
  const auto ur3 = [&](const Document& d) {
    return contents(*(*(*(*d.get_dictionary({1, 0}))->get("Perms"))->dict()->get("UR3"))->dict());
  };
  EXPECT_EQ(ur3(doc), ur3(*plain));
  for (const ObjectId id : {ObjectId{7, 0}, ObjectId{8, 0}})
    EXPECT_NE(contents(**doc.get_dictionary(id)), contents(**plain->get_dictionary(id)))
        << id.number;
  EXPECT_NE(**(*doc.get_dictionary({3, 0}))->get("Name"), Object::string("signer"));
  // Loaded, and saved again under the security it was opened with.
  const Bytes once = *doc.save_to_bytes();
  auto opened = Document::load_mem_with_password(once, "u");
  ASSERT_TRUE(opened) << to_string(opened.error());
  EXPECT_EQ(opened->objects, plain->objects);
  auto twice = Document::load_mem_with_password(*opened->save_to_bytes(), "u");
  ASSERT_TRUE(twice) << to_string(twice.error());
  EXPECT_EQ(twice->objects, plain->objects);
  // The read-only model reads them so too: by /Type, and through the field.
  auto pdf = read_side(once, "u");
  ASSERT_TRUE(pdf);
  const auto read = [&](const pdf_syntax::Dict& d) {
    const auto s = d.get<pdf_syntax::String>("Contents");
    return Object::string(std::string(s->as_bytes().begin(), s->as_bytes().end()));
  };
  const auto at = [&](std::int32_t n) { return *pdf->xref().get<pdf_syntax::Dict>({n, 0}); };
  EXPECT_EQ(read(at(3)), Object::string(value('\x0a')));
  EXPECT_EQ(read(at(4)), Object::string(value('\x3d')));
  EXPECT_EQ(read(*at(6).get<pdf_syntax::Dict>("V")), Object::string(value('\x6a')));
  EXPECT_EQ(read(*at(7).get<pdf_syntax::Dict>("V")), Object::string(value('\x9d')));
  EXPECT_EQ(read(*at(10).get<pdf_syntax::Dict>("V")), Object::string(value('\x77')));
  const auto perms = *at(1).get<pdf_syntax::Dict>("Perms");
  EXPECT_EQ(read(*perms.get<pdf_syntax::Dict>("DocMDP")), Object::string(value('\x33')));
  EXPECT_EQ(read(*perms.get<pdf_syntax::Dict>("UR3")), Object::string(value('\x5c')));
  EXPECT_EQ(read(at(7)), Object::string("not a value"));
  EXPECT_EQ(read(at(8)), Object::string("annotation text"));
}

// A header naming another number is read as the plain load reads it: never
// in the place of the object the table's own entry gives that number (a font
// headed as the page's content), else under its own number. Damaged headers
// that the plain load does not read (a broken keyword, number 0) are not read
// either.
TEST(Encryption, HeadersAreReadAsInThePlainLoad) {
  mardo_test::PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.obj(3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>/X 6 0 R>>");
  b.obj(4, "<</Length 9>>stream\nBT ET q Q\nendstream");
  b.obj(5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  b.obj(6, "(six)");
  b.obj(7, "(seven)");
  b.obj(8, "(eight)");
  // Past 9, so that the encrypted file's /Encrypt does not take that number.
  b.obj(10, "(ten)");
  const auto plain = mardo_test::load(b.finish(
      b.table({1, 2, 3, 4, 5, 6, 7, 8, 10}, "<</Size 11/Root 1 0 R/ID[(0123456789abcdef)(x)]>>")));
  ASSERT_TRUE(plain);
  std::vector<std::map<ObjectId, Object>> loaded;
  for (const bool encrypted : {false, true}) {
    Document doc = *plain;
    if (encrypted) {
      ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
    }
    std::string bytes = mardo_test::to_string(*doc.save_to_bytes());
    for (const auto& [from, to] : {std::pair{"\n5 0 obj", "\n4 0 obj"},
                                   {"\n6 0 obj", "\n9 0 obj"},
                                   {"\n7 0 obj", "\n7 0 obk"},
                                   {"\n8 0 obj", "\n0 0 obj"}}) {
      const auto at = bytes.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      bytes.replace(at, std::string_view(from).size(), to);
    }
    // The load's own reading: the walk that closes a load would take the
    // read side's reading of an object read otherwise, and hide the fault.
    auto back = Reader::load_objects(mardo_test::as_bytes(bytes),
                                     encrypted ? std::optional<std::string>("u") : std::nullopt)
                    .document;
    ASSERT_TRUE(back) << encrypted << ": " << to_string(back.error());
    EXPECT_EQ(**back->get_object({4, 0}), **plain->get_object({4, 0})) << encrypted;
    EXPECT_EQ(**back->get_object({9, 0}), Object::string("six")) << encrypted;
    loaded.push_back(back->objects);
  }
  EXPECT_EQ(loaded[0], loaded[1]);
}

TEST(Encryption, ObjectRules) {
  EncryptionState state = *aes256_encryption_state("o", "u", 0xF3C);
  state.encrypt_metadata = false;
  Dictionary xref;
  xref.set("Type", "XRef");
  xref.set("ID", Array{Object::string("keep")});
  Object xs(Stream::make(xref, {1, 2, 3}));
  const Object xs_before = xs;
  ASSERT_TRUE(encrypt_object(state, {9, 0}, xs));
  EXPECT_EQ(xs, xs_before);  // cross-reference streams stay untouched, their strings too
  Dictionary meta;
  meta.set("Type", "Metadata");
  Object ms(Stream::make(meta, {1}));
  const Object ms_before = ms;
  ASSERT_TRUE(encrypt_object(state, {9, 0}, ms));
  EXPECT_EQ(ms, ms_before);
  // A stream naming the Identity crypt filter keeps its bytes.
  Dictionary crypt;
  crypt.set("Filter", Array{Object(Name{"Crypt"})});
  Dictionary parms;
  parms.set("Name", "Identity");
  crypt.set("DecodeParms", parms);
  Object cs(Stream::make(crypt, {4, 5}));
  ASSERT_TRUE(encrypt_object(state, {9, 0}, cs));
  EXPECT_EQ(cs.stream()->content, (Bytes{4, 5}));
  EXPECT_EQ(state.encode().entries()[0].first, "Filter");
}

// Embedded files take /EFF when it is given; a stream's own Crypt filter still wins, named in
// one decode-parameter dictionary or in the array entry at its place in the chain.
TEST(Encryption, StreamsChooseTheirCryptFilter) {
  struct Row {
    const char* dict;
    std::optional<std::string> stream_filter, eff;  // none: absent
    bool encrypted;
  };
  const auto none = std::nullopt;
  const std::vector<Row> rows = {
      {"<</Type/EmbeddedFile>>", "Identity", "StdCF", true},
      {"<<>>", "Identity", "StdCF", false},
      {"<</Type/EmbeddedFile>>", "Identity", none, false},
      {"<</Type/EmbeddedFile>>", "StdCF", "Identity", false},
      {"<</Type/EmbeddedFile/Filter/Crypt/DecodeParms<</Name/Identity>>>>", "Identity", "StdCF",
       false},
      {"<</Type/EmbeddedFile/Filter/Crypt>>", "StdCF", "StdCF", false},
      {"<</Filter[/Crypt/FlateDecode]/DecodeParms[<</Name/StdCF>> null]>>", "Identity", none, true},
      {"<</Filter[/FlateDecode/Crypt]/DecodeParms[null<</Name/StdCF>>]>>", "Identity", none, true},
      {"<</Filter[/FlateDecode/Crypt]/DecodeParms[<</Name/StdCF>>]>>", "StdCF", none, false},
      // A name CF does not define, the empty one included, is read as stored, as
      // the read-only model reads it, and so is an absent /StmF: the format's
      // default, Identity, once crypt filters choose.
      {"<<>>", "Unlisted", none, false},
      {"<<>>", "", none, false},
      {"<</Type/EmbeddedFile>>", "StdCF", "", false},
      {"<</Filter/Crypt/DecodeParms<</Name/>>>>", "StdCF", none, false},
      {"<<>>", none, none, false},
  };
  for (const Row& r : rows) {
    EncryptionState state = *aes256_encryption_state("o", "u", 0xF3C);
    state.stream_filter = r.stream_filter;
    state.embedded_file_filter = r.eff;
    parser::Cursor c{mardo_test::as_bytes(r.dict), 0};
    Object s(Stream::make(*parser::dictionary(c), {1, 2, 3}));
    ASSERT_TRUE(encrypt_object(state, {9, 0}, s)) << r.dict;
    EXPECT_EQ(s.stream()->content != Bytes({1, 2, 3}), r.encrypted)
        << r.dict << " StmF " << r.stream_filter.value_or("(absent)") << " EFF "
        << r.eff.value_or("(absent)");
  }
  // A stream's own filter named Identity is Identity, even where /CF defines the name.
  {
    EncryptionState state = *aes256_encryption_state("o", "u", 0xF3C);
    state.crypt_filters["Identity"] = state.crypt_filters.at("StdCF");
    state.stream_filter = "Identity";
    parser::Cursor c{mardo_test::as_bytes("<</Filter/Crypt/DecodeParms<</Name/Identity>>>>"), 0};
    Object s(Stream::make(*parser::dictionary(c), {1, 2, 3}));
    ASSERT_TRUE(encrypt_object(state, {9, 0}, s));
    EXPECT_EQ(s.stream()->content, Bytes({1, 2, 3}));
  }
  // Written into /Encrypt and read back on load: only the attachment was encrypted.
  Document doc = sample();
  EncryptionState state = *aes256_encryption_state("o", "u", 0xF3C);
  state.stream_filter = state.string_filter = "Identity";
  state.embedded_file_filter = "StdCF";
  ASSERT_TRUE(doc.encrypt(state));
  EXPECT_EQ(**(*doc.get_encrypted())->get("EFF"), Object(Name{"StdCF"}));
  EXPECT_EQ((*doc.get_object({4, 0}))->stream()->content, mardo_test::to_bytes("BT ET q Q"));
  EXPECT_NE((*doc.get_object({5, 0}))->stream()->content, mardo_test::to_bytes("file"));
  auto back = Document::load_mem_with_password(*doc.save_to_bytes(), "u");
  ASSERT_TRUE(back) << to_string(back.error());
  EXPECT_EQ(back->encryption_state->embedded_file_filter, "StdCF");
  EXPECT_EQ((*back->get_object({5, 0}))->stream()->content, mardo_test::to_bytes("file"));
}

// /StmF and /StrF give the crypt filter the read-only model takes: a name CF
// lacks, or defines with a method no reader knows, reads as stored, the empty
// name included, and an entry's /Type does not count. A save writes them so,
// or the reload would read other bytes than the load held: data sealed under
// a name that reads as stored stays sealed, never unsealed by a save.
TEST(Encryption, CryptFiltersAreTheReadOnlyModels) {
  const Document plain = sample();
  const struct {
    const char* cf;
    const char* names;  // /StmF and /StrF in place of StdCF
    bool encrypted;     // under StdCF's AES-256, else as stored
    bool sealed;        // the load reads the sealed data as stored
  } rows[] = {{"<<>>", "", false, false},
              {"<</StdCF<</CFM/AESV0/Length 16>>>>", "", false, false},
              {"<</StdCF<</Type/Filter/CFM/AESV3>>>>", "", true, false},
              {"<</StdCF<</CFM/AESV3>>>>", "/StmF/ /StrF/", true, true},
              {"<</StdCF<</CFM/AESV3>>>>", "/StmF/Identity/StrF/Identity", true, true},
              {"<</StdCF<</CFM/AESV3>>>>", "/StmF/Undefined/StrF/", true, true},
              {"<</StdCF<</CFM/AESV3>>/A<</CFM/AESV0>>>>", "/StmF/A/StrF/A", true, true},
              // Names that are not UTF-8 are looked up as the read-only model
              // looks them up: any one finds the filter another one names.
              {"<</StdCF<</CFM/AESV3>>/\xff<</CFM/AESV3>>>>", "/StmF/\xfe/StrF/\xfe", true, false}};
  for (const auto& row : rows) {
    const std::string trace = std::string(row.cf) + " " + row.names;
    Document doc = sample();
    EncryptionState state = *aes256_encryption_state("o", "u", 0xF3C);
    if (!row.encrypted) state.crypt_filters.clear();
    ASSERT_TRUE(doc.encrypt(state));
    const ObjectId encrypt = *(*doc.trailer.get("Encrypt"))->reference();
    Dictionary& dict = **doc.get_dictionary_mut(encrypt);
    parser::Cursor c{mardo_test::as_bytes(row.cf), 0};
    dict.set("CF", Object(*parser::dictionary(c)));
    parser::Cursor n{mardo_test::as_bytes(row.names), 0};
    parser::dictionary_entries(n, dict);
    // Where /StmF and /StrF still name StdCF the load reads the plain
    // objects, else the sealed ones as stored.
    std::map<ObjectId, Object> shown = row.sealed ? doc.objects : plain.objects;
    shown.erase(encrypt);
    EXPECT_EQ((*doc.get_object({4, 0}))->stream()->content != mardo_test::to_bytes("BT ET q Q"),
              row.encrypted)
        << trace;
    auto back = Document::load_mem_with_password(*doc.save_to_bytes(), "u");
    ASSERT_TRUE(back) << trace << ": " << to_string(back.error());
    EXPECT_EQ(back->objects, shown) << trace;
    auto again = Document::load_mem_with_password(*back->save_to_bytes(), "u");
    ASSERT_TRUE(again) << trace << ": " << to_string(again.error());
    EXPECT_EQ(again->objects, shown) << trace;
  }
  // Without /StmF or /StrF both models read that kind of data as stored (the
  // format's default, Identity), also once the table is damaged and the load
  // takes the repair road; the other kind still decrypts.
  for (const char* key : {"StmF", "StrF"}) {
    for (const bool damaged : {false, true}) {
      const std::string trace = std::string(key) + (damaged ? " damaged" : "");
      Document doc = sample();
      ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "", 0xF3C)));
      const Document sealed = doc;
      const ObjectId encrypt = *(*doc.trailer.get("Encrypt"))->reference();
      (*doc.get_dictionary_mut(encrypt))->remove(key);
      Bytes bytes = *doc.save_to_bytes();
      if (damaged) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        for (std::size_t at = text.rfind("startxref") + 9; at < bytes.size(); ++at)
          if (bytes[at] >= '0' && bytes[at] <= '9') bytes[at] = '1';
      }
      auto back = Document::load_mem(bytes);
      ASSERT_TRUE(back) << trace << ": " << to_string(back.error());
      const bool streams = std::string_view(key) == "StmF";
      const Document& stream_from = streams ? sealed : plain;
      const Document& string_from = streams ? plain : sealed;
      EXPECT_EQ(**back->get_object({4, 0}), **stream_from.get_object({4, 0})) << trace;
      EXPECT_EQ(**(*back->get_dictionary({3, 0}))->get("T"),
                **(*string_from.get_dictionary({3, 0}))->get("T"))
          << trace;
      auto pdf = read_side(bytes, "");
      ASSERT_TRUE(pdf) << trace;
      const auto page = pdf->xref().get<pdf_syntax::Dict>({3, 0});
      const auto title = page->get<pdf_syntax::String>("T");
      EXPECT_EQ(std::string(title->as_bytes().begin(), title->as_bytes().end()),
                (*(*string_from.get_dictionary({3, 0}))->get("T"))->str()->bytes)
          << trace;
    }
  }
}

// Both models read the encryption dictionary by one rule: what each entry's
// spelling gives (a reference followed once, a real truncated, another type
// absent) is one reading, so a file opens in both or in neither. The R3 key of
// the read side's handler fixtures (user password "user"), with V 2 and with
// AESV2 crypt filters; the objects hold nothing to decrypt.
TEST(Encryption, DictionaryReadOneWayByBothModels) {
  const std::string ou =
      "/O<0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>"
      "/U<d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4>";
  const std::string v2 = "/Filter/Standard/V 2/R 3/Length 128/P -4" + ou;
  const std::string v4 =
      "/Filter/Standard/V 4/R 4/Length 128/P -4/CF<</StdCF<</CFM/AESV2/Length 16>>>>"
      "/StmF/StdCF/StrF/StdCF" +
      ou;
  const struct {
    const char* name;
    std::string encrypt;
    std::map<std::uint32_t, std::string> named;  // objects 10 and on
    bool opens;
  } rows[] = {
      {"V 2", "<<" + v2 + ">>", {}, true},
      {"entries by reference",
       "<</Filter 14 0 R/V 10 0 R/R 11 0 R/Length 13 0 R/P 12 0 R" + ou + ">>",
       {{10, "2"}, {11, "3"}, {12, "-4"}, {13, "128"}, {14, "/Standard"}},
       true},
      {"reals", "<</Filter/Standard/V 2.0/R 3.7/Length 128.5/P -4.0" + ou + ">>", {}, true},
      {"a reference to a reference", "<<" + v2 + "/V 10 0 R>>", {{10, "11 0 R"}, {11, "2"}}, false},
      {"EncryptMetadata below revision 4",
       "<<" + v2 + "/EncryptMetadata 10 0 R>>",
       {{10, "false"}},
       true},
      {"V 4", "<<" + v4 + ">>", {}, true},
      {"CF, its filter and CFM by reference",
       "<<" + v4 + "/CF 10 0 R>>",
       {{10, "<</StdCF 11 0 R>>"}, {11, "<</CFM 12 0 R/Length 16>>"}, {12, "/AESV2"}},
       true},
      {"CF a stream",
       "<<" + v4 + "/CF 10 0 R>>",
       {{10, test_support::stream("/StdCF<</CFM/AESV2>>", "")}},
       true},
      {"StmF and StrF by reference",
       "<<" + v4 + "/StmF 10 0 R/StrF 10 0 R>>",
       {{10, "/StdCF"}},
       true},
      {"StmF and StrF absent",
       "<</Filter/Standard/V 4/R 4/Length 128/P -4/CF<</StdCF<</CFM/AESV2>>>>" + ou + ">>",
       {},
       true},
      {"EncryptMetadata not a boolean", "<<" + v4 + "/EncryptMetadata/false>>", {}, true},
      // From revision 4 on it enters the key, which then is not this file's.
      {"EncryptMetadata false by reference",
       "<<" + v4 + "/EncryptMetadata 10 0 R>>",
       {{10, "false"}},
       false},
  };
  for (const auto& row : rows) {
    mardo_test::PdfBuilder b;
    b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
    b.obj(4, row.encrypt);
    std::vector<std::uint32_t> numbers = {1, 2, 3, 4};
    for (const auto& [n, body] : row.named) {
      b.obj(n, body);
      numbers.push_back(n);
    }
    const std::string file = b.finish(b.table(
        numbers,
        "<</Size 20/Root 1 0 R/Encrypt 4 0 R/ID[<00112233445566778899aabbccddeeff><00>]>>"));
    auto doc = Document::load_mem_with_password(mardo_test::as_bytes(file), "user");
    auto pdf = read_side(mardo_test::as_bytes(file), "user");
    ASSERT_EQ(doc.has_value(), row.opens) << row.name;
    ASSERT_EQ(pdf.has_value(), row.opens) << row.name;
    if (!row.opens) continue;
    // The dictionary a save writes holds what the references named.
    const auto text = [](const pdf_syntax::crypto::EncryptDict& d) {
      const auto str = [](const auto& b) {
        return b ? fmt::format("{:02x}", fmt::join(*b, "")) : "-";
      };
      std::string out = fmt::format(
          "Filter {} V {} R {} Length {} P {} meta {} StmF {} StrF {} EFF {} O {} U {} OE {} UE {} "
          "Perms {} CF",
          d.filter.value_or("-"), d.v.value_or(0), d.r.value_or(0), d.length.value_or(0),
          d.p.value_or(0), d.encrypt_metadata.value_or(true), d.stm_f.value_or("-"),
          d.str_f.value_or("-"), d.eff.value_or("-"), str(d.o), str(d.u), str(d.oe), str(d.ue),
          str(d.perms));
      for (const auto& f : d.crypt_filters)
        out += fmt::format(" {}:{}:{}", f.key, f.cfm.value_or("-"), f.length.value_or(0));
      return out;
    };
    const auto mine = read_encryption(doc->encryption_state->dictionary);
    // The read side reads the dictionary before anything is decrypted: so
    // it reads it in a copy that names no encryption.
    std::string unsealed = file;
    unsealed.replace(unsealed.rfind("/Encrypt"), 8, "/Encrypx");
    auto plain = read_side(mardo_test::as_bytes(unsealed), "");
    ASSERT_TRUE(plain) << row.name;
    const auto theirs =
        pdf_syntax::crypto::read_encrypt_dict(*plain->xref().get<pdf_syntax::Dict>({4, 0}));
    EXPECT_TRUE(mine == theirs) << row.name << "\n" << text(mine) << "\n" << text(theirs);
    for (const auto& [key, value] : doc->encryption_state->dictionary)
      EXPECT_FALSE(value.reference()) << row.name << " " << key;
  }
}

// A /CF whose many entries all name one large dictionary: the read-only
// model reads that dictionary once, and the load, which would copy it into
// every entry, stops at its budget with a clear error.
TEST(Encryption, ReferencesInTheDictionaryAreBounded) {
  std::string filters, keys;
  for (int i = 0; i < 1000; ++i) {
    filters += fmt::format("/F{} 10 0 R", i);
    keys += fmt::format("/K{} 1", i);
  }
  mardo_test::PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
  b.obj(4, "<</Filter/Standard/V 4/R 4/Length 128/P -4/CF<<" + filters +
               ">>/StmF/F0/StrF/F0"
               "/O<0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>"
               "/U<d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4>>>");
  b.obj(10, "<<" + keys + "/CFM/AESV2>>");
  const std::string file = b.finish(
      b.table({1, 2, 3, 4, 10},
              "<</Size 11/Root 1 0 R/Encrypt 4 0 R/ID[<00112233445566778899aabbccddeeff><00>]>>"));
  EXPECT_TRUE(read_side(mardo_test::as_bytes(file), "user"));
  auto doc = Document::load_mem_with_password(mardo_test::as_bytes(file), "user");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind, ErrorKind::OverlappingData) << to_string(doc.error());
}

// A revision 6 /Perms that does not match /P or /EncryptMetadata (or has
// another length, or is absent) is damage, not a wrong password: either
// password opens the file, with a warning, a wrong one still fails, and a
// save writes a /Perms that matches the /P and /EncryptMetadata it writes.
TEST(Encryption, PermsThatDoNotMatchAreNoWrongPassword) {
  const std::vector<std::pair<std::string, std::function<void(Dictionary&)>>> rows = {
      {"as written", [](Dictionary&) {}},
      {"Perms zeroed",
       [](Dictionary& d) { d.set("Perms", Object::string(std::string(16, '\0'))); }},
      {"P lowered by 4", [](Dictionary& d) { d.set("P", Object(-8)); }},
      {"EncryptMetadata false", [](Dictionary& d) { d.set("EncryptMetadata", Object(false)); }},
      {"Perms of 15 bytes",
       [](Dictionary& d) { d.set("Perms", Object::string(std::string(15, 'p'))); }},
      {"Perms absent", [](Dictionary& d) { d.remove("Perms"); }},
  };
  for (const auto& [name, damage] : rows) {
    Document doc = sample();
    ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
    const ObjectId enc_id = *(*doc.trailer.get("Encrypt"))->reference();
    damage(**doc.get_dictionary_mut(enc_id));
    const bool clean = name == "as written";
    const auto a = *PasswordAlgorithm::try_from(doc);
    const Bytes bytes = *doc.save_to_bytes();
    for (const std::string pw : {"u", "o"}) {
      const auto key = a.compute_file_encryption_key(doc, pw);
      ASSERT_TRUE(key) << name << " " << pw;
      EXPECT_EQ(bool(a.validate_permissions(*key)), clean) << name;
      support::log::CaptureSink logs;
      auto opened = Document::load_mem_with_password(bytes, pw);
      ASSERT_TRUE(opened) << name << " " << pw << ": " << to_string(opened.error());
      EXPECT_EQ(logs.contains(support::log::Level::Warn, "/Perms does not match"), !clean) << name;
      EXPECT_EQ(**opened->get_object({3, 0}), **sample().get_object({3, 0})) << name;
      // Saved again: its /Perms matches the /P and /EncryptMetadata written.
      opened->add_object(Object::string("edit"));
      const Bytes saved = *opened->save_to_bytes();
      logs.clear();
      auto back = Document::load_mem_with_password(saved, pw);
      ASSERT_TRUE(back) << name;
      EXPECT_FALSE(logs.contains("/Perms does not match")) << name;
      const Dictionary& written = back->encryption_state->dictionary;
      EXPECT_EQ(**written.get("P"), **(*doc.get_dictionary(enc_id))->get("P")) << name;
    }
    EXPECT_EQ(a.compute_file_encryption_key(doc, "wrong").error().kind, K::IncorrectPassword);
    EXPECT_EQ(Document::load_mem_with_password(bytes, "wrong").error(),
              Error::simple(ErrorKind::InvalidPassword));
  }
}

TEST(Encryption, R4FilesDecryptWithEitherPassword) {
  // Built by hand as a writer of revision 4 would: V 4, AESV2 for streams and strings.
  Document doc = sample();
  PasswordAlgorithm a;
  a.version = 4;
  a.revision = 4;
  a.key_length = 128;
  a.permissions = -4;
  a.o_value = *a.compute_hashed_owner_password_r4(std::string_view("owner"), "user");
  a.u_value = *a.compute_hashed_user_password_r3_r4(doc, "user");
  EXPECT_TRUE(a.authenticate_user_password(doc, "user"));
  EXPECT_TRUE(a.authenticate_owner_password(doc, "owner"));
  EXPECT_EQ(a.authenticate_user_password(doc, "owner").error().kind, K::IncorrectPassword);
  Document no_id = doc;
  no_id.trailer.remove("ID");
  EXPECT_EQ(a.authenticate_user_password(no_id, "user").error().kind, K::MissingFileID);
}

// The bytes "endobj" inside an object (here a name, which encryption leaves
// as it is) do not end it: the encrypted load keeps every object whole.
TEST(Encryption, ObjectsHoldingTheBytesEndobjSurvive) {
  mardo_test::PdfBuilder b;
  b.obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>");
  b.obj(4, "<</Title(Report)/endobj 3/Author(A)>>");
  auto doc = mardo_test::load(b.finish(
      b.table({1, 2, 3, 4}, "<</Size 5/Root 1 0 R/Info 4 0 R/ID[(0123456789abcdef)(x)]>>")));
  ASSERT_TRUE(doc);
  const Document plain = *doc;
  ASSERT_TRUE(doc->encrypt(*aes256_encryption_state("o", "", 0xF3C)));
  const Bytes saved = *doc->save_to_bytes();
  ASSERT_NE(std::string(saved.begin(), saved.end()).find("/endobj 3"), std::string::npos);
  auto back = Document::load_mem(saved);
  ASSERT_TRUE(back) << to_string(back.error());
  for (const auto& [id, object] : plain.objects) EXPECT_EQ(**back->get_object(id), object);
  EXPECT_EQ(*back->trailer.get("Info").value(), Object(ObjectId{4, 0}));
}

// Encrypted objects are bound to their numbers: numbers above what readers
// accept are renumbered before encryption in place, and a document
// decrypted on load is renumbered as it is sealed again.
TEST(Encryption, NumbersAboveTheLimitRenumberedFirst) {
  const auto with_high = [](Document& doc) {
    const ObjectId high{kMaxObjectNumber + 5, 0};
    doc.objects[high] = Object::string("high");
    (*doc.get_dictionary_mut({1, 0}))->set("High", high);
    doc.max_id = high.number;
  };
  const auto check = [](const Bytes& saved) {
    auto back = Document::load_mem_with_password(saved, "u");
    ASSERT_TRUE(back) << to_string(back.error());
    EXPECT_LE(back->objects.rbegin()->first.number, kMaxObjectNumber);
    EXPECT_EQ(**get_deref(**back->catalog(), "High", *back), Object::string("high"));
    EXPECT_EQ(back->get_pages().size(), 1u);
  };
  Document doc = sample();
  with_high(doc);
  ASSERT_TRUE(doc.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
  const Bytes encrypted = *doc.save_to_bytes();
  check(encrypted);
  Document plain = sample();
  ASSERT_TRUE(plain.encrypt(*aes256_encryption_state("o", "u", 0xF3C)));
  auto sealed = Document::load_mem_with_password(*plain.save_to_bytes(), "u");
  ASSERT_TRUE(sealed);
  with_high(*sealed);
  check(*sealed->save_to_bytes());
}

}  // namespace
}  // namespace tarnwick_mardo::encryption
