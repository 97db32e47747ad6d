// Published test vectors of the digests and ciphers.
#include "support/crypto.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "support/tests/crypto_hex.hpp"

using namespace support::crypto;
using crypto_test::bytes_of;
using crypto_test::hex;
using crypto_test::unhex;

namespace {

// Length is 15625 whole 64-byte blocks, so SHA-256 padding falls in a block of its own.
const std::string kMillionA(1000000, 'a');
// 56 bytes: with the padding byte and 8-byte length, SHA-256 needs 65 and spills into a second
// 64-byte block.
constexpr const char* k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the same spill for the 128-byte blocks of SHA-384 and SHA-512: 112 + 1 + 16 = 129.
constexpr const char* k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopq"
    "rsmnopqrstnopqrstu";

// NIST SP 800-38A F.2 (CBC) and F.1 (ECB): one plaintext, IV 000102..0f.
const Buffer kPlain = unhex(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const Buffer kIv = unhex("000102030405060708090a0b0c0d0e0f");
const Buffer kKey128 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const Buffer kKey256 = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// Four blocks, as long as kPlain: no padding block is added. The spaces inside the literals are
// skipped by unhex().
const Buffer kCbc128 = unhex(
    "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");
const Buffer kCbc256 = unhex(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");

// The fixed-extent span requires kIv to hold exactly 16 bytes; it views kIv and copies nothing.
std::span<const std::uint8_t, 16> iv() { return std::span<const std::uint8_t, 16>(kIv); }

}  // namespace

TEST(Crypto, DigestVectors) {
  struct Row {
    Digest kind;
    std::string input;
    const char* digest;
  };
  const Row rows[] = {
      // RFC 1321, appendix A.5
      {Digest::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {Digest::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {Digest::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {Digest::Md5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // FIPS 180 examples
      {Digest::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Digest::Sha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Digest::Sha256, kMillionA,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {Digest::Sha384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {Digest::Sha384, k896,
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712"
       "fcc7c71a557e2db966c3e9fa91746039"},
      {Digest::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Digest::Sha512, k896,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hex(digest(row.kind, {bytes_of(row.input)})), row.digest) << row.input.substr(0, 20);
    // Parts are hashed as their concatenation.
    const std::string_view in(row.input);
    // Cuts at a third of the length, so the cut usually falls inside a hash block: the
    // million-byte input splits at 333333, 21 bytes into a block. The empty input gives two empty
    // parts.
    EXPECT_EQ(digest(row.kind,
                     {bytes_of(in.substr(0, in.size() / 3)), bytes_of(in.substr(in.size() / 3))}),
              digest(row.kind, {bytes_of(in)}));
  }
}

TEST(Crypto, Rc4KeystreamAtOffsets) {
  // RFC 6229: encrypting zeros yields the keystream itself.
  struct Row {
    const char* key;
    // Bytes of keystream to pass over before the 16 that are compared.
    std::size_t offset;
    const char* keystream;
  };
  const Row rows[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const auto& row : rows) {
    // The input runs from the start of the stream up to the end of the compared bytes: offset 4096
    // takes 4112 zeros, of which the last 16 are checked.
    auto out = rc4(unhex(row.key), Buffer(row.offset + 16, 0));
    ASSERT_TRUE(out) << row.key;
    EXPECT_EQ(hex(Span(*out).subspan(row.offset)), row.keystream) << row.key << " @" << row.offset;
  }
  // Stepping in pieces continues the same keystream; applying twice gives the input back.
  auto whole = rc4(unhex("0102030405"), Buffer(32, 0));
  auto cipher = Rc4::create(unhex("0102030405"));
  // Both results are dereferenced below, so the test stops here if either was refused.
  ASSERT_TRUE(cipher && whole);
  Buffer pieces(32, 0);
  // Cuts of 5 and 27 bytes make the second call resume mid-stream; a cipher that restarted would
  // differ from byte 5 on.
  cipher->apply_keystream(std::span(pieces).first(5));
  cipher->apply_keystream(std::span(pieces).subspan(5));
  EXPECT_EQ(pieces, *whole);
  // RC4 XORs the keystream in, so a second pass with the same key cancels the first and leaves the
  // zeros.
  EXPECT_EQ(*rc4(unhex("0102030405"), *whole), Buffer(32, 0));
  EXPECT_FALSE(rc4({}, pieces)) << "empty key";
  // One byte past the longest key accepted, with valid data, so only the key length can cause the
  // refusal.
  EXPECT_FALSE(rc4(Buffer(257, 1), pieces)) << "key past 256 bytes";
}

TEST(Crypto, AesVectors) {
  // Each key size is checked in both directions against published text, so an error that
  // encryption and decryption share cannot cancel out.
  EXPECT_EQ(aes_cbc(Direction::Decrypt, kKey128, iv(), kCbc128), kPlain);
  EXPECT_EQ(aes_cbc(Direction::Decrypt, kKey256, iv(), kCbc256), kPlain);
  EXPECT_EQ(aes_cbc(Direction::Encrypt, kKey128, iv(), kPlain), kCbc128);
  EXPECT_EQ(aes_cbc(Direction::Encrypt, kKey256, iv(), kPlain), kCbc256);
  // Only whole blocks count; a key of another length gives nothing.
  EXPECT_EQ(aes_cbc(Direction::Decrypt, kKey128, iv(), Span(kCbc128).first(40)),
            Buffer(kPlain.begin(), kPlain.begin() + 32));
  // 15 bytes hold no whole block, so the result is empty, whereas the 40 bytes above gave two
  // blocks and lost the last 8.
  EXPECT_TRUE(aes_cbc(Direction::Decrypt, kKey128, iv(), Span(kCbc128).first(15)).empty());
  // 24 bytes is a key length of AES itself, but aes_cbc refuses it with an empty result.
  EXPECT_TRUE(aes_cbc(Direction::Encrypt, Buffer(24, 1), iv(), kPlain).empty());
  // ECB: NIST SP 800-38A F.1.5.
  const auto block = aes256_block(Direction::Encrypt, kKey256,
                                  std::span<const std::uint8_t, 16>(kPlain.data(), 16));
  ASSERT_TRUE(block);
  EXPECT_EQ(hex(*block), "f3eed1bdb5d2a03c064b5a7e3db181f8");
  // The expected bytes are the first 16 of kPlain, so this undoes the encryption above.
  EXPECT_EQ(aes256_block(Direction::Decrypt, kKey256, *block),
            (std::array<std::uint8_t, 16>{0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9,
                                          0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a}));
  // A 16-byte key works for aes_cbc but not here, where the key must be 32 bytes.
  EXPECT_FALSE(aes256_block(Direction::Encrypt, kKey128, *block));
  // Nine blocks: the first four are the published ones, the rest chain on;
  // decryption (by groups of blocks and singly) gives the text back, also
  // when started mid-text with the block before as the IV.
  Buffer plain = kPlain;
  // Copies from kPlain rather than from plain, because a vector may not insert a range of its own
  // elements. The sizes add up to 64 + 64 + 16 = 144 bytes.
  plain.insert(plain.end(), kPlain.begin(), kPlain.end());
  plain.insert(plain.end(), kPlain.begin(), kPlain.begin() + 16);
  for (const auto& [key, published] : {std::pair(kKey128, kCbc128), std::pair(kKey256, kCbc256)}) {
    const Buffer c = aes_cbc(Direction::Encrypt, key, iv(), plain);
    // Guards the iterator arithmetic on c below, which needs at least 64 bytes.
    ASSERT_EQ(c.size(), plain.size());
    // CBC output depends only on the blocks up to that point, so the longer text leaves the first
    // 64 bytes as published.
    EXPECT_EQ(Buffer(c.begin(), c.begin() + 64), published);
    EXPECT_EQ(aes_cbc(Direction::Decrypt, key, iv(), c), plain);
    // CBC decryption XORs each decrypted block with the ciphertext block before it. Bytes 16 to 31
    // of c therefore serve as the IV for the data from byte 32, and the seven remaining blocks
    // give plain from byte 32 on.
    EXPECT_EQ(aes_cbc(Direction::Decrypt, key, std::span<const std::uint8_t, 16>(c.data() + 16, 16),
                      Span(c).subspan(32)),
              Buffer(plain.begin() + 32, plain.end()));
  }
}

TEST(Crypto, RandomBytesDiffer) {
  EXPECT_EQ(random_bytes(32).size(), 32u);
  // Two independent draws of 32 bytes match with a chance of 1 in 2^256, so equality means the
  // generator repeats itself.
  EXPECT_NE(random_bytes(32), random_bytes(32));
  // A request for nothing yields an empty buffer rather than an error.
  EXPECT_TRUE(random_bytes(0).empty());
}
