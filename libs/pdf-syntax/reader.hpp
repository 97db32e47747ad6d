// Reader context and the generic read contract of every syntactic type.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "pdf-syntax/byte_reader.hpp"
#include "pdf-syntax/object/signature_value.hpp"
#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

class XRef;

// The three read limits; 0xFFFFFFFF means unset.
struct ReadLimits {
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;
  uint32_t max_page_tree_depth = kUnset;
  uint32_t max_image_pixels = kUnset;
  uint32_t max_decoded_bytes = kUnset;
  friend bool operator==(const ReadLimits&, const ReadLimits&) = default;
};
using ReaderLimits = ReadLimits;

// Why a reader that tells the two apart gave no value.
enum class Unread : uint8_t {
  Absent,  // nothing of its kind at the cursor, which stays where it was
  Unheld,  // a token of its kind, consumed, whose value the reader holds none of
};

template <class T>
using Lexed = std::expected<T, Unread>;

// Identity of an indirect object: both numbers count.
struct ObjectIdentifier {
  int32_t obj_number = 0;
  int32_t gen_number = 0;
  friend bool operator==(const ObjectIdentifier&, const ObjectIdentifier&) = default;

  static std::optional<ObjectIdentifier> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);
};

struct ObjectIdentifierHash {
  size_t operator()(const ObjectIdentifier& id) const {
    uint64_t k = (uint64_t(uint32_t(id.obj_number)) << 32) | uint32_t(id.gen_number);
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
};

struct ReaderContextData {
  SmallVec<ObjectIdentifier, 8> stack;  // oldest first
  SmallVec<uint32_t, 4> opening;        // object streams being opened, oldest first
  const XRef* xref = nullptr;
  std::optional<ObjectIdentifier> current_object_id;
  ReadLimits limits;
  bool in_content_stream = false;
  bool decryption_suppressed = false;
  // How the value being read was reached, where encryption tells roads apart.
  signature::Road road = signature::Road::None;
};

// Travels with every read. The shared form refers to a document's table
// (references, decryption, cycle guard); the detached form has no table.
class ReaderContext {
 public:
  // A shared context for `xref`; the table must outlive the context.
  static ReaderContext create(const XRef& xref, bool in_content_stream);
  static ReaderContext detached(bool in_content_stream) {
    ReaderContext c;
    c.in_cs_ = in_content_stream;
    return c;
  }

  bool is_detached() const { return !data_; }
  // The table references resolve through; the empty table for a detached context.
  const XRef& xref() const;
  ReadLimits limits() const { return data_ ? data_->limits : limits_; }

  bool in_content_stream() const { return data_ ? data_->in_content_stream : in_cs_; }
  void set_in_content_stream(bool v) {
    if (!data_) {
      in_cs_ = v;
    } else if (data_->in_content_stream != v) {
      make_unique().in_content_stream = v;
    }
  }
  std::optional<ObjectIdentifier> current_object_id() const {
    return data_ ? data_->current_object_id : std::nullopt;
  }
  void set_current_object_id(ObjectIdentifier id) {
    if (data_) make_unique().current_object_id = id;
  }
  bool decryption_suppressed() const { return data_ && data_->decryption_suppressed; }
  void set_decryption_suppressed(bool v) {
    if (data_ && data_->decryption_suppressed != v) make_unique().decryption_suppressed = v;
  }
  signature::Road road() const { return data_ ? data_->road : signature::Road::None; }
  void set_road(signature::Road v) {
    if (data_ && data_->road != v) make_unique().road = v;
  }
  bool stack_contains(ObjectIdentifier id) const {
    if (!data_) return false;
    for (const auto& e : data_->stack)
      if (e == id) return true;
    return false;
  }
  size_t stack_len() const { return data_ ? data_->stack.size() : 0; }
  // The object the read last entered through a reference.
  std::optional<ObjectIdentifier> innermost() const {
    if (!data_ || data_->stack.empty()) return std::nullopt;
    return data_->stack.back();
  }
  void push(ObjectIdentifier id) {
    if (data_) make_unique().stack.push_back(id);
  }
  // The object streams this read is opening to reach a member: a chain of
  // reads carries them, as a thread may interleave reads of other chains.
  bool opening(uint32_t stream) const {
    if (!data_) return false;
    for (uint32_t s : data_->opening)
      if (s == stream) return true;
    return false;
  }
  size_t opening_len() const { return data_ ? data_->opening.size() : 0; }
  void push_opening(uint32_t stream) {
    if (data_) make_unique().opening.push_back(stream);
  }
  // True when both handles share one data block (tests).
  bool shares_data_with(const ReaderContext& o) const { return data_ && data_ == o.data_; }

 private:
  ReaderContextData& make_unique() {
    if (data_.use_count() != 1) data_ = std::make_shared<ReaderContextData>(*data_);
    return *data_;
  }
  std::shared_ptr<ReaderContextData> data_;
  ReadLimits limits_;
  bool in_cs_ = false;
};

// The read contract: ReadImpl<T>::read(reader, context) gives the value or
// nothing, starting at the cursor without passing over white space; where
// nothing leaves the cursor is not said (Reader::read puts it back). Readers
// whose callers must know return a Lexed value. Class
// types provide `static std::optional<T> read(Reader&, const ReaderContext&)`.
template <class T, class = void>
struct ReadImpl {
  static std::optional<T> read(Reader& r, const ReaderContext& ctx) { return T::read(r, ctx); }
};

template <class T>
std::optional<T> read_value(Reader& r, const ReaderContext& ctx) {
  return ReadImpl<T>::read(r, ctx);
}

template <class T>
std::optional<T> Reader::read(const ReaderContext& ctx) {
  size_t start = offset;
  auto v = ReadImpl<T>::read(*this, ctx);
  if (!v) offset = start;
  return v;
}

template <class T>
std::optional<T> Reader::read_without_context() {
  return read<T>(ReaderContext::detached(true));
}

}  // namespace pdf_syntax
