#include "pdf-syntax/xref/object_stream.hpp"

#include <algorithm>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/xref/xref.hpp"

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

std::optional<CompressedMember> XRef::compressed_member(ObjectIdentifier id, const MapEntry& entry,
                                                        const ReaderContext& ctx) const {
  // Object streams held in object streams are followed, but a chain that comes
  // back to a stream it is already opening gives nothing instead of recursing;
  // so does a chain deeper than any real file needs, and one read through a
  // detached context, which cannot carry the chain.
  constexpr size_t kMaxChain = 16;
  if (ctx.is_detached()) return std::nullopt;
  if (entry.stream > uint32_t{INT32_MAX} || ctx.opening_len() >= kMaxChain) return std::nullopt;
  if (ctx.opening(entry.stream)) return std::nullopt;

  const ObjectIdentifier sid{static_cast<int32_t>(entry.stream), 0};
  // A stream decoded before was read as a stream then; reading its
  // dictionary again for each member costs more than the member itself, and
  // so does copying the context to carry the chain.
  const DecodedObjectStream* os = data()->decoded_object_stream(sid);
  if (!os) {
    ReaderContext chain = ctx;
    chain.push_opening(entry.stream);
    if (!get_with<Stream>(sid, chain)) return std::nullopt;
    os = data()->object_stream(sid, chain);
  }
  if (!os || !os->pairs) return std::nullopt;
  const auto& pairs = *os->pairs;
  // The entry's index names a position in the header. When the header holds
  // another object there but lists the requested one elsewhere, that one is
  // read: some writers get the index wrong, never the object number.
  std::optional<size_t> position;
  if (entry.index < pairs.size()) position = pairs[entry.index].second;
  if (entry.index >= pairs.size() || pairs[entry.index].first != uint32_t(id.obj_number)) {
    auto it = std::lower_bound(
        os->by_number.begin(), os->by_number.end(), uint32_t(id.obj_number),
        [](const std::pair<uint32_t, size_t>& p, uint32_t n) { return p.first < n; });
    if (it != os->by_number.end() && it->first == uint32_t(id.obj_number)) position = it->second;
  }
  if (!position) return std::nullopt;
  ReaderContext member = ctx;
  member.set_decryption_suppressed(true);
  return CompressedMember{Bytes(os->bytes), *position, std::move(member)};
}

}  // namespace pdf_syntax
