/*
 * Owns a document's bytes and caches its decoded object streams, so that repeated lookups share
 * one copy. An identifier is given an index under one mutex, the index leads to a slot in a
 * segment allocated on demand, and the slot's get_or_init runs the decoding. Segments stay in
 * place until destruction, so returned pointers and views must not outlive the Data.
 */
#include "pdf-syntax/data.hpp"

#include <algorithm>
#include <bit>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/object_stream.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

// Segment b holds 2^b slots, so the cache grows without moving existing ones: index 0 maps to
// segment 0, position 0, and index 4 (n = 5) to segment 2, position 1. The largest size_t is
// refused because adding 1 would wrap to 0.
std::optional<SegmentPos> segment_of(size_t index) {
  if (index == ~size_t{0}) return std::nullopt;
  size_t n = index + 1;
  uint32_t b = static_cast<uint32_t>(std::bit_width(n) - 1);
  if (b >= 32) return std::nullopt;
  return SegmentPos{b, n - (size_t{1} << b)};
}

Data::Data(PdfData bytes) : bytes_(std::move(bytes)) {
  for (auto& s : segments_) s.store(nullptr, std::memory_order_relaxed);
}

Data::~Data() {
  if (auto hook = test_hooks::data_event.load(std::memory_order_relaxed))
    hook(*this, test_hooks::DataEvent::Destroyed);
  for (auto& s : segments_) delete[] s.load(std::memory_order_relaxed);
}

// The index must be one segment_of accepts, as its result is dereferenced unchecked. The acquire
// load pairs with the release store, so a thread that sees the pointer also sees constructed
// slots; the second load under the mutex prevents a double allocation.
Data::Slot& Data::slot(size_t index) const {
  SegmentPos p = *segment_of(index);
  Slot* seg = segments_[p.segment].load(std::memory_order_acquire);
  if (!seg) {
    std::lock_guard lk(segment_mutex_);
    seg = segments_[p.segment].load(std::memory_order_relaxed);
    if (!seg) {
      seg = new Slot[size_t{1} << p.segment];
      segments_[p.segment].store(seg, std::memory_order_release);
    }
  }
  return seg[p.position];
}

namespace {

std::optional<DecodedObjectStream> decode_object_stream(ObjectIdentifier id,
                                                        const ReaderContext& ctx) {
  auto stream = ctx.xref().get_with<Stream>(id, ctx);
  if (!stream) return std::nullopt;
  auto decoded = stream->decoded_image(ImageDecodeOptions{});
  if (!decoded) return std::nullopt;
  DecodedObjectStream out;
  out.bytes = std::move(decoded->data);
  // The header is parsed once here rather than on every member lookup: a
  // stream of n members read whole would otherwise cost n header parses.
  if (auto os = ObjectStream::create(*stream, out.bytes, ctx)) {
    out.pairs = os->pairs();
    out.by_number = os->pairs();
    // Being stable, the sort keeps entries with the same object number in the order pairs() gave
    // them.
    std::stable_sort(out.by_number.begin(), out.by_number.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return out;
}

}  // namespace

const DecodedObjectStream* Data::object_stream(ObjectIdentifier id,
                                               const ReaderContext& ctx) const {
  size_t index;
  {
    std::lock_guard lk(ids_mutex_);
    auto it = ids_.find(id);
    if (it != ids_.end()) {
      index = it->second;
    } else {
      index = ids_.size();
      // Checked before the insertion, so a refused identifier leaves no entry behind.
      if (!segment_of(index)) return nullptr;
      ids_.emplace(id, index);
    }
  }
  // ids_mutex_ is released by now, so a slow decode does not hold up index lookups for other
  // streams.
  const std::optional<DecodedObjectStream>* value = slot(index).get_or_init([&] {
    if (auto hook = test_hooks::data_event.load(std::memory_order_relaxed))
      hook(*this, test_hooks::DataEvent::ObjectStreamDecode);
    return decode_object_stream(id, ctx);
  });
  return value && *value ? &**value : nullptr;
}

// Only looks: an identifier not seen before gets no index, and no decoding is started.
const DecodedObjectStream* Data::decoded_object_stream(ObjectIdentifier id) const {
  size_t index;
  {
    std::lock_guard lk(ids_mutex_);
    auto it = ids_.find(id);
    if (it == ids_.end()) return nullptr;
    index = it->second;
  }
  const std::optional<DecodedObjectStream>* value = slot(index).get();
  return value && *value ? &**value : nullptr;
}

std::optional<Bytes> Data::get_with(ObjectIdentifier id, const ReaderContext& ctx) const {
  const DecodedObjectStream* os = object_stream(id, ctx);
  if (!os) return std::nullopt;
  return Bytes(os->bytes);
}

}  // namespace pdf_syntax
