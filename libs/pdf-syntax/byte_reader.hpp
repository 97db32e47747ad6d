// The byte cursor under every lexer of the object layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "pdf-syntax/small.hpp"
#include "pdf-syntax/trivia.hpp"

namespace pdf_syntax {

class ReaderContext;

struct Reader {
  Bytes data;
  size_t offset = 0;
  uint16_t depth = 0;  // nesting of the object reader and skipper
  // The next Object::read is an indirect object's own value, the only place a
  // stream stands; that read clears it, so nothing nested (and no fresh
  // reader over a container's elements) reads "<<…>>stream" as a stream.
  bool own_value = false;

  Reader() = default;
  explicit Reader(Bytes d, size_t off = 0) : data(d), offset(off) {}

  bool at_end() const { return offset >= data.size(); }
  size_t remaining() const { return at_end() ? 0 : data.size() - offset; }
  // The byte at the cursor; call only when !at_end().
  uint8_t cur() const { return data[offset]; }
  std::optional<uint8_t> peek() const {
    if (at_end()) return std::nullopt;
    return data[offset];
  }
  std::optional<uint8_t> peek_at(size_t ahead) const {
    if (offset + ahead >= data.size() || offset + ahead < offset) return std::nullopt;
    return data[offset + ahead];
  }
  void advance(size_t n) { offset += n; }
  Bytes range(size_t from, size_t to) const { return data.subspan(from, to - from); }
  Bytes tail() const { return at_end() ? Bytes{} : data.subspan(offset); }

  bool starts_with(std::string_view tag) const {
    return remaining() >= tag.size() &&
           std::memcmp(data.data() + offset, tag.data(), tag.size()) == 0;
  }
  // Consumes `tag` when the bytes at the cursor equal it; no delimiter is required after it.
  bool forward_tag(std::string_view tag) {
    if (!starts_with(tag)) return false;
    offset += tag.size();
    return true;
  }

  void skip_white_spaces() {
    while (offset < data.size() && is_white_space(data[offset])) ++offset;
  }
  // Runs of white space and comments in any mix.
  void skip_white_spaces_and_comments() {
    const size_t n = data.size();
    while (offset < n) {
      uint8_t b = data[offset];
      if (is_white_space(b)) {
        ++offset;
      } else if (b == '%') {
        skip_comment_body();
      } else {
        break;
      }
    }
  }
  // One white-space character (not NUL); CR LF counts as one.
  bool read_white_space() {
    if (at_end()) return false;
    uint8_t b = cur();
    if (b == '\t' || b == '\n' || b == '\f' || b == ' ') {
      ++offset;
      return true;
    }
    if (b == '\r') {
      ++offset;
      if (!at_end() && cur() == '\n') ++offset;
      return true;
    }
    return false;
  }

  // Generic read that restores the position when the value does not read.
  template <class T>
  std::optional<T> read(const ReaderContext& ctx);
  // The same with a detached content-stream context.
  template <class T>
  std::optional<T> read_without_context();

 private:
  void skip_comment_body() {
    ++offset;
    const uint8_t* p = data.data() + offset;
    const uint8_t* e = data.data() + data.size();
    while (p < e && !is_eol(*p)) ++p;
    offset = static_cast<size_t>(p - data.data());
  }
};

}  // namespace pdf_syntax
