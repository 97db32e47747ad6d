// Object streams: the header of object-number/offset pairs over the decoded
// bytes, and typed reads of the members by their index in that header.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax {

class ObjectStream {
 public:
  // Parses /N pairs from the decoded bytes (which must outlive the result). A
  // header with fewer readable pairs than /N gives nothing. Members are read
  // with a copy of `ctx` that does not decrypt again: the stream was decrypted
  // as a whole.
  static std::optional<ObjectStream> create(const Stream& stream, Bytes decoded,
                                            const ReaderContext& ctx);

  // The member at header position `index` as T; none past the header, past the
  // data, or when the member is not a T. The object number in the header is not
  // compared with anything.
  template <class T>
  std::optional<T> get(uint32_t index) const {
    if (index >= pairs_.size()) return std::nullopt;
    Reader r(data_, pairs_[index].second);
    if (r.at_end()) return std::nullopt;
    r.skip_white_spaces_and_comments();
    return read_value<T>(r, ctx_);
  }

  // (object number, absolute position in the decoded bytes), in header order.
  const std::vector<std::pair<uint32_t, size_t>>& pairs() const { return pairs_; }
  const ReaderContext& ctx() const { return ctx_; }
  Bytes data() const { return data_; }

 private:
  std::vector<std::pair<uint32_t, size_t>> pairs_;
  ReaderContext ctx_;
  Bytes data_;
};

}  // namespace pdf_syntax
