// The standard security handler over encryption-dictionary values.
//
// Fixtures: the /Encrypt values, the file key and the encrypted /Title of
// small files made from one plain file (a /Title of "Secret title" in object
// 2, /ID <00112233445566778899aabbccddeeff>) with
//   qpdf --allow-weak-crypto --static-id --object-streams=disable
//        --encrypt user owner <40|128|256> [--use-aes=y|n] [--force-V4]
//        [--force-R5] [--cleartext-metadata] -- plain.pdf out.pdf
// and the key from `qpdf --show-encryption-key`. Cases qpdf cannot write (RC4
// crypt filters with a 40-bit key, /Length 40 with AESV2, no /ID) come from
// the independent generator fixtures/crypto/rc4_vectors.py.
#include <gtest/gtest.h>

#include <string>

#include "pdf-syntax/crypto/handler.hpp"
#include "pdf-syntax/crypto/password.hpp"
#include "support/tests/crypto_hex.hpp"

using namespace pdf_syntax::crypto;
using crypto_test::bytes_of;
using crypto_test::hex;
using crypto_test::unhex;

namespace {

// For revisions 2 to 4 the first /ID string is hashed into the file key, so those fixtures open
// only with these 16 bytes. Revisions 5 and 6 leave it out of the key.
const auto kId = unhex("00112233445566778899aabbccddeeff");
constexpr std::string_view kTitle = "Secret title";

// Base of the other builders: the entries a revision 2 or 3 file has, with no crypt filters and no
// /OE or /UE. Both hex strings must be non-null, and their decoded bytes are kept at whatever
// length they have, so a caller can pass 32 or 48 bytes.
EncryptDict rc4_dict(std::uint8_t v, std::uint8_t r, std::optional<std::uint16_t> length,
                     const char* o, const char* u) {
  EncryptDict d;
  d.filter = "Standard";
  d.v = v;
  d.r = r;
  d.length = length;
  d.o = unhex(o);
  d.u = unhex(u);
  // As 32 bits this is 0xFFFFFFFC. Up to revision 4 the value is part of the key hash, so changing
  // it here would make those fixtures refuse their passwords.
  d.p = -4;
  return d;
}

// Adds one crypt filter used for both streams and strings. The two lengths are separate inputs:
// the 40-bit rows pass length 40 (bits, for the dictionary) and cf_length 5 (bytes, for the
// filter).
EncryptDict cf_dict(std::uint8_t v, std::uint8_t r, std::optional<std::uint16_t> length,
                    const char* cfm, std::uint16_t cf_length, const char* o, const char* u) {
  EncryptDict d = rc4_dict(v, r, length, o, u);
  // The entry's name has to equal stm_f and str_f below. A name that is not in the table resolves
  // to Identity, and the title would then come back still encrypted.
  d.crypt_filters = {{"StdCF", cfm, cf_length}};
  d.stm_f = "StdCF";
  d.str_f = "StdCF";
  return d;
}

// Shared shape of revisions 5 and 6, which differ in how the password is hashed, not in their
// entries. /O and /U hold 48 bytes here: a 32-byte hash, an 8-byte validation salt and an 8-byte
// key salt. /OE and /UE each hold the 32-byte file key, wrapped under a key made from the owner or
// the user password.
EncryptDict aesv3_dict(std::uint8_t r, const char* o, const char* u, const char* oe,
                       const char* ue) {
  EncryptDict d = cf_dict(5, r, 256, "AESV3", 32, o, u);
  d.oe = unhex(oe);
  d.ue = unhex(ue);
  return d;
}

// One /O and /U pair serves the revision 3 and revision 4 rows with 128 bits, because neither /V
// nor the crypt filter enters the key hash. That is why those rows also expect the same file key,
// 2e76247e...
const char* kO128 = "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671";
// From revision 3 on only the first 16 bytes of /U are compared. The second half is filler: the
// generator's rows have zeros there and must open just the same.
const char* kU128 = "d798239dd347dc3afe3dd10515bb58430122456a91bae5134273a6db134c87c4";
// Counting bytes instead of a real owner entry. They still feed the key hash, but no owner
// password belongs to them, so rows using this value set owner to nullptr.
const char* kOSynth = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Returned by value, so a test can remove or shorten entries in its own copy without touching the
// row in documents().
EncryptDict r6_dict() {
  return aesv3_dict(6,
                    "6a9e04969ae0a45e7d425b4cc67508bd50f21b01695e830482143e43d49f56a1"
                    "cb9335c2da155a8841ebbf7fd61a5463",
                    "624922e49938ad5b854a6588df1f4b3c3355f1577c343dab8e4804e37863aed1"
                    "1b8ae21c2e0bbcad407181a0ea3b8be5",
                    "049911a68a240165b938cc49e6c7948c22d015e7a8ad6a65a133951620ace0e7",
                    "c939b929c3ee806287452bb3e8d6bb4735cd6a198fb9b06fc3c943f6e75fe983");
}

// One file that must open. The user password and the key are always needed, while owner and title
// may be null to skip their checks.
struct Doc {
  const char* name;
  EncryptDict dict;
  // An empty vector stands for a trailer without /ID.
  std::vector<std::uint8_t> id;
  const char* user;   // opens as user password
  const char* owner;  // opens as owner password (nullptr: not tried)
  // The key as the decryptor holds it, after any completion. A 40-bit key under /V 4 is therefore
  // 16 bytes (0bd2b2ee80 and eleven zeros), while the plain 40-bit row at revision 2 stays at 5
  // bytes.
  const char* key;    // expected file key
  // nullptr skips the decryption. The length follows the cipher: RC4 keeps the 12 bytes of the
  // title, AES stores 32, a 16-byte IV and one padded block.
  const char* title;  // the encrypted title of object 2
};

// Covers revisions 2 to 6. Within a row /O, /U, key and title belong together: they come from one
// password pair and one set of parameters, so none of them can be changed alone.
std::vector<Doc> documents() {
  EncryptDict meta = cf_dict(4, 4, 128, "AESV2", 16, kO128,
                             "4ce462854e8df78de5f814850ddb996d0122456a91bae5134273a6db134c87c4");
  // At revision 4 a false value adds four 0xFF bytes to the key hash. /O stays kO128 since it does
  // not depend on this flag, but /U, the file key and the title all differ from the "R4 AESV2"
  // row.
  meta.encrypt_metadata = false;
  return {
      {"R2 40-bit",
       rc4_dict(1, 2, 40, "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
                "b1f625689bca1356d125453c43cfa750c0296b5c271c03f1cc359fa658a4fa21"),
       kId, "user", "owner", "77867d7fae", "e8c195f00285d69ccc213f6b"},
      {"R3 128-bit", rc4_dict(2, 3, 128, kO128, kU128), kId, "user", "owner",
       "2e76247e4b9d5c6aa46d224a2e740d27", "6587c50db72272f4c69d9e0b"},
      {"R3 empty user password",
       rc4_dict(2, 3, 128, "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
                "60cb14e897d58381f951427876a780410122456a91bae5134273a6db134c87c4"),
       kId, "", "owner", "8307780609c4a1fb1c5420a245859290", "6084396f6777c73fcd0621ed"},
      // /Length missing at revision 3: the 40-bit default fails, 128 bits opens.
      {"R3 without /Length", rc4_dict(2, 3, std::nullopt, kO128, kU128), kId, "user", "owner",
       "2e76247e4b9d5c6aa46d224a2e740d27", "6587c50db72272f4c69d9e0b"},
      {"R4 RC4 crypt filter", cf_dict(4, 4, 128, "V2", 16, kO128, kU128), kId, "user", "owner",
       "2e76247e4b9d5c6aa46d224a2e740d27", "6587c50db72272f4c69d9e0b"},
      {"R4 AESV2", cf_dict(4, 4, 128, "AESV2", 16, kO128, kU128), kId, "user", "owner",
       "2e76247e4b9d5c6aa46d224a2e740d27",
       "a495508dad6a36a3c1c3d58295fa117e46cff4a9c8711da8ddbd3ec081fb6b33"},
      {"R4 AESV2 cleartext metadata", meta, kId, "user", "owner",
       "d2e7baee41ee7ca3218c13d7d57b328c",
       "659f487e5c30bb3e79e48e6b7d172bd6d94c326f23005d38a0f01cae0add9da3"},
      {"R5 AESV3",
       aesv3_dict(5,
                  "cd082407172ddf10cf0f0672cf34b22723ea87c081bbb6d15141dd0eb3444c16"
                  "ccbb2897ef30e3f28cf8bab252e02047",
                  "aac1ce82503a0dc3f1387d71dcadba12ea312fb413c7dc9e1a2182353d330c74"
                  "b106d21b5cab360649258ed3a783ca41",
                  "3b9fd5937eca77cf026303d465ee0eaf8ee94495b41a69c76b74004801f1401e",
                  "cb14c0e175c67a93941c9d0b5910e1e67f7017ea1cd447dda20d7023fa6e547e"),
       kId, "user", "owner", "33fcf40f4819dc69a013b70b67e7a3f56445b0562e7c6e0312edd12b383448af",
       "775bc37317b635c70232b77630a87360b9473320bb6a245d13a12f9958b313e2"},
      {"R6 AESV3", r6_dict(), kId, "user", "owner",
       "efccb0564dccd9a273efec89acd82f7902143010eaf909c3c776b340d04308ad",
       "66db45ec3fba2fd2dcee993dbd53a1e9f8547dd5541e9fadd4b294c00ec18b05"},
      {"R6 empty user password",
       aesv3_dict(6,
                  "d63666f5c960564fa99ab8bac61c7637383e65810d89e3e01d65321ce9d0bc5c"
                  "ea82376692f7dff927f6b493d2599267",
                  "2fbf142b052e3ba2c33083baa2a690f14910191c491e1fa1e75598079961909e"
                  "e930e120c75c291d77f5fc0f3e3f0726",
                  "d95f962b2dc237ea954b26cfd0e10ffc5f640abb7f0b05fd980422c55404d56a",
                  "f19ea39fa5f270227db0b0c83696c000b55715b3c5d5c978699a638d372c1f8c"),
       kId, "", "owner", "4024f6db2e9cab3649105114e846879ff3a7262a1edefe58eeff07e8ffea2acf",
       "1d0f7b6a2252332b0219f6de2860e8db8458bb4b46aabfee26bb8be19e829da2"},
      // RC4 crypt filter declaring a 5-byte key: the password check runs with
      // 5 bytes, objects are keyed with them completed to 16 (as Adobe writes).
      {"R4 RC4 crypt filter, 40-bit",
       cf_dict(4, 4, 40, "V2", 5,
               "3c482162008fafcb228b7db3c43a1090bc5b56e9b1556e89fc0656fd291f4908",
               "b53e4c5bce7c8d71cfe7e7e35e8253ee00000000000000000000000000000000"),
       kId, "user", "owner", "0bd2b2ee800000000000000000000000", "855d4524ea3b1d2b840bd179"},
      // The filter's length decides, also when the dictionary has no /Length.
      {"R4 RC4 crypt filter, 40-bit, no /Length",
       cf_dict(4, 4, std::nullopt, "V2", 5,
               "3c482162008fafcb228b7db3c43a1090bc5b56e9b1556e89fc0656fd291f4908",
               "b53e4c5bce7c8d71cfe7e7e35e8253ee00000000000000000000000000000000"),
       kId, "user", "owner", "0bd2b2ee800000000000000000000000", "855d4524ea3b1d2b840bd179"},
      // /O written with the 50 extra rounds over the first n digest bytes.
      {"R4 RC4 40-bit, O over first n bytes",
       cf_dict(4, 4, 40, "V2", 5,
               "cf2662e6fb01997cc7651e17056d4dfad2c78dd5f3f4109bdffb50433bb04670",
               "04085317f19af3547ddf49532903941200000000000000000000000000000000"),
       kId, "user", "owner", "f7ca9ea1600000000000000000000000", "8523918a509f71c299dbd8ad"},
      // /Length 40 with AESV2: the 5-byte key is completed with zeros.
      {"R4 AESV2 /Length 40",
       cf_dict(4, 4, 40, "AESV2", 16, kOSynth,
               "201e1f43ccba769403a2117cdcc433db00000000000000000000000000000000"),
       kId, "user", nullptr, "750fb1a24f0000000000000000000000",
       "000102030405060708090a0b0c0d0e0fb465098059d8b222c1dc0c7f43539b29"},
      // /Length sets n for revision 2 too.
      {"R2 /Length 128",
       rc4_dict(2, 2, 128, kOSynth,
                "5998f7d24a43dd01c8ecb632ecfc8656d554411fb3df9cb599b80ec9fde10955"),
       kId, "user", nullptr, "6d1cac70a840b8f5609617638828d3ed", nullptr},
      // A trailer without /ID: the key uses an empty identifier.
      {"R3 without /ID",
       rc4_dict(2, 3, 128, kOSynth,
                "01eec0ff068f5d5d931776f5ee6223ce00000000000000000000000000000000"),
       {},
       "user",
       nullptr,
       "13d39efc3c22b4d6418e5c5b63f1123b",
       "4dcd3022381ff2d7232fddbe"},
  };
}

// Reads the file key from whichever form the decryptor holds. A form other than these two would
// make std::get throw and fail the test. The result refers into the decryptor, so it must not
// outlive it.
const Buffer& key_of(const Decryptor& d) {
  if (const auto* rc4 = std::get_if<Decryptor::Rc4>(&d.form())) return rc4->key;
  return std::get<Decryptor::CryptFilters>(d.form()).key;
}

}  // namespace

