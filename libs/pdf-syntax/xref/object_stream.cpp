#include "pdf-syntax/xref/object_stream.hpp"

namespace pdf_syntax {

std::optional<ObjectStream> ObjectStream::create(const Stream& stream, Bytes decoded,
                                                 const ReaderContext& ctx) {
  const Dict& dict = stream.dict();
  auto n = dict.get<size_t>("N");
  if (!n) return std::nullopt;
  auto first = dict.get<size_t>("First");
  if (!first) return std::nullopt;
  ObjectStream os;
  // Not reserved from /N: a huge count costs nothing until pairs actually read.
  Reader r(decoded);
  for (size_t i = 0; i < *n; ++i) {
    r.skip_white_spaces_and_comments();
    auto number = read_value<uint32_t>(r, ctx);
    if (!number) return std::nullopt;
    r.skip_white_spaces_and_comments();
    auto offset = read_value<size_t>(r, ctx);
    if (!offset) return std::nullopt;
    os.pairs_.emplace_back(*number, *first + *offset);  // wraps; checked on read
  }
  os.ctx_ = ctx;
  os.ctx_.set_decryption_suppressed(true);
  os.data_ = decoded;
  return os;
}

std::optional<CompressedMember> XRef::compressed_member(const MapEntry& entry,
                                                        const ReaderContext& ctx) const {
  // Object streams held in object streams are followed, but a chain that comes
  // back to a stream already being opened on this thread gives nothing instead
  // of recursing; so does a chain deeper than any real file needs.
  thread_local std::vector<uint32_t> opening;
  constexpr size_t kMaxChain = 16;
  for (uint32_t s : opening)
    if (s == entry.stream) return std::nullopt;
  if (opening.size() >= kMaxChain) return std::nullopt;
  opening.push_back(entry.stream);
  struct Pop {
    ~Pop() { opening.pop_back(); }
  } pop;

  const ObjectIdentifier sid{static_cast<int32_t>(entry.stream), 0};
  if (entry.stream > uint32_t{INT32_MAX}) return std::nullopt;
  auto stream = get_with<Stream>(sid, ctx);
  if (!stream) return std::nullopt;
  auto bytes = data()->get_with(sid, ctx);
  if (!bytes) return std::nullopt;
  auto os = ObjectStream::create(*stream, *bytes, ctx);
  if (!os || entry.index >= os->pairs().size()) return std::nullopt;
  return CompressedMember{*bytes, os->pairs()[entry.index].second, os->ctx()};
}

}  // namespace pdf_syntax
