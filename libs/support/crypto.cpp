#include "support/crypto.hpp"

// The block-level digest functions run directly; the one-shot and EVP digest
// calls fetch from the provider machinery first, which costs tens of ms and
// about 2 MiB of the library made resident for a document's first digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TW_AES_NI 1
#endif

namespace support::crypto {

namespace {

enum class Mode : std::uint8_t { Cbc128, Cbc256, Ecb256 };

// Only where the processor lacks AES instructions: the fetch is the costly
// part of a call, so it is done once per process.
const EVP_CIPHER* cipher(Mode mode) {
  static EVP_CIPHER* const cbc128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static EVP_CIPHER* const cbc256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  static EVP_CIPHER* const ecb256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  switch (mode) {
    case Mode::Cbc128:
      return cbc128;
    case Mode::Cbc256:
      return cbc256;
    case Mode::Ecb256:
      return ecb256;
  }
  return nullptr;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Whole blocks through the library's cipher, no padding; empty on a failure of
// the library.
Buffer library_blocks(Mode mode, Direction direction, const std::uint8_t* key,
                      const std::uint8_t* iv, Span blocks) {
  Buffer out(blocks.size());
  if (blocks.empty()) return out;
  const EVP_CIPHER* c = cipher(mode);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!c || !ctx ||
      EVP_CipherInit_ex2(ctx.get(), c, key, iv, direction == Direction::Encrypt ? 1 : 0, nullptr) !=
          1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return {};
  }
  // EVP lengths are int: feed at most 1 GiB per call.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  for (std::size_t done = 0; done < blocks.size();) {
    const std::size_t n = std::min(kChunk, blocks.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, blocks.data() + done,
                         static_cast<int>(n)) != 1 ||
        static_cast<std::size_t>(written) != n) {
      return {};
    }
    done += n;
  }
  return out;
}

#ifdef TW_AES_NI
// AES by the processor's instructions, which is what the library would run
// too, without starting its provider machinery (as for the digests above).
namespace aes_ni {

#define TW_AES_TARGET __attribute__((target("aes")))

using Block = __m128i;

struct Schedule {
  int rounds = 0;
  Block enc[15];
  Block dec[15];
};

Block load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Block*>(p)); }
void store(std::uint8_t* p, Block b) { _mm_storeu_si128(reinterpret_cast<Block*>(p), b); }

// The next four key words from the four before and the broadcast word made
// of the last one.
Block spread(Block key, Block word) {
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, word);
}

// The round constant must be an immediate, hence the macros.
#define TW_AES_ROTATED(k, rcon) _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, rcon), 0xff)
#define TW_AES_PLAIN(k) _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, 0), 0xaa)

TW_AES_TARGET void expand(Span key, Schedule& s) {
  Block* k = s.enc;
  if (key.size() == 16) {
    s.rounds = 10;
    k[0] = load(key.data());
    k[1] = spread(k[0], TW_AES_ROTATED(k[0], 0x01));
    k[2] = spread(k[1], TW_AES_ROTATED(k[1], 0x02));
    k[3] = spread(k[2], TW_AES_ROTATED(k[2], 0x04));
    k[4] = spread(k[3], TW_AES_ROTATED(k[3], 0x08));
    k[5] = spread(k[4], TW_AES_ROTATED(k[4], 0x10));
    k[6] = spread(k[5], TW_AES_ROTATED(k[5], 0x20));
    k[7] = spread(k[6], TW_AES_ROTATED(k[6], 0x40));
    k[8] = spread(k[7], TW_AES_ROTATED(k[7], 0x80));
    k[9] = spread(k[8], TW_AES_ROTATED(k[8], 0x1b));
    k[10] = spread(k[9], TW_AES_ROTATED(k[9], 0x36));
  } else {
    s.rounds = 14;
    k[0] = load(key.data());
    k[1] = load(key.data() + 16);
    k[2] = spread(k[0], TW_AES_ROTATED(k[1], 0x01));
    k[3] = spread(k[1], TW_AES_PLAIN(k[2]));
    k[4] = spread(k[2], TW_AES_ROTATED(k[3], 0x02));
    k[5] = spread(k[3], TW_AES_PLAIN(k[4]));
    k[6] = spread(k[4], TW_AES_ROTATED(k[5], 0x04));
    k[7] = spread(k[5], TW_AES_PLAIN(k[6]));
    k[8] = spread(k[6], TW_AES_ROTATED(k[7], 0x08));
    k[9] = spread(k[7], TW_AES_PLAIN(k[8]));
    k[10] = spread(k[8], TW_AES_ROTATED(k[9], 0x10));
    k[11] = spread(k[9], TW_AES_PLAIN(k[10]));
    k[12] = spread(k[10], TW_AES_ROTATED(k[11], 0x20));
    k[13] = spread(k[11], TW_AES_PLAIN(k[12]));
    k[14] = spread(k[12], TW_AES_ROTATED(k[13], 0x40));
  }
  const int n = s.rounds;
  s.dec[0] = k[n];
  for (int i = 1; i < n; ++i) s.dec[i] = _mm_aesimc_si128(k[n - i]);
  s.dec[n] = k[0];
}

