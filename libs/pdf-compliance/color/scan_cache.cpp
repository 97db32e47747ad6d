/*
 * Keeps the results of content scans with the run, so that content asked about by several checks
 * is decoded and scanned once. A question turns its stream or page into a key, looks that up in
 * the memo for the answer wanted, and decodes and scans only on a miss. Colour, intents and q
 * depth are filled together, while inline image interpolation has its own scan. A page without a
 * key gets an empty answer before any decoding.
 */
#include "pdf-compliance/color/scan_cache.hpp"

#include <unordered_map>

#include "pdf-compliance/color/rendering_intent.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

// A stream by its stored bytes (the key of the run's decode cache): they stay
// put while the document is open. A page's content by the sequence of its
// streams, so that pages listing the same streams share one scan.
using Key = std::string;

template <class T>
using Memo = std::unordered_map<Key, std::optional<T>>;

struct ScanCache {
  Memo<ContentColor> color;
  Memo<std::vector<std::string>> intents;
  Memo<int64_t> q_depth;
  Memo<bool> interpolate;
  // Each page's key, asked for by every memo above: building it reads the
  // page's content stream objects again.
  std::unordered_map<size_t, std::optional<Key>> page_keys;
};

// Appends the address and the length themselves, not the bytes they describe, so a key stays small
// however large the stream is. Such a key has meaning only within this process and while the
// document is open.
void append_key(Key& key, const Stream& s) {
  const pdf_syntax::Bytes raw = s.raw_view();
  const uint8_t* data = raw.data();
  const size_t size = raw.size();
  key.append(reinterpret_cast<const char*>(&data), sizeof data);
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
}

Key stream_key(const Stream& s) {
  Key k;
  append_key(k, s);
  return k;
}

std::optional<Key> read_page_key(RunContext& run, size_t index) {
  const auto* page = run.pdf().pages().pages().get(index);
  if (!page) return std::nullopt;
  const Dict& d = page->page_dict();
  if (auto s = d.get<Stream>("Contents")) return stream_key(*s);
  auto a = d.get<Array>("Contents");
  if (!a) return std::nullopt;
  // The bracket keeps a one-element array apart from a lone stream, whose key is the bare address
  // and length. A lone /Contents stream thus shares its scan with stream_color and stream_intents.
  Key k = "[";
  auto it = a->iter<Stream>();
  while (auto s = it.next()) append_key(k, *s);
  return k;
}

const std::optional<Key>& page_key(RunContext& run, size_t index) {
  auto& keys = run.extension<ScanCache>().page_keys;
  // An entry is made even when no key can be read, so a page without content is examined once.
  // read_page_key must not add to page_keys, as a rehash would invalidate `it`. The returned
  // reference survives later insertions.
  auto [it, inserted] = keys.try_emplace(index);
  if (inserted) it->second = read_page_key(run, index);
  return it->second;
}

template <class T, class Decode, class Scan>
std::optional<T> kept(Memo<T>& memo, const Key& key, Decode&& decode, Scan&& scan) {
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  std::optional<T> out;
  if (DecodedBytes bytes = decode()) out = scan(*bytes);
  // A failed decode is stored as an empty optional, so it is not tried again and stays distinct
  // from a scan that found nothing.
  memo.emplace(key, out);
  return out;
}

// Colour, intents and q nesting come from one pass over the tokens: whichever
// is asked for first keeps all three.
template <class T, class Decode>
std::optional<T> color_or_intents(RunContext& run, Memo<T> ScanCache::*memo, const Key& key,
                                  Decode&& decode) {
  // `memo` is a pointer to member that selects which of the three maps answers; T follows from it.
  // The maps are filled under the same key on each miss, even after a failed decode, so a hit in
  // one means a hit in the others and the final at() finds its entry.
  ScanCache& cache = run.extension<ScanCache>();
  if (auto it = (cache.*memo).find(key); it != (cache.*memo).end()) return it->second;
  std::optional<ContentTokenScan> scan;
  if (DecodedBytes bytes = decode()) scan = scan_content_tokens(*bytes);
  cache.color.emplace(key, scan ? std::optional(scan->color) : std::nullopt);
  cache.q_depth.emplace(key, scan ? std::optional(scan->deepest_q) : std::nullopt);
  cache.intents.emplace(key, scan ? std::optional(std::move(scan->intents)) : std::nullopt);
  return (cache.*memo).at(key);
}

bool interpolate_of(std::span<const uint8_t> b) {
  bool found = false;
  for_each_inline_image_dict(b, [&](std::span<const uint8_t> dict) {
    // The limits 6 and 16 are the lengths of "/I tru" and "/Interpolate tru", the shortest texts
    // that can match. Returning `found` ends the walk at the first match, before a later image
    // could reset it.
    if (dict.size() < 6) return false;
    found = bytes::contains(dict, "/I tru") ||
            (dict.size() >= 16 && bytes::contains(dict, "/Interpolate tru"));
    return found;
  });
  return found;
}

}  // namespace

std::optional<ContentColor> stream_color(RunContext& run, const Stream& s) {
  return color_or_intents(run, &ScanCache::color, stream_key(s), [&] { return run.decode(s); });
}

std::optional<ContentColor> page_color(RunContext& run, size_t index) {
  const auto& key = page_key(run, index);
  if (!key) return std::nullopt;
  return color_or_intents(run, &ScanCache::color, *key, [&] { return run.page_content(index); });
}

std::optional<std::vector<std::string>> stream_intents(RunContext& run, const Stream& s) {
  return color_or_intents(run, &ScanCache::intents, stream_key(s), [&] { return run.decode(s); });
}

std::optional<std::vector<std::string>> page_intents(RunContext& run, size_t index) {
  const auto& key = page_key(run, index);
  if (!key) return std::nullopt;
  return color_or_intents(run, &ScanCache::intents, *key, [&] { return run.page_content(index); });
}

std::optional<int64_t> page_q_depth(RunContext& run, size_t index) {
  const auto& key = page_key(run, index);
  if (!key) return std::nullopt;
  return color_or_intents(run, &ScanCache::q_depth, *key, [&] { return run.page_content(index); });
}

bool page_inline_interpolate(RunContext& run, size_t index) {
  const auto& key = page_key(run, index);
  if (!key) return false;
  auto hit = kept(
      run.extension<ScanCache>().interpolate, *key, [&] { return run.page_content(index); },
      interpolate_of);
  // Content that could not be decoded counts as having no interpolated inline image.
  return hit.value_or(false);
}

}  // namespace pdf_compliance::check
