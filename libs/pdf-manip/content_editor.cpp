/*
 * Decodes content bytes into a list of operations, cuts ranges out of it and encodes it again,
 * with a zlib compressor and a matrix reader alongside. Encoding hands ordinary operations to the
 * library's encoder in batches and writes each inline image itself in between, so the order of the
 * list is kept. A failure in any batch gives up the whole result, while a failed compression falls
 * back to the input bytes.
 */
#include "pdf-manip/content_editor.hpp"

#include <zlib.h>

#include <algorithm>
#include <string_view>

#include "mardo/writer.hpp"

namespace pdf_manip::content_editor {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Stream;
using tarnwick_mardo::StringForm;

// Nesting of arrays inside an inline image's dictionary comes from a file
// parser that already bounds it; this bounds values built in memory too.
constexpr int kMaxInlineDepth = 256;

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

ManipResult<Bytes> encode_run(std::span<const Operation> operations) {
  auto encoded = tarnwick_mardo::encode_operations(operations);
  if (!encoded)
    return std::unexpected(
        error::ManipError::other("content encode: " + tarnwick_mardo::to_string(encoded.error())));
  return std::move(*encoded);
}

// Kinds without a case here, and arrays at the depth limit, are written as null. The depth test
// comes before the opening bracket is written, so cutting off a deep array leaves the brackets
// balanced.
void write_inline(Bytes& out, const Object& value, int depth) {
  switch (value.kind()) {
    case Object::Kind::Boolean:
      append(out, *value.boolean() ? "true" : "false");
      return;
    case Object::Kind::Integer:
    case Object::Kind::Real:
    case Object::Kind::Name:
      append(out, tarnwick_mardo::writer::object_bytes(value));
      return;
    case Object::Kind::String:
      // Always literal; the object writer escapes backslashes, unbalanced
      // parentheses and carriage returns, so the bytes read back unchanged.
      append(out, tarnwick_mardo::writer::object_bytes(
                      Object::string(value.str()->bytes, StringForm::Literal)));
      return;
    case Object::Kind::Array: {
      if (depth >= kMaxInlineDepth) break;
      out.push_back('[');
      bool first = true;
      for (const Object& e : *value.array()) {
        if (!first) out.push_back(' ');
        first = false;
        write_inline(out, e, depth + 1);
      }
      out.push_back(']');
      return;
    }
    default:
      break;
  }
  append(out, "null");
}

void write_inline_image(Bytes& out, const Stream& image) {
  append(out, "BI\n");
  for (const auto& [key, value] : image.dict) {
    if (key == "Length" || key == "Filter" || key == "DecodeParms") continue;
    // Keys are escaped like names so that a delimiter in one cannot split it.
    append(out, tarnwick_mardo::writer::object_bytes(Object(tarnwick_mardo::Name{key})));
    out.push_back(' ');
    write_inline(out, value, 0);
    out.push_back('\n');
  }
  // One whitespace byte must follow ID, and the data starts right after it; the line feed before
  // EI sets the operator off from the last data byte.
  append(out, "ID ");
  out.insert(out.end(), image.content.begin(), image.content.end());
  append(out, "\nEI");
}

// Once this holds, encode can dereference the first operand's stream unchecked; a BI of another
// shape goes to the ordinary encoder.
bool is_inline_image(const Operation& op) {
  return op.op == "BI" && !op.operands.empty() && op.operands.front().stream();
}

}  // namespace

ManipResult<ContentEditor> ContentEditor::from_stream(std::span<const std::uint8_t> bytes,
                                                      tarnwick_mardo::TrailingOperands trailing) {
  if (array_nesting_exceeds(bytes, kMaxArrayNesting))
    return std::unexpected(
        error::ManipError::other("content stream rejected: array nesting too deep"));
  auto content = tarnwick_mardo::Content::decode(bytes, trailing);
  if (!content)
    return std::unexpected(
        error::ManipError::other("content decode: " + tarnwick_mardo::to_string(content.error())));
  return ContentEditor{std::move(content->operations)};
}

