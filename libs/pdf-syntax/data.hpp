// The document's bytes, held once, and the per-document cache of decoded
// object streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf-syntax/reader.hpp"
#include "pdf-syntax/small.hpp"
#include "support/once_cell.hpp"

namespace pdf_syntax {

// Shared, immutable document bytes.
class PdfData {
 public:
  PdfData() = default;
  explicit PdfData(std::shared_ptr<const std::vector<uint8_t>> v)
      : bytes_(v ? Bytes(*v) : Bytes{}), owner_(std::move(v)) {}
  explicit PdfData(std::vector<uint8_t> v)
      : PdfData(std::make_shared<const std::vector<uint8_t>>(std::move(v))) {}
  // Any owner of one contiguous buffer.
  PdfData(std::shared_ptr<const void> owner, Bytes bytes)
      : bytes_(bytes), owner_(std::move(owner)) {}

  Bytes as_ref() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
  std::shared_ptr<const void> owner_;
};

// Slot index -> (segment, position): segment b holds 2^b slots.
struct SegmentPos {
  uint32_t segment;
  size_t position;
};
std::optional<SegmentPos> segment_of(size_t index);

// An object stream decoded once for the document: its bytes and, when its
// /N and /First header reads, the (object number, absolute position) pairs in
// header order and the same pairs sorted by object number.
struct DecodedObjectStream {
  std::vector<uint8_t> bytes;
  std::optional<std::vector<std::pair<uint32_t, size_t>>> pairs;
  std::vector<std::pair<uint32_t, size_t>> by_number;
};

// Per-document holder of the bytes and of the decoded object streams. Each
// object stream is decoded at most once; its outcome (bytes or absence)
// stays for the document's life.
class Data {
 public:
  explicit Data(PdfData bytes);
  ~Data();
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  const PdfData& bytes() const { return bytes_; }

  // Decoded bytes of object stream `id`; the view lives as long as the Data.
  std::optional<Bytes> get_with(ObjectIdentifier id, const ReaderContext& ctx) const;
  // The decoded stream with its parsed header; null when it does not decode, when
  // it is requested from inside its own decode, or when waiting for another
  // thread's decode would close a cycle of waits.
  const DecodedObjectStream* object_stream(ObjectIdentifier id, const ReaderContext& ctx) const;
  // The stream when an earlier request already decoded it; null otherwise.
  const DecodedObjectStream* decoded_object_stream(ObjectIdentifier id) const;

 private:
  // Decoded once; the outcome (bytes or absence) stays.
  using Slot = support::OnceCell<std::optional<DecodedObjectStream>>;
  Slot& slot(size_t index) const;

  PdfData bytes_;
  static constexpr uint32_t kSegments = 32;
  mutable std::atomic<Slot*> segments_[kSegments];
  mutable std::mutex segment_mutex_;
  mutable std::mutex ids_mutex_;
  mutable std::unordered_map<ObjectIdentifier, size_t, ObjectIdentifierHash> ids_;
};

// For tests that count decodes: called with every Data that starts an
// object-stream decode, and with every Data being destroyed. Unset in
// production.
namespace test_hooks {
enum class DataEvent : uint8_t { ObjectStreamDecode, Destroyed };
inline std::atomic<void (*)(const Data&, DataEvent)> data_event{nullptr};
}  // namespace test_hooks

}  // namespace pdf_syntax
