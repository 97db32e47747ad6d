// Decoded stream bytes as the checks read them: a read-only view whose
// storage is either the run's own blocks (kept for reuse) or a vector of its
// own (bytes handed out without being kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf_compliance {

class DecodedData {
 public:
  // Bytes owned by `owner`, which keeps [data, data + size) alive.
  DecodedData(const uint8_t* data, size_t size, std::shared_ptr<const void> owner)
      : data_(data), size_(size), owner_(std::move(owner)) {}
  explicit DecodedData(std::vector<uint8_t> bytes) {
    auto v = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    data_ = v->data();
    size_ = v->size();
    owner_ = std::move(v);
  }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t front() const { return data_[0]; }
  uint8_t back() const { return data_[size_ - 1]; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::shared_ptr<const void> owner_;
};

// Decoded stream data shared by every check that asks for it; null when the
// stream does not decode.
using DecodedBytes = std::shared_ptr<const DecodedData>;

}  // namespace pdf_compliance
