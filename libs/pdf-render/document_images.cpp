/*
 * Keeps painted images in a recency list, with a hash index of iterators into it; one mutex guards
 * both and the byte total. A render takes a number from begin_render and passes it to find and
 * insert, which stamp entries with it. Hits move to the front, and space is made from the back.
 */
#include "pdf-render/document_images.hpp"

#include <algorithm>
#include <bit>

namespace pdf_render {

std::size_t ImageRequestHash::operator()(const ImageRequest& r) const {
  std::uint64_t h = pdf_interpret::cache::KeyHash{}(r.stream);
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
  mix(std::uint64_t{r.hint.first} << 32 | r.hint.second);
  for (double v : r.linear) mix(std::bit_cast<std::uint64_t>(v));
  mix(std::uint64_t{r.paint} << 8 | r.flags);
  mix(r.rows_shown);
  return static_cast<std::size_t>(h);
}

std::uint64_t DocumentImages::begin_render() {
  std::lock_guard lock(mutex_);
  return ++turns_;
}

std::shared_ptr<const PaintedImage> DocumentImages::find(const ImageRequest& request,
                                                         std::uint64_t turn) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(request);
  if (it == index_.end()) {
    // Once a render: after it, entries of earlier turns only leave that set, so a page of
    // many small misses does not walk the whole cache for each.
    if (turn > released_turn_) {
      released_turn_ = turn;
      release_earlier(turn);
    }
    return nullptr;
  }
  // Splicing relinks the node without moving it, so the iterator in `index_` stays valid.
  order_.splice(order_.begin(), order_, it->second);
  it->second->turn = std::max(it->second->turn, turn);
  return it->second->value;
}

// The caller holds the lock. With an 8 MiB budget `carry_bytes_` is 2 MiB, so of three 1 MiB
// entries from earlier turns only the oldest goes.
void DocumentImages::release_earlier(std::uint64_t turn) {
  std::size_t earlier = 0;
  for (const Entry& e : order_)
    if (e.turn < turn) earlier += e.bytes;
  for (auto it = order_.end(); earlier > carry_bytes_ && it != order_.begin();) {
    --it;
    if (it->turn >= turn) continue;
    earlier -= it->bytes;
    bytes_ -= it->bytes;
    // The index goes first, as the key is read from the list entry.
    index_.erase(it->request);
    it = order_.erase(it);
  }
}

void DocumentImages::insert(const ImageRequest& request, std::shared_ptr<const PaintedImage> value,
                            std::size_t bytes, std::uint64_t turn) {
  bytes += kEntryOverhead;
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(request); it != index_.end()) {
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
  }
  // Any old entry is already gone, so a null or oversized value leaves nothing under the request.
  if (!value || bytes > max_bytes_) return;
  while (!order_.empty() && bytes_ + bytes > max_bytes_) {
    bytes_ -= order_.back().bytes;
    index_.erase(order_.back().request);
    order_.pop_back();
  }
  order_.push_front(Entry{request, std::move(value), bytes, turn});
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
