#include "pdf-redact/decode_cache.hpp"

#include <algorithm>
#include <string_view>

#include "mardo/writer.hpp"
#include "pdf-manip/content_editor.hpp"

namespace pdf_redact {

namespace {

using tarnwick_mardo::Object;
using tarnwick_mardo::Operation;

// Per heap block the allocator adds about this much.
constexpr std::size_t kBlock = 16;

std::size_t string_bytes(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 + kBlock : 0;
}

// The heap an object holds beyond its own size; nesting is walked with a
// stack of its own, so deep values cost no recursion.
std::size_t heap_bytes(const Object& root) {
  std::size_t total = 0;
  std::vector<const Object*> pending{&root};
  while (!pending.empty()) {
    const Object* o = pending.back();
    pending.pop_back();
    if (const auto* s = o->str()) {
      total += string_bytes(s->bytes);
    } else if (const auto* n = o->name()) {
      total += string_bytes(n->bytes);
    } else if (const auto* a = o->array()) {
      total += a->capacity() * sizeof(Object) + kBlock;
      for (const Object& e : *a) pending.push_back(&e);
    } else if (const auto* d = o->dict()) {
      total += d->size() * (sizeof(std::pair<std::string, Object>) + 8) + kBlock;
      for (const auto& [key, value] : *d) {
        total += string_bytes(key);
        pending.push_back(&value);
      }
    } else if (const auto* st = o->stream()) {
      total += st->content.capacity() + kBlock;
      for (const auto& [key, value] : st->dict) {
        total += string_bytes(key) + sizeof(std::pair<std::string, Object>);
        pending.push_back(&value);
      }
    }
  }
  return total;
}

std::size_t ops_bytes(const Ops& ops) {
  std::size_t total = ops.capacity() * sizeof(Operation) + kBlock;
  for (const Operation& op : ops) {
    total += string_bytes(op.op);
    if (op.operands.capacity() > 0) total += op.operands.capacity() * sizeof(Object) + kBlock;
    for (const Object& o : op.operands) total += heap_bytes(o);
  }
  return total;
}

void hash_entry(support::SipHasher13& h, const tarnwick_mardo::Dictionary& dict,
                std::string_view key) {
  const Object* value = dict.find(key);
  if (!value) {
    h.write_u8(0);
    return;
  }
  const auto bytes = tarnwick_mardo::writer::object_bytes(*value);
  h.write_u8(1);
  h.write_u64(bytes.size());
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

const Ops& SharedOps::empty_ops() {
  static const Ops kEmpty;
  return kEmpty;
}

Ops& SharedOps::edit() {
  if (!ops_)
    ops_ = std::make_shared<Ops>();
  else if (ops_.use_count() > 1)
    ops_ = std::make_shared<Ops>(*ops_);
  return *ops_;
}

// Keyed per call: crafted data cannot aim at a collision it cannot predict.
DecodeCache::DecodeCache(std::size_t budget) : budget_(budget), key_(support::random_sip_key()) {}

DecodeCache::Key DecodeCache::key_of(const tarnwick_mardo::Stream& s) const {
  // Exactly what Stream::decompressed_content reads.
  support::SipHasher13 h(key_.k0, key_.k1);
  h.write_u8('S');
  hash_entry(h, s.dict, "Filter");
  hash_entry(h, s.dict, "DecodeParms");
  h.write_u64(s.content.size());
  h.write(s.content);
  return h.finish128();
}

std::optional<DecodeCache::Decoded> DecodeCache::find(const Key& key, bool& found) {
  const auto it = slots_.find(key);
  found = it != slots_.end();
  if (!found) return std::nullopt;
  uses_.splice(uses_.begin(), uses_, it->second.use);
  it->second.phase = phase_;
  return it->second.value;
}

std::optional<DecodeCache::Decoded> DecodeCache::store(const Key& key,
                                                       std::span<const std::uint8_t> bytes) {
  std::optional<Decoded> value;
  if (auto editor = pdf_manip::content_editor::ContentEditor::from_stream(bytes)) {
    static constexpr std::string_view kImage = "BI";
    // The decoder's list grew by doubling; what is held is held at its size.
    editor->operations.shrink_to_fit();
    value = Decoded{
        std::make_shared<Ops>(std::move(editor->operations)),
        std::search(bytes.begin(), bytes.end(), kImage.begin(), kImage.end()) != bytes.end(),
        bytes.size()};
  }
  const std::size_t size = (value ? ops_bytes(*value->ops) : 0) + sizeof(Slot) + 64;
  // Entries used in this phase are more recent than any other, so those
  // of earlier phases stand at the back.
  while (held_ + size > budget_ && !uses_.empty()) {
    const auto last = slots_.find(uses_.back());
    if (last->second.phase == phase_) break;
    held_ -= last->second.bytes;
    slots_.erase(last);
    uses_.pop_back();
  }
  if (held_ + size > budget_) return value;  // handed out, not held
  uses_.push_front(key);
  slots_.emplace(key, Slot{value, size, phase_, uses_.begin()});
  held_ += size;
  return value;
}

void DecodeCache::clear() {
  slots_.clear();
  uses_.clear();
  held_ = 0;
  drop_fonts();
}

std::optional<DecodeCache::Decoded> DecodeCache::stream(const tarnwick_mardo::Stream& s) {
  const Key key = key_of(s);
  bool found = false;
  auto hit = find(key, found);
  if (found) return hit;
  return store(key, s.decoded_or_stored());
}

std::optional<DecodeCache::Decoded> DecodeCache::page(const tarnwick_mardo::Document& doc,
                                                      tarnwick_mardo::ObjectId page) {
  // The joined bytes follow from the streams' own keys in order.
  std::vector<const tarnwick_mardo::Stream*> streams;
  for (const auto id : doc.get_page_contents(page)) {
    auto object = doc.get_object(id);
    if (const tarnwick_mardo::Stream* s = object ? (*object)->stream() : nullptr)
      streams.push_back(s);
  }
  // One stream is joined to nothing: its bytes are the page's.
  if (streams.size() == 1) return stream(*streams.front());
  support::SipHasher13 h(key_.k0, key_.k1);
  h.write_u8('P');
  for (const tarnwick_mardo::Stream* s : streams) {
    const Key k = key_of(*s);
    h.write_u64(k.lo);
    h.write_u64(k.hi);
  }
  h.write_u64(streams.size());
  const Key key = h.finish128();
  bool found = false;
  auto hit = find(key, found);
  if (found) return hit;
  return store(key, doc.get_page_content(page));
}

std::shared_ptr<Ops> usable_ops(const std::optional<DecodeCache::Decoded>& entry,
                                InlineImages reader) {
  if (!entry || (reader == InlineImages::CutOut && entry->inline_image)) return nullptr;
  return entry->ops;
}

}  // namespace pdf_redact