#undef TW_AES_ROTATED
#undef TW_AES_PLAIN

// Whole blocks, CBC when `iv` is given, else ECB (the chaining masked off).
// Decryption takes eight blocks at a time: they do not depend on each other,
// and the instructions' latency is hidden only when several are in flight.
TW_AES_TARGET void run_schedule(const Schedule& s, Direction direction, const std::uint8_t* iv,
                                const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  Block k[15];
  const int rounds = s.rounds;
  for (int r = 0; r <= rounds; ++r) k[r] = direction == Direction::Encrypt ? s.enc[r] : s.dec[r];
  Block chain = iv ? load(iv) : _mm_setzero_si128();
  const Block mask = iv ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  if (direction == Direction::Encrypt) {
    for (std::size_t i = 0; i < n; ++i) {
      Block x = _mm_xor_si128(_mm_xor_si128(load(in + i * 16), _mm_and_si128(chain, mask)), k[0]);
      for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, k[r]);
      chain = _mm_aesenclast_si128(x, k[rounds]);
      store(out + i * 16, chain);
    }
    return;
  }
  constexpr std::size_t kWide = 8;
  std::size_t i = 0;
  for (; i + kWide <= n; i += kWide) {
    Block c[kWide], x[kWide];
    for (std::size_t j = 0; j < kWide; ++j) {
      c[j] = load(in + (i + j) * 16);
      x[j] = _mm_xor_si128(c[j], k[0]);
    }
    for (int r = 1; r < rounds; ++r)
      for (std::size_t j = 0; j < kWide; ++j) x[j] = _mm_aesdec_si128(x[j], k[r]);
    for (std::size_t j = 0; j < kWide; ++j) {
      x[j] = _mm_aesdeclast_si128(x[j], k[rounds]);
      store(out + (i + j) * 16, _mm_xor_si128(x[j], _mm_and_si128(chain, mask)));
      chain = c[j];
    }
  }
  for (; i < n; ++i) {
    const Block c = load(in + i * 16);
    Block x = _mm_xor_si128(c, k[0]);
    for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[rounds]);
    store(out + i * 16, _mm_xor_si128(x, _mm_and_si128(chain, mask)));
    chain = c;
  }
}

#undef TW_AES_TARGET

Buffer run(Direction direction, Span key, const std::uint8_t* iv, Span blocks) {
  Schedule s;
  expand(key, s);
  Buffer out(blocks.size());
  run_schedule(s, direction, iv, blocks.data(), out.data(), blocks.size() / 16);
  return out;
}

bool available() {
  static const bool has = __builtin_cpu_supports("aes");
  return has;
}

}  // namespace aes_ni
#endif

// Whole blocks of AES with a 16- or 32-byte key, CBC from `iv` or ECB when
// it is null; empty on a failure of the library.
Buffer run_blocks(Direction direction, Span key, const std::uint8_t* iv, Span blocks) {
#ifdef TW_AES_NI
  if (aes_ni::available()) return aes_ni::run(direction, key, iv, blocks);
#endif
  const Mode mode = !iv ? Mode::Ecb256 : key.size() == 16 ? Mode::Cbc128 : Mode::Cbc256;
  return library_blocks(mode, direction, key.data(), iv, blocks);
}

