// The read-only model's reading of the bytes an editable load reads: opened
// once per load, it answers every question the load asks of that model, and
// the editable document is held to what it reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/error.hpp"
#include "mardo/object.hpp"
#include "mardo/signature_value.hpp"
#include "pdf-syntax/pdf.hpp"

namespace tarnwick_mardo {

class Document;

// The read-only model's open of `bytes` with `password`, for one question.
inline std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> read_side(
    std::span<const std::uint8_t> bytes, std::string_view password) {
  const pdf_syntax::Bytes pw(reinterpret_cast<const std::uint8_t*>(password.data()),
                             password.size());
  return pdf_syntax::Pdf::new_with_password(pdf_syntax::PdfData(nullptr, bytes), pw);
}

// The object a page the read-only model shows was read from; nothing for a
// page given inline in a /Kids array, or the blank page shown for a kid the
// file lacks.
std::optional<ObjectId> page_object(const pdf_syntax::Page& page, const pdf_syntax::XRef& xref);

// Where `doc` holds the read-only model's object `id`: a generation the
// repair renumbered stands under its new number.
ObjectId held_as(const Document& doc, ObjectId id);

// The objects the pages `pdf` shows were read from, in order, as `doc` holds
// them (page_object, then held_as).
std::vector<std::optional<ObjectId>> shown_page_objects(const pdf_syntax::Pdf& pdf,
                                                        const Document& doc);

// Whether `doc`'s page tree gives the pages `pdf` shows, the same objects in
// the same order: a load then keeps that tree, else it hangs the shown pages
// under a new one (take_reader_pages).
bool holds_shown_pages(const pdf_syntax::Pdf& pdf, const Document& doc);

// One load's reading: the bytes are opened on the first question and that
// open answers the rest. A question with another password opens again (a
// load settles on the password that opens the file before it asks more).
class ReadSide {
 public:
  using Opened = std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError>;

  explicit ReadSide(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // `shown` is an open of the same bytes with `password` that the caller
  // keeps (a handle sharing its state): a question with that password is
  // answered by it, unless it has repaired, which a fresh open may not.
  ReadSide(std::span<const std::uint8_t> bytes, const pdf_syntax::Pdf& shown,
           std::string_view password)
      : bytes_(bytes) {
    if (!shown.xref().is_repaired()) {
      opened_.emplace(shown);
      password_ = password;
    }
  }
  ReadSide(const ReadSide&) = delete;
  ReadSide& operator=(const ReadSide&) = delete;

  const Opened& open(std::string_view password);
  // Whether the model, its pages walked, still reads through the file's
  // table: it then takes a scan only for what the table fails to give. Once
  // it has had to repair, the scan's objects are the ones it reads.
  bool keeps_table(std::string_view password);

 private:
  std::span<const std::uint8_t> bytes_;
  std::string password_;
  std::optional<Opened> opened_;
};

// Bounds of the walk over what the trailer's /Root and /Info and the pages
// the read side shows reach: objects visited, nesting of one object, and
// time. A file past them is refused, the error naming the bound (WalkBound).
inline constexpr int kMaxWalkedNesting = 300;
struct WalkBounds {
  std::size_t objects = 1'000'000;
  std::chrono::seconds time{60};
};

// The objects reachable from the trailer's /Root and /Info, the read-only
// model's catalog and every page object it shows (found by its tree or by its
// scan) that `doc` holds otherwise than `pdf` reads them: missing, of another
// kind, with other keys or values, or other stream data as stored after
// decryption; one the read-only model reads as null or not at all where `doc`
// holds an object there is one too (a writing call then writes null). Only in
// the nodes of `doc`'s page tree, and only where that tree gives the pages
// the read side shows (holds_shown_pages), are /Kids and /Count left
// uncompared: a tree a load rebuilds leaves its old nodes as they are read.
// WalkBound when a bound is passed; ObjectUnlistable where the read-only
// model reads an object under a number or generation this model cannot hold.
Result<std::vector<ObjectId>> objects_read_otherwise(const Document& doc,
                                                     const pdf_syntax::Pdf& pdf,
                                                     const WalkBounds& bounds = {});

// The read-only model's reading of object `id` as this model holds it,
// references kept; nothing where it reads none (or null), or where this model
// cannot hold it (a reference it cannot number, nesting past the bound).
// Read as reached by `road` (signature::Roads).
std::optional<Object> reader_reading(const pdf_syntax::Pdf& pdf, ObjectId id,
                                     signature::Road road = signature::Road::None);

// Whether `ours` holds what `pdf` reads of its object `id`, as
// objects_read_otherwise compares them.
bool reads_as(const Document& doc, const pdf_syntax::Pdf& pdf, ObjectId id, const Object& ours);

// Names as the trailer's /Root of `doc` the catalog `pdf` reads, whichever
// road led it there, where the trailer names another object (a page-tree
// node, a font, the outline, the catalog of another part of a spliced file)
// or none: what a writing call writes as the root is the catalog the reader
// showed. One it reads under an id this model cannot number ("0 0 obj")
// takes a new number, which the walk then reads it under.
Result<void> take_reader_catalog(Document& doc, const pdf_syntax::Pdf& pdf);

// Takes into `doc` the read-only model's reading of every object
// objects_read_otherwise lists (null where it reads none), references kept,
// with a warning naming it. A
// generation of a number `doc` holds under another generation (a stale
// reference to a number an update re-used) is kept under a new number, and
// every reference to it rewritten (moved_generations). ObjectUnreadable for
// one it cannot hold: a reference or number this model cannot number,
// nesting past the bound, or no number left. Where a reading taken makes a
// page tree the walk held settled give other pages, the walk runs once more.
Result<void> take_reader_objects(Document& doc, const pdf_syntax::Pdf& pdf);

}  // namespace tarnwick_mardo
