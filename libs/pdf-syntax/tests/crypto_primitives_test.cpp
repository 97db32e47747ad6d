// Published test vectors and the CBC/padding contract of the primitives.
#include <gtest/gtest.h>

#include <string>

#include "crypto_hex.hpp"
#include "pdf-syntax/crypto/aes.hpp"
#include "pdf-syntax/crypto/md5.hpp"
#include "pdf-syntax/crypto/rc4.hpp"
#include "pdf-syntax/crypto/sha256.hpp"
#include "pdf-syntax/crypto/sha512.hpp"

using namespace pdf_syntax::crypto;
using crypto_test::bytes_of;
using crypto_test::hex;
using crypto_test::unhex;

namespace {

// A million bytes are exactly 15625 blocks of 64, so the SHA-256 padding needs a block of its own
// after a long run of full ones.
const std::string kMillionA(1000000, 'a');
// 56 bytes. With the 0x80 byte and the 8-byte length SHA-256 needs 65, one more than a block
// holds, so the padding spills into a second block.
constexpr const char* k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same case for the 128-byte blocks of SHA-384 and SHA-512: 112 bytes plus 1 and a 16-byte
// length make 129.
constexpr const char* k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rs"
    "mnopqrstnopqrstu";

// NIST SP 800-38A F.2: one plaintext, IV 000102..0f.
const auto kCbcPlain = unhex(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const auto kCbcIv = unhex("000102030405060708090a0b0c0d0e0f");
const auto kKey128 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kKey256 = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// Four blocks of 16 bytes without padding, for the same plaintext and IV as kCipher256. The blanks
// only set the blocks apart, and unhex has to skip them.
const auto kCipher128 = unhex(
    "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");
const auto kCipher256 = unhex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");

// The primitives take the IV as a span of fixed size 16, and a vector converts to that only
// explicitly. kCbcIv must hold exactly 16 bytes, otherwise the conversion is undefined.
std::span<const std::uint8_t, 16> iv() { return std::span<const std::uint8_t, 16>(kCbcIv); }

}  // namespace

// Runs all digests through one table. The lambdas give them a common signature by turning each
// result into hex, so digests of 16, 32, 48 and 64 bytes can be compared as text.
TEST(CryptoDigest, PublishedVectors) {
  struct Row {
    const char* name;
    std::string input;
    // A plain function pointer, so the lambdas assigned to it must not capture.
    std::string (*fn)(const std::string&);
    const char* digest;
  };
  auto md5f = [](const std::string& s) { return hex(md5::calculate(bytes_of(s))); };
  auto s256 = [](const std::string& s) { return hex(sha256::calculate(bytes_of(s))); };
  auto s384 = [](const std::string& s) { return hex(sha512::calculate_sha384(bytes_of(s))); };
  auto s512 = [](const std::string& s) { return hex(sha512::calculate_sha512(bytes_of(s))); };
  const Row rows[] = {
      // RFC 1321, appendix A.5
      {"md5 empty", "", md5f, "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5 a", "a", md5f, "0cc175b9c0f1b6a831c399e269772661"},
      {"md5 abc", "abc", md5f, "900150983cd24fb0d6963f7d28e17f72"},
      {"md5 message digest", "message digest", md5f, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5 alphabet", "abcdefghijklmnopqrstuvwxyz", md5f, "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5 80 digits",
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890", md5f,
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180 examples
      {"sha256 empty", "", s256,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256 abc", "abc", s256,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 two blocks", k448, s256,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"sha256 million a", kMillionA, s256,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"sha384 empty", "", s384,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
       "274edebfe76f65fbd51ad2f14898b95b"},
      {"sha384 abc", "abc", s384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {"sha384 two blocks", k896, s384,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
       "fcc7c71a557e2db966c3e9fa91746039"},
      {"sha512 empty", "", s512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"sha512 abc", "abc", s512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"sha512 two blocks", k896, s512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.fn(row.input), row.digest) << row.name;
}

TEST(CryptoRc4, Rfc6229KeystreamAtOffsets) {
  struct Row {
    const char* key;
    // Number of keystream bytes before the 16 that are compared.
    std::size_t offset;
    const char* keystream;
  };
  const Row rows[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const auto& row : rows) {
    // Encrypting zeros yields the keystream itself.
    const std::vector<std::uint8_t> zeros(row.offset + 16, 0);
    // RC4 cannot jump ahead, so the bytes before the offset have to be produced too. Offset 4096
    // encrypts 4112 zeros, and the last 16 are checked.
    auto out = rc4::apply(unhex(row.key), zeros);
    ASSERT_TRUE(out) << row.key;
    EXPECT_EQ(hex(std::span(*out).subspan(row.offset)), row.keystream)
        << row.key << " @" << row.offset;
  }
  // Stepping in pieces continues the same keystream.
  auto whole = rc4::apply(unhex("0102030405"), std::vector<std::uint8_t>(32, 0));
  // The cipher object keeps its state between calls. The 32 bytes are made as 5 and then 27. If
  // the second call started over, byte 5 onwards would repeat the start of the keystream and
  // differ from whole.
  auto cipher = rc4::Rc4::create(unhex("0102030405"));
  ASSERT_TRUE(cipher);
  std::vector<std::uint8_t> pieces(32, 0);
  cipher->apply_keystream(std::span(pieces).first(5));
  cipher->apply_keystream(std::span(pieces).subspan(5));
  EXPECT_EQ(pieces, *whole);
  // The key schedule takes its index modulo the key length, so a key of length 0 has to be refused
  // before that.
  EXPECT_FALSE(rc4::apply({}, pieces)) << "empty key";
}

TEST(CryptoAes, NistCbcVectors) {
  auto c128 = aes::Aes128::create(kKey128);
  auto c256 = aes::Aes256::create(kKey256);
  ASSERT_TRUE(c128 && c256);
  // The published vectors carry no padding, so removal is switched off with false and all 64 bytes
  // come back.
  EXPECT_EQ(c128->decrypt_cbc(kCipher128, iv(), false), kCbcPlain);
  EXPECT_EQ(c256->decrypt_cbc(kCipher256, iv(), false), kCbcPlain);
  // Encryption appends a whole block of padding to aligned input.
  auto enc = c128->encrypt_cbc(kCbcPlain, iv());
  // 64 bytes of input and one block of 16 padding bytes.
  ASSERT_EQ(enc.size(), 80u);
  // In CBC a block depends only on the blocks before it, so the added padding leaves the first
  // four equal to the published ones.
  EXPECT_EQ(std::vector(enc.begin(), enc.begin() + 64), kCipher128);
  EXPECT_EQ(c128->decrypt_cbc(enc, iv(), true), kCbcPlain);
}

// 24 bytes would be a proper AES-192 key, but neither class takes it. Each class also refuses the
// key size of the other instead of cutting or filling it.
TEST(CryptoAes, KeyLengthsAreExact) {
  EXPECT_FALSE(aes::Aes128::create(std::vector<std::uint8_t>(24, 1)));
  EXPECT_FALSE(aes::Aes256::create(std::vector<std::uint8_t>(24, 1)));
  EXPECT_FALSE(aes::Aes128::create(kKey256));
  EXPECT_FALSE(aes::Aes256::create(kKey128));
  EXPECT_FALSE(aes::Aes128::create({}));
}

TEST(CryptoAes, CbcLengthsAndPadding) {
  auto c = aes::Aes128::create(kKey128);
  ASSERT_TRUE(c);
  // Short and partial input: only whole blocks count.
  EXPECT_TRUE(c->decrypt_cbc(std::span(kCipher128).first(15), iv(), true).empty());
  // 40 bytes are two whole blocks and 8 bytes left over. The rest is dropped without an error,
  // which leaves 32 bytes.
  EXPECT_EQ(c->decrypt_cbc(std::span(kCipher128).first(40), iv(), false),
            std::vector(kCbcPlain.begin(), kCbcPlain.begin() + 32));
  // Padding is always added, so even empty input gives one block, and 32 aligned bytes grow to 48.
  EXPECT_EQ(c->encrypt_cbc({}, iv()).size(), 16u);
  EXPECT_EQ(c->encrypt_cbc(std::span(kCbcPlain).first(32), iv()).size(), 48u);

  // Padding removal looks only at the final bytes and removes only valid padding.
  struct Row {
    const char* name;
    std::vector<std::uint8_t> plain;  // one or two blocks, encrypted raw
    // Bytes left after decrypting with padding removal. A value equal to the input size means that
    // nothing was removed.
    std::size_t kept;
  };
  // Builds one block that ends in the given bytes, at most 16 of them. The filler 0x41 is 65,
  // above the largest padding value of 16, so it cannot be taken for padding.
  auto block = [](std::initializer_list<std::uint8_t> tail) {
    // Filled in place: an insert here trips GCC 12's -Warray-bounds at -O3.
    std::vector<std::uint8_t> b(16, 0x41);
    std::copy(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return b;
  };
  // The second block consists of padding only, and all of it must go: 32 bytes become 16.
  std::vector<std::uint8_t> full_pad(32, 0x41);
  std::fill(full_pad.begin() + 16, full_pad.end(), 16);
  // The final byte n counts as padding only if it is 1 to 16 and the last n bytes all equal n. {3,
  // 3, 3} leaves 16 - 3 = 13 bytes. {2, 3, 3} also ends in 3, but the third byte from the end is
  // 2, so all 16 stay. Bad padding is not an error, the data is returned whole.
  const Row rows[] = {
      {"valid 3", block({3, 3, 3}), 13},         {"valid 1", block({1}), 15},
      {"zero final byte", block({0}), 16},       {"final byte 17", block({17}), 16},
      {"unequal padding", block({2, 3, 3}), 16}, {"whole block of 16", full_pad, 16},
  };
  for (const auto& row : rows) {
    // Encrypt without padding: drop the padding block encrypt_cbc appends.
    auto enc = c->encrypt_cbc(row.plain, iv());
    enc.resize(row.plain.size());
    auto dec = c->decrypt_cbc(enc, iv(), true);
    EXPECT_EQ(dec.size(), row.kept) << row.name;
    // Removal may only shorten the result: the bytes that are kept must be the start of the
    // plaintext.
    EXPECT_TRUE(std::equal(dec.begin(), dec.end(), row.plain.begin())) << row.name;
    // Without removal the same ciphertext gives back every byte, valid padding included.
    EXPECT_EQ(c->decrypt_cbc(enc, iv(), false), row.plain) << row.name;
  }
}
