// Stream objects: dictionary, raw bytes (a view into the buffer they were
// read from), filter chain and decoded-size limit.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

// Callers of the decoding functions include filter/dispatch.hpp.
namespace filter {
struct ImageDecodeOptions;
}
using ImageDecodeOptions = filter::ImageDecodeOptions;
enum class Filter : uint8_t;
struct FilterResult;
struct DecodeFailure;
struct StreamCrypt;

// Raw stream bytes: borrowed from the source buffer, or owned after decryption.
class RawData {
 public:
  explicit RawData(Bytes b) : v_(b) {}
  explicit RawData(std::vector<uint8_t> v) : v_(std::move(v)) {}
  Bytes bytes() const {
    if (auto* b = std::get_if<Bytes>(&v_)) return *b;
    return Bytes(std::get<std::vector<uint8_t>>(v_));
  }

 private:
  std::variant<Bytes, std::vector<uint8_t>> v_;
};

class Stream {
 public:
  static constexpr uint64_t kNoLimit = ~uint64_t{0};

  static std::optional<Stream> read(Reader& r, const ReaderContext& ctx);
  static Stream create(Bytes raw, Dict dict, uint64_t decoded_limit);

  const Dict& dict() const { return inner_->dict; }
  // The stored bytes, decrypted when the context calls for it; as stored
  // when the stream names a crypt filter the document does not define.
  RawData raw_data() const;
  // The bytes as stored in the buffer (still encoded, still encrypted).
  Bytes raw_view() const { return inner_->raw; }
  const std::vector<Filter>& filters() const { return inner_->filters; }
  const std::vector<Dict>& decode_params() const { return inner_->params; }
  uint64_t decoded_limit() const { return inner_->limit; }

  std::expected<FilterResult, DecodeFailure> decoded_image(const ImageDecodeOptions& o) const;
  std::expected<std::vector<uint8_t>, DecodeFailure> decoded() const;

 private:
  struct Inner {
    Dict dict;
    Bytes raw;
    std::vector<Filter> filters;
    std::vector<Dict> params;
    uint64_t limit = kNoLimit;
  };
  StreamCrypt crypt() const;
  // None when the stream names a crypt filter the document does not define.
  std::optional<RawData> decrypted_raw() const;
  explicit Stream(std::shared_ptr<const Inner> i) : inner_(std::move(i)) {}
  std::shared_ptr<const Inner> inner_;
};

std::string debug_string(const Stream& s);

}  // namespace pdf_syntax