// Each part into the digest `c` of the block-level interface.
template <typename Ctx, typename Update>
bool feed(Ctx& c, Update update, std::initializer_list<Span> parts) {
  for (const Span& p : parts)
    if (update(&c, p.data(), p.size()) != 1) return false;
  return true;
}

}  // namespace

std::size_t digest_size(Digest kind) {
  switch (kind) {
    case Digest::Md5:
      return 16;
    case Digest::Sha256:
      return 32;
    case Digest::Sha384:
      return 48;
    case Digest::Sha512:
      return 64;
  }
  return 0;
}

Buffer digest(Digest kind, std::initializer_list<Span> parts) {
  Buffer out(digest_size(kind), 0);
  bool ok = false;
  switch (kind) {
    case Digest::Md5: {
      MD5_CTX c;
      ok = MD5_Init(&c) == 1 && feed(c, MD5_Update, parts) && MD5_Final(out.data(), &c) == 1;
      break;
    }
    case Digest::Sha256: {
      SHA256_CTX c;
      ok = SHA256_Init(&c) == 1 && feed(c, SHA256_Update, parts) &&
           SHA256_Final(out.data(), &c) == 1;
      break;
    }
    case Digest::Sha384: {
      SHA512_CTX c;
      ok = SHA384_Init(&c) == 1 && feed(c, SHA384_Update, parts) &&
           SHA384_Final(out.data(), &c) == 1;
      break;
    }
    case Digest::Sha512: {
      SHA512_CTX c;
      ok = SHA512_Init(&c) == 1 && feed(c, SHA512_Update, parts) &&
           SHA512_Final(out.data(), &c) == 1;
      break;
    }
  }
  if (!ok) std::fill(out.begin(), out.end(), 0);
  return out;
}

Buffer aes_cbc(Direction direction, Span key, std::span<const std::uint8_t, 16> iv, Span data) {
  if (key.size() != 16 && key.size() != 32) return {};
  return run_blocks(direction, key, iv.data(), data.first(data.size() / 16 * 16));
}

std::optional<Buffer> aes_cbc_decrypt_lenient(Span key, Span data) {
  if (data.size() < 16 || (key.size() != 16 && key.size() != 32)) return std::nullopt;
  Buffer out = aes_cbc(Direction::Decrypt, key, data.first<16>(), data.subspan(16));
  if (!out.empty()) {
    const std::uint8_t p = out.back();
    if (p >= 1 && p <= 16 && p <= out.size() &&
        std::all_of(out.end() - p, out.end(), [p](std::uint8_t b) { return b == p; })) {
      out.resize(out.size() - p);
    }
  }
  return out;
}

std::optional<std::array<std::uint8_t, 16>> aes256_block(Direction direction, Span key,
                                                         std::span<const std::uint8_t, 16> block) {
  if (key.size() != 32) return std::nullopt;
  const Buffer out = run_blocks(direction, key, nullptr, block);
  if (out.size() != 16) return std::nullopt;
  std::array<std::uint8_t, 16> result;
  std::copy(out.begin(), out.end(), result.begin());
  return result;
}

Buffer random_bytes(std::size_t n) {
  Buffer out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) std::abort();
  return out;
}

std::optional<Rc4> Rc4::create(Span key) {
  if (key.empty() || key.size() > 256) return std::nullopt;
  Rc4 r;
  for (int i = 0; i < 256; ++i) r.s_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + r.s_[i] + key[i % key.size()]);
    std::swap(r.s_[i], r.s_[j]);
  }
  return r;
}

void Rc4::apply_keystream(std::span<std::uint8_t> data) {
  // Work on a local copy: writes through the data pointer may alias the
  // member state, which would force a reload of it on every byte.
  std::array<std::uint8_t, 256> s = s_;
  std::uint8_t i = i_, j = j_;
  std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  for (std::size_t k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    p[k] ^= s[static_cast<std::uint8_t>(si + sj)];
  }
  s_ = s;
  i_ = i;
  j_ = j;
}

std::optional<Buffer> rc4(Span key, Span data) {
  auto cipher = Rc4::create(key);
  if (!cipher) return std::nullopt;
  Buffer out(data.begin(), data.end());
  cipher->apply_keystream(out);
  return out;
}

}  // namespace support::crypto