// Opens each document up to three times: with the user password, with the owner password and with
// a wrong one. Both good passwords must lead to the same file key, since the objects are encrypted
// only once.
TEST(CryptoHandler, OpensWithUserAndOwnerPasswordAndDecrypts) {
  for (const Doc& doc : documents()) {
    // Adds the row's name to any failure below. The ASSERT checks leave the whole test, so rows
    // after a failed one are not run.
    SCOPED_TRACE(doc.name);
    auto user = get(doc.dict, doc.id, bytes_of(doc.user));
    ASSERT_TRUE(user) << "user: " << to_string(user.error());
    EXPECT_EQ(hex(key_of(*user)), doc.key);
    if (doc.title) {
      // For RC4 and AESV2 the object and generation numbers are mixed into the key of each object,
      // so they must be the ones the title was encrypted under. AESV3 uses the file key directly.
      auto title = user->decrypt(2, 0, unhex(doc.title), false);
      ASSERT_TRUE(title);
      // Comparing the full string also checks the length. With AES, 32 bytes lose the 16-byte IV
      // and then 4 bytes of padding, leaving 12.
      EXPECT_EQ(std::string(title->begin(), title->end()), kTitle);
    }
    // The owner password takes another path to the key: up to revision 4 it decrypts /O to recover
    // the user password, in revisions 5 and 6 it unwraps /OE.
    if (doc.owner) {
      auto owner = get(doc.dict, doc.id, bytes_of(doc.owner));
      ASSERT_TRUE(owner) << "owner: " << to_string(owner.error());
      EXPECT_EQ(hex(key_of(*owner)), doc.key);
    }
    // Must also fail for the rows whose user password is empty. This shows that get does not fall
    // back to the empty password when the given one does not match.
    auto wrong = get(doc.dict, doc.id, bytes_of("wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), DecryptionError::PasswordProtected);
  }
}

// Fixes which error is reported when a dictionary is broken, including those with several faults
// at once. Callers can tell a malformed dictionary, an unsupported one and a refused password
// apart.
TEST(CryptoHandler, ErrorPrecedence) {
  using E = DecryptionError;
  struct Row {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They use the
    // comma operator to make several edits in one statement.
    void (*edit)(EncryptDict&);
    const char* password;
    std::optional<E> error;  // none: opens
  };
  // Rows with two faults show the order of the checks. A foreign /Filter wins over a missing /V, a
  // missing /R wins over an unsupported /V, an unsupported /V wins over a missing /O, and a
  // missing /O wins over a wrong password. /Length 7 is invalid because 7 / 8 gives 0 key bytes.
  // /U cut to 15 bytes is one short of the 16 compared, and counts as a mismatch rather than as a
  // malformed entry.
  const Row rows[] = {
      {"no /Filter, no /V", [](EncryptDict& d) { d.filter.reset(), d.v.reset(); }, "user",
       E::InvalidEncryption},
      {"other handler, no /V", [](EncryptDict& d) { d.filter = "Adobe.PubSec", d.v.reset(); },
       "user", E::UnsupportedAlgorithm},
      {"/Filter compared exactly", [](EncryptDict& d) { d.filter = "standard"; }, "user",
       E::UnsupportedAlgorithm},
      {"no /V", [](EncryptDict& d) { d.v.reset(); }, "user", E::InvalidEncryption},
      {"no /R, /V 3", [](EncryptDict& d) { d.r.reset(), d.v = 3; }, "user", E::InvalidEncryption},
      {"/V 3, no /O", [](EncryptDict& d) { d.v = 3, d.o.reset(); }, "user",
       E::UnsupportedAlgorithm},
      {"/V 0", [](EncryptDict& d) { d.v = 0; }, "user", E::UnsupportedAlgorithm},
      {"/V 6", [](EncryptDict& d) { d.v = 6; }, "user", E::UnsupportedAlgorithm},
      {"/V 4 without /StmF, no /O", [](EncryptDict& d) { d.v = 4, d.str_f = "StdCF", d.o.reset(); },
       "user", E::InvalidEncryption},
      {"/V 4 without /StmF and /StrF: Identity", [](EncryptDict& d) { d.v = 4, d.r = 4; }, "user",
       std::nullopt},
      {"no /O, wrong password", [](EncryptDict& d) { d.o.reset(); }, "wrong", E::InvalidEncryption},
      {"no /U", [](EncryptDict& d) { d.u.reset(); }, "user", E::InvalidEncryption},
      {"no /P", [](EncryptDict& d) { d.p.reset(); }, "user", E::InvalidEncryption},
      {"/R 1", [](EncryptDict& d) { d.r = 1; }, "user", E::InvalidEncryption},
      {"/Length 7: no key bytes", [](EncryptDict& d) { d.length = 7; }, "user",
       E::InvalidEncryption},
      {"/R 5 with 32-byte /O", [](EncryptDict& d) { d.r = 5; }, "user", E::InvalidEncryption},
      {"short /U refuses the password", [](EncryptDict& d) { d.u->resize(15); }, "user",
       E::PasswordProtected},
      {"wrong password", [](EncryptDict&) {}, "wrong", E::PasswordProtected},
      {"right password", [](EncryptDict&) {}, "user", std::nullopt},
  };
  for (const Row& row : rows) {
    // A fresh dictionary for each row keeps the edits from adding up. Unedited it opens with
    // "user", so an error comes from the edit or the password alone. The Identity row can switch
    // to /V 4 and /R 4 and still open, because revision 4 hashes these values as revision 3 does.
    EncryptDict d = rc4_dict(2, 3, 128, kO128, kU128);
    row.edit(d);
    auto result = get(d, kId, bytes_of(row.password));
    if (row.error) {
      ASSERT_FALSE(result) << row.name;
      EXPECT_EQ(result.error(), *row.error) << row.name;
    } else {
      EXPECT_TRUE(result) << row.name;
    }
  }
}

// /OE is needed only after the owner password has matched, and /UE only after the user password
// has. A damaged entry must not lock out the holder of the other password.
TEST(CryptoHandler, Rev6NeedsOEorUEOnlyForTheMatchingPassword) {
  using E = DecryptionError;
  EncryptDict no_oe = r6_dict();
  no_oe.oe.reset();
  EXPECT_EQ(get(no_oe, kId, bytes_of("owner")).error(), E::InvalidEncryption);
  EXPECT_TRUE(get(no_oe, kId, bytes_of("user")));
  EncryptDict short_ue = r6_dict();
  // Leaves 31 of the 32 bytes. A wrapped key of the wrong length is an error, not something to pad
  // or cut.
  short_ue.ue->pop_back();
  EXPECT_EQ(get(short_ue, kId, bytes_of("user")).error(), E::InvalidEncryption);
  EXPECT_TRUE(get(short_ue, kId, bytes_of("owner")));
  EncryptDict short_u = r6_dict();
  // One byte short of the 48 that revision 6 needs. The right password gets InvalidEncryption
  // here, unlike revision 3, where a short /U gives PasswordProtected.
  short_u.u->resize(47);
  EXPECT_EQ(get(short_u, kId, bytes_of("user")).error(), E::InvalidEncryption);
}

// Revision 6 passes a password through SASLprep and uses at most 127 bytes of its UTF-8 form. Each
// dictionary below belongs to one stored password, and the rows try different spellings of it.
TEST(CryptoHandler, Rev6PasswordPreparation) {
  // qpdf --static-id --encrypt <password> owner 256, qpdf stores the password as given.
  const EncryptDict long_pw =
      aesv3_dict(6,
                 "df4246d87af105ebd553dbe15e07f5a03c22d112ba3e0b76b5015222d6ccdac0"
                 "ceda35a786c7372c0fcc10af35b2c0a1",
                 "d413a76da43c6bd403e84d8af0986ec30adf1d9692fd76d4e265dc95a194b19a"
                 "5db2592e8afd3caa88108052b14af19c",
                 "c9997c65aabd44be4503dd3197ae632850f616e1a6cf195ce6d911e0ba2b5c7b",
                 "1bb5f76503ee8d18c04dfc87bcf32460fe312bc9f96f5e1c1d3862b1bc4b17d9");
  // Stored under the prepared form, "SaSLprep". The unprepared spelling can open it only if get
  // really applies the preparation.
  const EncryptDict sasl =
      aesv3_dict(6,
                 "9bba41c78258989fa1b514f40b3e9a46c65ed12bc2c0f16ca84a044ab98cf903"
                 "b3742c218804f02c0d56e6e50ac68e2b",
                 "d41003b64999f7fab2c1daeb1b86c437e7c06b4d3ef41680cb5d52608c0edc55"
                 "d0f8caf2b175a9fe4062cc5203fd3073",
                 "47aaa11a3474dd2fbe0fb4cc7a2f333df74657670e9faca196ffa101800cf0f9",
                 "55cfac40a12e5cf067e45a6ae7f6ec3ca165033217dbf0ea017ff65344a6abd3");
  // Stored under a password with the control character 0x07 in it. SASLprep forbids such
  // characters, so the preparation fails and the bytes must be used as they were given.
  const EncryptDict control =
      aesv3_dict(6,
                 "6166d3869d0bc32c8303df4eea11dae1cf60477aa776f88bd04c27040b277a9d"
                 "5ba3832990cfcde70a27d54bf051bbc6",
                 "dc4a1a7a88b9ca802e8f8596209b86a0e46d5ce36134216b16383b80edf53c1e"
                 "f6a56a546b9a79c1c526f35ab49ff1e8",
                 "cdea3956777fafc6a278209f1bc74dbd282491cff0a792d6d9dd0e9b3e7b0ab0",
                 "411b03b455b888f95b9281e2b1966981aeef0e5ed153439a061f74383de2f751");
  // 200 bytes in all. The first 127 are twelve full runs of the ten digits and then "0123456".
  std::string digits;
  for (int i = 0; i < 20; ++i) digits += "0123456789";
  struct Row {
    const char* name;
    const EncryptDict* dict;
    std::string password;
    bool opens;
  };
  // The 126-byte row proves that the cut is at 127 and not earlier: a lower limit would make it
  // equal to the longer ones and let it open. The literal with 0x07 is split in two because \x07b
  // would be read as the single character 0x7B.
  const Row rows[] = {
      {"127 bytes", &long_pw, digits.substr(0, 127), true},
      {"200 bytes, cut to 127", &long_pw, digits, true},
      {"126 bytes", &long_pw, digits.substr(0, 126), false},
      {"prepared form", &sasl, "SaSLprep", true},
      // Feminine ordinal maps to "a", the soft hyphen to nothing.
      {"unprepared form", &sasl, "S\xC2\xAASL\xC2\xADprep", true},
      {"prohibited character: raw bytes", &control,
       "a\x07"
       "b",
       true},
  };
  for (const Row& row : rows) {
    auto result = get(*row.dict, kId, bytes_of(row.password));
    EXPECT_EQ(result.has_value(), row.opens) << row.name;
  }
}

// Checks how /CF, /StmF and /StrF resolve to a method and a key length, without any password or
// key. Problems in the table never give an error here, they end in Identity.
TEST(CryptoHandler, CryptFilterTable) {
  struct Row {
    const char* name;
    std::vector<CryptFilterEntry> cf;
    std::optional<std::string> stm_f, str_f;
    // The first element is for streams (/StmF), the second for strings (/StrF). The rows that
    // treat the two differently would catch a swap.
    std::pair<DecryptorData, DecryptorData> expected;
  };
  using M = CryptMethod;
  // The result for a name that is Identity, absent or not usable. Its length of 0 tells it apart
  // from a filter that really exists with /CFM None, which has the same method but a length of 16.
  const DecryptorData identity{M::Identity, 0};
  // AESV2 and AESV3 fix their key length at 16 and 32 bytes whatever the entry says, so only V2
  // depends on the declared one. An entry with a missing or unknown /CFM is dropped, and names
  // pointing to it act as undefined. When a name occurs twice the later entry counts.
  const Row rows[] = {
      {"AESV2 for both, /Length ignored",
       {{"StdCF", "AESV2", 5}},
       "StdCF",
       "StdCF",
       std::pair{DecryptorData{M::Aes128, 16}, DecryptorData{M::Aes128, 16}}},
      {"AESV3",
       {{"StdCF", "AESV3", std::nullopt}},
       "StdCF",
       "StdCF",
       std::pair{DecryptorData{M::Aes256, 32}, DecryptorData{M::Aes256, 32}}},
      {"Identity name without /CF entry",
       {{"StdCF", "AESV2", 16}},
       "Identity",
       "StdCF",
       std::pair{identity, DecryptorData{M::Aes128, 16}}},
      {"undefined name", {}, "Foo", "Bar", std::pair{identity, identity}},
      {"no /CFM, unknown /CFM: skipped",
       {{"A", std::nullopt, 16}, {"B", "Magic", 16}},
       "A",
       "B",
       std::pair{identity, identity}},
      {"None",
       {{"N", "None", std::nullopt}},
       "N",
       "N",
       std::pair{DecryptorData{M::Identity, 16}, DecryptorData{M::Identity, 16}}},
      {"V2: bytes, default, bits",
       {{"A", "V2", 5}, {"B", "V2", std::nullopt}, {"C", "V2", 40}},
       "A",
       "B",
       std::pair{DecryptorData{M::Rc4, 5}, DecryptorData{M::Rc4, 16}}},
      {"later entry replaces",
       {{"A", "V2", 5}, {"A", "AESV2", 5}},
       "A",
       "A",
       std::pair{DecryptorData{M::Aes128, 16}, DecryptorData{M::Aes128, 16}}},
      {"non-UTF-8 names share one text",
       {{"\xFF", "AESV2", 16}},
       "\xFE",
       "Identity",
       std::pair{DecryptorData{M::Aes128, 16}, identity}},
      // The format's default.
      {"no /StmF",
       {{"StdCF", "AESV2", 16}},
       std::nullopt,
       "StdCF",
       std::pair{identity, DecryptorData{M::Aes128, 16}}},
      {"no /StrF",
       {{"StdCF", "AESV2", 16}},
       "StdCF",
       std::nullopt,
       std::pair{DecryptorData{M::Aes128, 16}, identity}},
  };
  for (const Row& row : rows) {
    // /V, /R, /O and /U stay unset, since the table is resolved from the filter entries and the
    // length passed in.
    EncryptDict d;
    d.crypt_filters = row.cf;
    d.stm_f = row.stm_f;
    d.str_f = row.str_f;
    EXPECT_EQ(DecryptorData::from_dict(d, 128), row.expected) << row.name;
  }
  // The bits-valued /Length tolerance: 40 bits is 5 bytes.
  EncryptDict d;
  // The same field is read in two units: 5 is taken as bytes, 40 as bits and divided by 8. The
  // table row with this filter selects only A and B, so C is resolved here.
  d.crypt_filters = {{"C", "V2", 40}};
  d.stm_f = d.str_f = "C";
  EXPECT_EQ(DecryptorData::from_dict(d, 128).first.key_length, 5);
}

// The seed is fixed, so each run makes the same inputs and a failure can be repeated.
TEST(CryptoHandler, ArbitraryValuesNeverCrash) {
  // Odd lengths and values give an error, never a crash; decryptors of any
  // key length give bytes or none for any data.
  std::uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wraparound. The low 8 bits are dropped
  // because they repeat with short periods. The result is below bound, and bound must not be 0.
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  // Gives 0 to max_len bytes. The + 1 makes the upper end possible and keeps the bound above 0. It
  // draws from the same seed as next, so adding or moving a call changes all later inputs.
  auto bytes = [&](std::uint32_t max_len) {
    Buffer b(next(max_len + 1));
    for (auto& x : b) x = static_cast<std::uint8_t>(next(256));
    return b;
  };
  const char* methods[] = {"V2", "AESV2", "AESV3", "None", "Bogus"};
  int opened = 0;
  for (int i = 0; i < 400; ++i) {
    EncryptDict d;
    d.filter = "Standard";
    // /V runs from 0 to 6 and /R from 0 to 7, which takes in the supported values and some just
    // outside them.
    d.v = static_cast<std::uint8_t>(next(7));
    d.r = static_cast<std::uint8_t>(next(8));
    if (next(2)) d.length = static_cast<std::uint16_t>(next(300));
    if (next(2)) d.encrypt_metadata = next(2) == 1;
    d.crypt_filters = {{"StdCF", methods[next(5)], static_cast<std::uint16_t>(next(300))}};
    d.stm_f = next(4) ? "StdCF" : "Identity";
    d.str_f = "StdCF";
    // Up to 130 bytes, so lengths fall below, between and above the 32 and 48 bytes that the
    // revisions work with.
    d.o = bytes(130);
    d.u = bytes(130);
    if (next(2)) d.oe = bytes(40);
    if (next(2)) d.ue = bytes(40);
    d.p = static_cast<std::int64_t>(next(1u << 31)) - (1 << 30);
    auto result = get(d, bytes(20), bytes(200));
    opened += result.has_value();
    // Decryptors of every form with keys of any length.
    const auto method = static_cast<CryptMethod>(next(4));
    // Built directly instead of through get, because random passwords do not open anything and
    // decrypt would never be reached. The key may have 0 to 40 bytes and need not suit the method.
    const Decryptor decryptors[] = {
        Decryptor(Decryptor::Rc4{bytes(40)}),
        Decryptor(Decryptor::CryptFilters{{method, 0}, {method, 0}, bytes(40)}),
    };
    for (const Decryptor& dec : decryptors) {
      const Buffer data = bytes(70);
      // The object number may be negative after the cast, and the generation always is. Both must
      // be accepted as plain bits.
      auto out = dec.decrypt(static_cast<std::int32_t>(seed), -1, data, next(2) == 1);
      if (out) {
        // Decryption never makes data longer: RC4 keeps the length, and AES takes away the IV and
        // the padding. No result at all is fine too.
        EXPECT_LE(out->size(), data.size());
      }
    }
  }
  // A random password must not match random /O and /U values. A count above 0 would mean that some
  // malformed input slips past the password check.
  EXPECT_EQ(opened, 0);
}
