// Times inflating and decoding every page content stream and form of a file,
// the work each redaction phase repeats per page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "mardo/content.hpp"
#include "mardo/document.hpp"

using namespace tarnwick_mardo;

namespace {

// FNV-1a over a canonical form of the decoded values: types, float bits,
// string forms and entry order all count, so two decoders that differ in any
// value give different sums.
struct Digest {
  // Running sum carried through every call, so the order of the calls counts too.
  std::uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  // The length goes in first, so "ab" then "c" does not give the same bytes as "a" then "bc".
  void text(std::string_view s) {
    const std::size_t n = s.size();
    bytes(&n, sizeof n);
    bytes(s.data(), n);
  }
  // The kind byte comes first, which keeps apart values whose payload bytes agree and gives a
  // null, which has no payload, a trace of its own. Arrays, dictionaries and streams recurse.
  void object(const Object& o) {
    const auto k = static_cast<unsigned char>(o.kind());
    bytes(&k, 1);
    if (const bool* b = o.boolean()) bytes(b, 1);
    if (const auto* i = o.integer()) bytes(i, sizeof *i);
    // Hashing the raw bits tells 0.0 from -0.0, which compare equal as floats.
    if (const float* f = o.real()) bytes(f, sizeof *f);
    if (const Name* n = o.name()) text(n->bytes);
    if (const String* s = o.str()) {
      text(s->bytes);
      bytes(&s->form, 1);
    }
    if (const Array* a = o.array())
      for (const Object& e : *a) object(e);
    if (const Dictionary* d = o.dict()) dict(*d);
    if (const Stream* s = o.stream()) {
      dict(s->dict);
      bytes(s->content.data(), s->content.size());
    }
    if (const ObjectId* r = o.reference()) bytes(r, sizeof *r);
    // The end mark records nesting: without it [[1] 2] and [[1 2]] would feed in the same bytes.
    bytes("]", 1);
  }
  void dict(const Dictionary& d) {
    for (const auto& [k, v] : d) {
      text(k);
      object(v);
    }
    // Marks where the entries stop, so a stream's content bytes cannot run on from its last entry
    // unnoticed.
    bytes("}", 1);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: content_decode_tool FILE [rounds | 0 for a digest]\n");
    return 2;
  }
  // Rounds 0: print a digest of every decoded stream and content instead.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = Document::load_mem(file);
  if (!doc) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  // A set keeps a stream shared by several pages from being counted twice, and its sorted order
  // makes the digest repeatable.
  std::set<ObjectId> ids;
  for (const auto& [n, page] : doc->get_pages())
    for (ObjectId id : doc->get_page_contents(page)) ids.insert(id);
  // Forms are found by scanning all objects rather than page resources, so nested and unreferenced
  // ones are included.
  for (const auto& [id, o] : doc->objects)
    if (const Stream* s = o.stream()) {
      const Object* sub = s->dict.find("Subtype");
      if (sub && sub->name() && sub->name()->bytes == "Form") ids.insert(id);
    }
  // These pointers lead into the document's own objects, so doc must stay alive and unchanged
  // while they are used.
  std::vector<const Stream*> streams;
  for (ObjectId id : ids)
    if (auto o = doc->get_object(id); o && (*o)->stream()) streams.push_back((*o)->stream());

  // An argument that is not a number also ends up here, because atoi returns 0 for it.
  if (rounds == 0) {
    Digest d;
    for (const Stream* s : streams) {
      const Bytes data = s->decoded_or_stored();
      d.bytes(data.data(), data.size());
      auto content = Content::decode(data);
      // The mark separates content that fails to decode from content that decodes to no
      // operations.
      d.bytes(content ? "+" : "-", 1);
      if (content)
        for (const Operation& op : content->operations) {
          d.text(op.op);
          for (const Object& o : op.operands) d.object(o);
        }
    }
    std::printf("%zu %016llx\n", streams.size(), static_cast<unsigned long long>(d.h));
    return 0;
  }
  // The fastest round of each kind: the least disturbed by other load.
  using Clock = std::chrono::steady_clock;
  // Both start far above any real round, so the first round replaces them.
  double inflate_s = 1e9, decode_s = 1e9;
  std::size_t bytes = 0, operations = 0;
  for (int r = 0; r < rounds; ++r) {
    double inflate_round = 0, decode_round = 0;
    for (const Stream* s : streams) {
      const auto t0 = Clock::now();
      const Bytes data = s->decoded_or_stored();
      // This one reading ends the inflate interval and starts the decode interval, so no time
      // falls between them.
      const auto t1 = Clock::now();
      auto content = Content::decode(data);
      const auto t2 = Clock::now();
      inflate_round += std::chrono::duration<double>(t1 - t0).count();
      decode_round += std::chrono::duration<double>(t2 - t1).count();
      // Every round handles the same streams, so sizes are added up in the first round only and
      // the totals describe one round.
      if (r == 0) {
        bytes += data.size();
        if (content) operations += content->operations.size();
      }
    }
    // The two minimums are kept separately, so the printed times may come from different rounds.
    inflate_s = std::min(inflate_s, inflate_round);
    decode_s = std::min(decode_s, decode_round);
  }
  std::printf(
      "%zu streams, %zu bytes, %zu operations; fastest round: inflate %.2f ms, decode %.2f ms\n",
      streams.size(), bytes, operations, inflate_s * 1e3, decode_s * 1e3);
  return 0;
}
