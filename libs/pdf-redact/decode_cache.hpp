// Content operations decoded once per redaction call: the search, the check,
// the area walk, the removal and the closing search read the same streams,
// and pages copied from one another draw the same forms.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "mardo/content.hpp"
#include "mardo/document.hpp"
#include "pdf-manip/text_run.hpp"
#include "support/siphash.hpp"

namespace pdf_redact {

using Ops = std::vector<tarnwick_mardo::Operation>;

// A content's operations, shared between readers until one edits them: the
// editor then works on a copy of its own.
class SharedOps {
 public:
  SharedOps() = default;
  SharedOps(Ops ops) : ops_(std::make_shared<Ops>(std::move(ops))) {}
  explicit SharedOps(std::shared_ptr<Ops> shared) : ops_(std::move(shared)) {}

  const Ops& get() const { return ops_ ? *ops_ : empty_ops(); }
  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const tarnwick_mardo::Operation& operator[](std::size_t i) const { return get()[i]; }
  Ops::const_iterator begin() const { return get().begin(); }
  Ops::const_iterator end() const { return get().end(); }
  // The operations to change, copied first when another holder shares them.
  Ops& edit();

 private:
  static const Ops& empty_ops();
  std::shared_ptr<Ops> ops_;
};

// Operations keyed by what decides them: a stream's filters, their
// parameters and its stored bytes (or, for a page's joined content, the keys
// of its streams in order). Only content that decodes whole is kept; what
// does not is read by the caller's own path, with its own errors.
//
// What it holds stays within a budget of estimated bytes. Pages repeat in
// cycles (each phase walks the list of pages; copied pages come round
// again), where dropping the least recently used entry drops exactly the
// next one needed. So once full it drops only entries the current phase has
// not used, and otherwise keeps what it has and hands new operations out
// without holding them.
class DecodeCache {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{14} << 20;
  explicit DecodeCache(std::size_t budget = kDefaultBudget);
  DecodeCache(const DecodeCache&) = delete;
  DecodeCache& operator=(const DecodeCache&) = delete;

  struct Decoded {
    std::shared_ptr<Ops> ops;
    bool inline_image = false;  // the decoded bytes hold "BI"
    std::size_t size = 0;       // of the decoded bytes
  };

  // The stream's data decoded whole by the content decoder; none when the
  // data does not decode so.
  std::optional<Decoded> stream(const tarnwick_mardo::Stream& s);
  // The same for a page's streams joined as Document::get_page_content joins them.
  std::optional<Decoded> page(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId page);

  std::size_t held_bytes() const { return held_; }
  // Starts a phase: entries not used from now on make room first. Font
  // entries go.
  void next_phase() {
    ++phase_;
    drop_fonts();
  }
  // Lets go of everything held (handed-out operations live on with their holders).
  void clear();

  // Font entries shared by the pages of a pass that writes nothing to the
  // document, from hold_fonts until drop_fonts, next_phase or clear; none
  // outside such a pass.
  void hold_fonts() { fonts_.emplace(); }
  void drop_fonts() { fonts_.reset(); }
  pdf_manip::text_run::FontCache* fonts() { return fonts_ ? &*fonts_ : nullptr; }

 private:
  using Key = support::Hash128;
  struct Slot {
    std::optional<Decoded> value;  // none: known not to decode whole
    std::size_t bytes = 0;
    std::size_t phase = 0;  // of the last use
    std::list<Key>::iterator use;
  };
  Key key_of(const tarnwick_mardo::Stream& s) const;
  std::optional<Decoded> find(const Key& key, bool& found);
  std::optional<Decoded> store(const Key& key, std::span<const std::uint8_t> bytes);

  std::size_t budget_;
  std::size_t held_ = 0;
  std::size_t phase_ = 0;
  support::SipKey key_;
  std::map<Key, Slot> slots_;
  std::list<Key> uses_;  // most recent first
  std::optional<pdf_manip::text_run::FontCache> fonts_;
};

// How a reader of content takes its inline images: as operations, as the
// content decoder reads them, or cut out of the bytes before decoding.
enum class InlineImages { AsOperations, CutOut };

// The operations of a cache entry when they are what `reader` would read
// from the same bytes, else null (the reader then parses them itself). An
// entry holds the whole decode: the same as cutting images out only when
// the bytes hold none.
std::shared_ptr<Ops> usable_ops(const std::optional<DecodeCache::Decoded>& entry,
                                InlineImages reader);

}  // namespace pdf_redact
