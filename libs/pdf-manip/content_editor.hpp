// A page's content as an editable list of operations: decoded from the
// editable model, cut by callers, encoded and written back as one stream.
// Beside it: an inline-image cutter over raw bytes, zlib compression and the
// 2x3 matrix helpers the text runs use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "mardo/content.hpp"
#include "mardo/document.hpp"
#include "pdf-manip/error.hpp"
#include "support/siphash.hpp"

namespace pdf_manip::content_editor {

using error::ManipResult;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;
using tarnwick_mardo::Operation;

// More unclosed "[" than this and content is refused before decoding.
inline constexpr int kMaxArrayNesting = 64;

// Whether more than `limit` arrays stand open at some point of `bytes`.
// Brackets inside strings, comments and inline-image data are not arrays and
// are not counted; "]" never takes the count below 0.
bool array_nesting_exceeds(std::span<const std::uint8_t> bytes, int limit);

struct ContentEditor {
  std::vector<Operation> operations;

  static ManipResult<ContentEditor> from_stream(
      std::span<const std::uint8_t> bytes,
      tarnwick_mardo::TrailingOperands trailing = tarnwick_mardo::TrailingOperands::Refuse);
  // Removes operations [start, end); end is clamped, a start past the list does nothing.
  void remove_range(std::size_t start, std::size_t end);
  ManipResult<Bytes> encode() const;
};

// Which pages use each content stream, from one walk of the page tree, so that
// writing many pages does not walk all of them for every write.
class ContentUsers {
 public:
  static ContentUsers build(const Document& doc);

  const std::map<std::uint32_t, ObjectId>& pages() const { return pages_; }
  // True when a page other than `page` lists `stream` in its /Contents.
  bool used_elsewhere(ObjectId stream, ObjectId page) const;
  // Records that `page` now lists exactly `streams`.
  void set_page_streams(ObjectId page, const std::vector<ObjectId>& streams);
  // A copy of `stream` written earlier for another page from the same
  // `plain` bytes and still storing what was written then, so that pages
  // sharing a stream and rewriting it alike (a redaction of pages copied from
  // one another) share one copy again. Found before compressing: the copy
  // holds what store_content would store for `plain`.
  support::Hash128 plain_key(std::span<const std::uint8_t> plain) const;
  std::optional<ObjectId> copy_of(const Document& doc, ObjectId stream,
                                  const support::Hash128& plain) const;
  void add_copy(ObjectId stream, const support::Hash128& plain, ObjectId copy,
                const tarnwick_mardo::Stream& stored);

 private:
  struct Copy {
    ObjectId id;
    support::Hash128 stored;  // of the bytes as written
    bool flate = false;
  };
  support::Hash128 hash(std::uint8_t tag, std::span<const std::uint8_t> bytes) const;

  std::map<std::uint32_t, ObjectId> pages_;
  std::map<ObjectId, std::vector<ObjectId>> users_;               // stream -> pages
  std::map<ObjectId, std::vector<ObjectId>> by_page_;             // page -> streams
  std::map<std::pair<ObjectId, support::Hash128>, Copy> copies_;  // (stream, plain) -> copy
  // Keyed per document index: crafted content cannot aim at a collision.
  support::SipKey key_;
};

// The page's content (Document::get_page_content) as an editor; operands
// at its end that no operator follows are dropped, as a reader drops them.
// The overload with the page map (Document::get_pages) serves callers that
// visit many pages, so that each visit does not walk the page tree again.
ManipResult<ContentEditor> editor_for_page(const Document& doc, std::uint64_t page_number);
ManipResult<ContentEditor> editor_for_page(const Document& doc, std::uint64_t page_number,
                                           const std::map<std::uint32_t, ObjectId>& pages);

// Encodes the editor and stores it as the page's content (write_page_content).
// Nothing changes when encoding fails. The overload with `users` serves
// callers that write many pages; it keeps `users` up to date.
ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor);
ManipResult<void> write_editor_to_page(Document& doc, std::uint64_t page_number,
                                       const ContentEditor& editor, ContentUsers& users);

// Content written back, one rule for pages and forms: Flate when that is
// strictly shorter, else the bytes as given; a stream another page lists
// stays as it is for that page.

// Stores `plain` as the stream's data; /DecodeParms goes, /Filter and
// /Length follow the data.
void store_content(tarnwick_mardo::Stream& s, Bytes plain);
// A new stream holding `plain` as store_content stores it: /Filter (when
// compressed), then /Length.
tarnwick_mardo::Stream new_content_stream(Bytes plain);
// Stores `plain` in stream `stream`, which `page` lists: in place, unless
// another page lists it too; then in a new stream that takes its place in the
// page's /Contents. Returns the id written.
ObjectId write_page_stream(Document& doc, ObjectId page, ObjectId stream, Bytes plain,
                           ContentUsers& users);
// Stores `plain` as the page's whole content: in its first content stream as
// write_page_stream does, the others leaving /Contents; in a new stream when
// the first entry is no stream or there is none. A page that is not a
// dictionary is left alone.
void write_page_content(Document& doc, ObjectId page, Bytes plain, ContentUsers& users);

struct StrippedContent {
  Bytes content;               // the input with each image replaced by one line feed
  std::vector<Bytes> removed;  // the cut segments, "BI" through "EI", in order
};
StrippedContent strip_inline_images(std::span<const std::uint8_t> bytes);

// zlib format at level 6; the input itself when the encoder fails.
Bytes compress_flate(std::span<const std::uint8_t> bytes);

// [a b c d e f]: (x, y) maps to (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// The first six operands as numbers; none when fewer or one is not a number.
std::optional<Matrix> extract_matrix(std::span<const Object> operands);
// The matrix that applies `a` first and `b` second (inline: every glyph
// placed takes two).
inline Matrix multiply_matrix(const Matrix& a, const Matrix& b) {
  return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
          a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
          a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// One value of an inline image's dictionary as the editor writes it.
void write_inline_value(Bytes& out, const Object& value);

}  // namespace pdf_manip::content_editor
