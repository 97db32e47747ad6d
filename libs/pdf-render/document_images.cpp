#include "pdf-render/document_images.hpp"

#include <bit>

namespace pdf_render {

std::size_t ImageRequestHash::operator()(const ImageRequest& r) const {
  std::uint64_t h = pdf_interpret::cache::KeyHash{}(r.stream);
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
  mix(std::uint64_t{r.hint.first} << 32 | r.hint.second);
  for (double v : r.linear) mix(std::bit_cast<std::uint64_t>(v));
  mix(std::uint64_t{r.paint} << 8 | r.flags);
  return static_cast<std::size_t>(h);
}

std::shared_ptr<const PaintedImage> DocumentImages::find(const ImageRequest& request) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(request);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->value;
}

void DocumentImages::insert(const ImageRequest& request, std::shared_ptr<const PaintedImage> value,
                            std::size_t bytes) {
  bytes += kEntryOverhead;
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(request); it != index_.end()) {
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
  }
  if (!value || bytes > max_bytes_) return;
  while (!order_.empty() && bytes_ + bytes > max_bytes_) {
    bytes_ -= order_.back().bytes;
    index_.erase(order_.back().request);
    order_.pop_back();
  }
  order_.push_front(Entry{request, std::move(value), bytes});
  index_.emplace(request, order_.begin());
  bytes_ += bytes;
}

std::size_t DocumentImages::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t DocumentImages::len() const {
  std::lock_guard lock(mutex_);
  return index_.size();
}

}  // namespace pdf_render
