// The state of one validation run: the document, the level, the issue list,
// the object cache and the decode cache every check reads streams through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf-compliance/core/decoded.hpp"
#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/object_cache.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_compliance {

struct RunOptions {
  // Decoded bytes kept for reuse within one run. Past it a stream is decoded
  // afresh on each request instead of kept.
  uint64_t decode_budget = uint64_t{512} << 20;
};

class RunContext {
 public:
  // Builds the object cache (empty for files of more than 20,000 entries).
  RunContext(const pdf_syntax::Pdf& pdf, PdfALevel level, RunOptions options = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const pdf_syntax::Pdf& pdf() const { return pdf_; }
  // The whole file as opened.
  pdf_syntax::Bytes file() const { return pdf_.data().as_ref(); }
  PdfALevel level() const { return level_; }
  uint8_t part() const { return part_of(level_); }
  Issues& issues() { return issues_; }
  const Issues& issues() const { return issues_; }
  const check::ObjectCache& objects() const { return objects_; }

  // The catalog (the trailer's /Root) as a dictionary; none when it does not read.
  std::optional<pdf_syntax::Dict> catalog() const;

  // `s` through its filters (decrypted first), decoded at most once a run
  // while the kept total stays within the budget; null when decoding fails.
  DecodedBytes decode(const pdf_syntax::Stream& s);
  // The content of page `index` (0-based) as the page list joins it: the
  // /Contents stream decoded, or the streams of a /Contents array decoded and
  // joined, each followed by one space; null when the page has no usable
  // content. Every stream goes through decode(), never through the page's own
  // kept copy; pages listing the same streams share one joined copy.
  DecodedBytes page_content(size_t index);
  // The same content as its decoded pieces, without joining them: scanning
  // each piece as if followed by one space reads what page_content holds.
  // None when the page has no usable content.
  std::optional<std::vector<DecodedBytes>> page_content_parts(size_t index);
  // The XMP packet as check::get_xmp_metadata finds it, read once a run.
  const std::optional<std::vector<uint8_t>>& xmp_packet();

  struct DecodeStats {
    size_t decodes = 0;      // filter runs
    size_t reused = 0;       // requests answered from the cache
    uint64_t kept = 0;       // decoded bytes held for reuse
    size_t over_budget = 0;  // results handed out without being kept
  };
  const DecodeStats& decode_stats() const { return stats_; }

  // Run-scoped state of a check family (parsed font programs, walk results),
  // created empty on first use and dropped with the run.
  template <class T>
  T& extension() {
    auto& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Told of every call the driver makes: step number, call name, arguments.
  using Observer = std::function<void(int step, std::string_view call, std::string_view args)>;
  void set_observer(Observer o) { observer_ = std::move(o); }
  const Observer& observer() const { return observer_; }

 private:
  struct Key {
    const uint8_t* data;
    size_t size;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.data) * 31 + std::hash<size_t>()(k.size);
    }
  };
  struct Entry {
    DecodedBytes bytes;  // null with failed: does not decode
    bool failed = false;
  };
  // Whether `size` more bytes may be kept, counting them when so.
  bool keep(size_t size);
  // Room for `size` bytes in the run's blocks, which `owner` keeps alive.
  uint8_t* reserve(size_t size, std::shared_ptr<const void>& owner);
  // A copy of [data, data + size) in the run's blocks (the bytes already counted by keep()).
  DecodedBytes copy_kept(const uint8_t* data, size_t size);
  // A stream of plain Flate data in a document without encryption, inflated
  // whole into the thread's reused buffer and kept in the run's blocks (`kept`), or
  // copied out past the budget; null when it is not that simple or does not
  // end cleanly within its limit (decode() then takes the general path, which
  // reads such data the same way).
  DecodedBytes inflate_kept(const pdf_syntax::Stream& s, bool& kept);
  // The page's decoded pieces; `key` receives their streams' identities.
  std::optional<std::vector<DecodedBytes>> content_parts(size_t index, std::string& key);

  const pdf_syntax::Pdf& pdf_;
  PdfALevel level_;
  RunOptions options_;
  Issues issues_;
  check::ObjectCache objects_;
  // Kept decoded bytes live in large blocks of the run's own: fresh small heap
  // blocks for each stream cost a page fault every 4 KiB on first touch, more
  // than inflating them.
  std::shared_ptr<uint8_t> block_;
  size_t block_used_ = 0, block_size_ = 0;
  std::unordered_map<Key, Entry, KeyHash> decoded_;
  // Joined content arrays, by the sequence of their streams' stored bytes
  // (Key values laid end to end).
  std::unordered_map<std::string, Entry> joined_;
  // Kept page contents by page index, so that a repeated request skips reading
  // the page's content objects again; `reuses` is what that request would have
  // counted as answered from the cache.
  struct PageKept {
    DecodedBytes bytes;
    size_t reuses = 0;
  };
  std::unordered_map<size_t, PageKept> pages_kept_;
  std::optional<std::optional<std::vector<uint8_t>>> xmp_;
  DecodeStats stats_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> extensions_;
  Observer observer_;
};

}  // namespace pdf_compliance
