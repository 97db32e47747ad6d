#include "pdf-compliance/core/bytes.hpp"

#include <cstring>

namespace pdf_compliance::bytes {

size_t find(Bytes hay, std::string_view needle, size_t from, size_t to) {
  if (to > hay.size()) to = hay.size();
  if (from >= to || needle.empty() || to - from < needle.size()) return npos;
  const void* hit = memmem(hay.data() + from, to - from, needle.data(), needle.size());
  if (!hit) return npos;
  return static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay.data());
}

size_t rfind(Bytes hay, std::string_view needle, size_t from, size_t to) {
  if (to > hay.size()) to = hay.size();
  if (from >= to || needle.empty() || to - from < needle.size()) return npos;
  const uint8_t first = static_cast<uint8_t>(needle[0]);
  size_t end = to - needle.size() + 1;  // candidates start in [from, end)
  while (end > from) {
    const void* hit = memrchr(hay.data() + from, first, end - from);
    if (!hit) return npos;
    size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay.data());
    if (std::memcmp(hay.data() + p, needle.data(), needle.size()) == 0) return p;
    end = p;
  }
  return npos;
}

bool starts_with_at(Bytes hay, size_t at, std::string_view s) {
  return at <= hay.size() && hay.size() - at >= s.size() &&
         std::memcmp(hay.data() + at, s.data(), s.size()) == 0;
}

Span window_after(Bytes hay, size_t at, size_t length) {
  size_t from = at < hay.size() ? at : hay.size();
  size_t to = hay.size() - from < length ? hay.size() : from + length;
  return {from, to};
}

Span window_before(size_t at, size_t length) { return {at > length ? at - length : 0, at}; }

size_t Occurrences::next(size_t from) {
  if (searched_from_ != npos && searched_from_ <= from && (found_ == npos || found_ >= from))
    return found_;
  searched_from_ = from;
  found_ = find(hay_, needle_, from);
  return found_;
}

}  // namespace pdf_compliance::bytes