void ContentEditor::remove_range(std::size_t start, std::size_t end) {
  if (start >= operations.size()) return;
  // With 5 operations, the range 3 to 9 becomes 3 to 5 and removes the last two. A reversed or
  // empty range is caught next, before it could reach erase.
  end = std::min(end, operations.size());
  if (end <= start) return;
  operations.erase(operations.begin() + static_cast<std::ptrdiff_t>(start),
                   operations.begin() + static_cast<std::ptrdiff_t>(end));
}

ManipResult<Bytes> ContentEditor::encode() const {
  if (std::none_of(operations.begin(), operations.end(), is_inline_image))
    return encode_run(operations);
  Bytes out;
  std::size_t batch = 0;  // first operation of the pending batch
  // Encodes the operations from batch up to end, then moves batch past end, where the image
  // stands. With an image at index 2 of 5, flush(2) encodes 0 and 1 and sets batch to 3, and the
  // final flush(5) encodes 3 and 4. For two images in a row, or one at the end of the list, the
  // batch is empty and nothing is written.
  const auto flush = [&](std::size_t end) -> ManipResult<void> {
    if (end > batch) {
      auto encoded = encode_run(std::span(operations).subspan(batch, end - batch));
      if (!encoded) return std::unexpected(std::move(encoded.error()));
      // Keeps the last token of one piece from running into the first of the next.
      if (!out.empty()) out.push_back('\n');
      out.insert(out.end(), encoded->begin(), encoded->end());
    }
    batch = end + 1;
    return {};
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (!is_inline_image(operations[i])) continue;
    if (auto r = flush(i); !r) return std::unexpected(std::move(r.error()));
    if (!out.empty()) out.push_back('\n');
    write_inline_image(out, *operations[i].operands.front().stream());
  }
  if (auto r = flush(operations.size()); !r) return std::unexpected(std::move(r.error()));
  return out;
}

void write_inline_value(Bytes& out, const Object& value) { write_inline(out, value, 0); }

Bytes compress_flate(std::span<const std::uint8_t> bytes) {
  // zlib counts in 32-bit units: very large buffers go through in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) return Bytes(bytes.begin(), bytes.end());
  Bytes out(32 * 1024);
  std::size_t fed = 0, written = 0;
  bool ok = false;
  while (true) {
    // The next piece is handed over only after zlib has used up the last one, since setting
    // next_in earlier would drop unread input.
    if (z.avail_in == 0 && fed < bytes.size()) {
      const std::size_t piece = std::min(bytes.size() - fed, kPiece);
      z.next_in = const_cast<Bytef*>(bytes.data() + fed);
      z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    // Growing may move the buffer, so it comes before next_out is set from data().
    if (written == out.size()) out.resize(out.size() * 2);
    const std::size_t room = std::min(out.size() - written, kPiece);
    z.next_out = out.data() + written;
    z.avail_out = static_cast<uInt>(room);
    // Z_FINISH starts with the call that gets the last piece and is kept up until Z_STREAM_END,
    // because fed no longer changes. Empty input asks to finish on the first call.
    const int status = deflate(&z, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
    // The room offered less the room left over is what this call wrote: 32768 offered and 32000
    // left adds 768.
    written += room - z.avail_out;
    if (status == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on with a
    // fresh output window.
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  // Reached on success and failure alike, so the encoder's state is released before either return.
  deflateEnd(&z);
  if (!ok) return Bytes(bytes.begin(), bytes.end());
  out.resize(written);
  return out;
}

std::optional<Matrix> extract_matrix(std::span<const Object> operands) {
  if (operands.size() < 6) return std::nullopt;
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) {
    // Integers and reals are separate kinds, and content may mix them, as in 1 0 0 1 72.5 700, so
    // both are tried for each operand.
    if (const auto* n = operands[i].integer()) {
      m[i] = static_cast<double>(*n);
    } else if (const auto* r = operands[i].real()) {
      m[i] = *r;
    } else {
      return std::nullopt;
    }
  }
  return m;
}

}  // namespace pdf_manip::content_editor
