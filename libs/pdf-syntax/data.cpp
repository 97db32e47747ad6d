#include "pdf-syntax/data.hpp"

#include <bit>
#include <condition_variable>
#include <thread>

#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax {

// A once-only cell that tells its own thread's re-entry (absent) from
// another thread's decode in progress (wait).
struct Data::Slot {
  std::mutex m;
  std::condition_variable cv;
  enum class State : uint8_t { Empty, Running, Done } state = State::Empty;
  std::thread::id runner;
  std::optional<std::vector<uint8_t>> value;
};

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
  for (auto& s : segments_) delete[] s.load(std::memory_order_relaxed);
}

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

std::optional<Bytes> Data::get_with(ObjectIdentifier id, const ReaderContext& ctx) const {
  size_t index;
  {
    std::lock_guard lk(ids_mutex_);
    auto it = ids_.find(id);
    if (it != ids_.end()) {
      index = it->second;
    } else {
      index = ids_.size();
      if (!segment_of(index)) return std::nullopt;
      ids_.emplace(id, index);
    }
  }
  Slot& s = slot(index);
  {
    std::unique_lock lk(s.m);
    if (s.state == Slot::State::Running) {
      if (s.runner == std::this_thread::get_id()) return std::nullopt;
      s.cv.wait(lk, [&] { return s.state == Slot::State::Done; });
    }
    if (s.state == Slot::State::Done) {
      if (!s.value) return std::nullopt;
      return Bytes(*s.value);
    }
    s.state = Slot::State::Running;
    s.runner = std::this_thread::get_id();
  }
  decodes_.fetch_add(1);
  std::optional<std::vector<uint8_t>> value;
  if (auto stream = ctx.xref().get_with<Stream>(id, ctx)) {
    if (auto decoded = stream->decoded_image(ImageDecodeOptions{}))
      value = std::move(decoded->data);
  }
  {
    std::lock_guard lk(s.m);
    s.value = std::move(value);
    s.state = Slot::State::Done;
  }
  s.cv.notify_all();
  if (!s.value) return std::nullopt;
  return Bytes(*s.value);
}

}  // namespace pdf_syntax
