// Per-object decryption of strings and streams.
#include <gtest/gtest.h>

#include "pdf-syntax/crypto/decryptor.hpp"
#include "support/crypto.hpp"
#include "support/tests/crypto_hex.hpp"

using namespace pdf_syntax::crypto;
using crypto_test::unhex;

namespace {

const Buffer kKey16 = unhex("2e76247e4b9d5c6aa46d224a2e740d27");
const Buffer kKey32 = unhex("efccb0564dccd9a273efec89acd82f7902143010eaf909c3c776b340d04308ad");

Decryptor filters(CryptMethod streams, CryptMethod strings, Buffer key) {
  return Decryptor(Decryptor::CryptFilters{{streams, 16}, {strings, 16}, std::move(key)});
}

// The R6 fixture's encrypted title (object 2, plaintext "Secret title"),
// followed by `extra` stray bytes.
Buffer r6_title(std::size_t extra = 0) {
  Buffer data = unhex("66db45ec3fba2fd2dcee993dbd53a1e9f8547dd5541e9fadd4b294c00ec18b05");
  data.insert(data.end(), extra, 0xAB);
  return data;
}

}  // namespace

TEST(CryptoDecrypt, NoneAndIdentityCopy) {
  const Buffer data = unhex("00112233");
  EXPECT_EQ(Decryptor().decrypt(1, 0, data, true), data);
  // Identity strings, AESV2 streams: strings unchanged, streams decrypted.
  const Decryptor d = filters(CryptMethod::Aes128, CryptMethod::Identity, kKey16);
  const Buffer title = unhex("a495508dad6a36a3c1c3d58295fa117e46cff4a9c8711da8ddbd3ec081fb6b33");
  EXPECT_EQ(d.decrypt(2, 0, title, false), title);
  auto stream = d.decrypt(2, 0, title, true);
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::string(stream->begin(), stream->end()), "Secret title");
}

TEST(CryptoDecrypt, AesLengths) {
  const Decryptor v2 = filters(CryptMethod::Aes128, CryptMethod::Aes128, kKey16);
  const Decryptor v3 = filters(CryptMethod::Aes256, CryptMethod::Aes256, kKey32);
  for (const Decryptor* d : {&v2, &v3}) {
    // Only an IV: empty plaintext, not a failure.
    EXPECT_EQ(d->decrypt(2, 0, Buffer(16, 7), false), Buffer{});
    EXPECT_FALSE(d->decrypt(2, 0, Buffer(10, 7), false));
    EXPECT_FALSE(d->decrypt(2, 0, Buffer{}, true));
    // IV plus 20 bytes: one block decrypted, the partial block ignored.
    auto partial = d->decrypt(2, 0, Buffer(36, 7), true);
    ASSERT_TRUE(partial);
    EXPECT_LE(partial->size(), 16u);
  }
  // The R6 fixture title, with 4 stray bytes after its last block.
  auto title = v3.decrypt(2, 0, r6_title(4), false);
  ASSERT_TRUE(title);
  EXPECT_EQ(std::string(title->begin(), title->end()), "Secret title");
  // AESV3 uses the file key itself: a 31-byte key cannot be set up.
  const Decryptor bad = filters(CryptMethod::Aes256, CryptMethod::Aes256, Buffer(31, 1));
  EXPECT_FALSE(bad.decrypt(2, 0, r6_title(), true));
  // AESV2 with a file key too short for a 16-byte object key.
  const Decryptor short_key = filters(CryptMethod::Aes128, CryptMethod::Aes128, Buffer(5, 1));
  EXPECT_FALSE(short_key.decrypt(2, 0, Buffer(32, 7), true));
}

TEST(CryptoDecrypt, ObjectKeyUsesLowBytesOfNumbers) {
  const Buffer data(20, 0x5A);
  const Decryptor rc4(Decryptor::Rc4{kKey16});
  const Decryptor aes = filters(CryptMethod::Aes128, CryptMethod::Aes128, kKey16);
  const Buffer aes_data = unhex("a495508dad6a36a3c1c3d58295fa117e46cff4a9c8711da8ddbd3ec081fb6b33");
  for (const auto& [d, bytes] : {std::pair{&rc4, &data}, std::pair{&aes, &aes_data}}) {
    const auto base = d->decrypt(1, 0, *bytes, true);
    EXPECT_EQ(d->decrypt(16777217, 0, *bytes, true), base);
    EXPECT_EQ(d->decrypt(1, 65536, *bytes, true), base);
    EXPECT_NE(d->decrypt(2, 0, *bytes, true), base);
    EXPECT_NE(d->decrypt(1, 1, *bytes, true), base);
  }
}

TEST(CryptoDecrypt, Rc4ObjectKeyLength) {
  // The object key is MD5(key, num, gen) cut to min(n + 5, 16) bytes: find the
  // cut by matching the keystream against RC4 under each prefix of the digest.
  auto object_key_len = [](std::size_t n) -> std::size_t {
    const Buffer key(n, 0x42);
    const Buffer zeros(8, 0);
    const Buffer stream = decrypt_rc4(key, zeros, 7, 0);
    Buffer buf = key;
    buf.insert(buf.end(), {7, 0, 0, 0, 0});
    const Buffer digest = support::crypto::md5({buf});
    for (std::size_t len = 1; len <= 16; ++len) {
      auto out = support::crypto::rc4(std::span(digest).first(len), zeros);
      if (out == stream) return len;
    }
    return 0;
  };
  EXPECT_EQ(object_key_len(5), 10u);
  EXPECT_EQ(object_key_len(10), 15u);
  EXPECT_EQ(object_key_len(11), 16u);
  EXPECT_EQ(object_key_len(32), 16u);
}
