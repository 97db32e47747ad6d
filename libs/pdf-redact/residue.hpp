// Where a reader can still find the term outside the drawn text of the pages
// searched: texts of annotations and fields, metadata, outlines, names and
// every other text string, names that carry text (font names, named
// destinations), and decoded stream data that is not content. Keys, operators
// and the names of PDF's vocabulary are syntax, not text, and are not looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-redact/error.hpp"
#include "pdf-redact/object_names.hpp"
#include "pdf-redact/search_redact.hpp"

namespace pdf_redact::search_redact {

using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Object;

// Decoded stream data one call may search, all passes together.
inline constexpr std::uint64_t kMaxSearchedBytes = std::uint64_t{1} << 30;

// Texts a page holds outside drawn text: its annotations' /Contents, /RC and
// /T, a Widget's field /V and /DV (own or inherited), named marked-content
// property lists of its resources and forms, and the private application
// data of the page and its forms. Returns the matches; with `remove` the texts showing the term go
// (application data holding it goes whole).
std::size_t page_outside_text(Document& doc, ObjectId page, const TextMatcher& matcher,
                              bool remove);

// The dictionary of a page (`is_form` false), or of a form's stream.
template <class O>
auto container_dict(O& o, bool is_form) -> decltype(o.dict()) {
  if (!is_form) return o.dict();
  auto* s = o.stream();
  return s ? &s->dict : nullptr;
}

// Page `page` and every form (any stream) below it through /XObject
// resources, each once: `visit(container, is_form, resources)` with the
// resources found (absent: none), which the visit may change: the forms
// below are read from them afterwards.
void for_each_container(
    const Document& doc, ObjectId page,
    const std::function<void(ObjectId, bool, std::optional<Dictionary>&)>& visit);

// The values of a /PieceInfo, references followed (into a stream's
// dictionary): `text(value)` for each string and name, `stream(id)` for
// each stream reached.
void walk_piece_info(const Document& doc, const Object& root,
                     const std::function<void(const Object&)>& text,
                     const std::function<void(ObjectId)>& stream);

// The container's resources (a page's own or inherited, a form's) replaced
// by `resources`: written where they are held directly, else given to the
// container as a new object of its own.
void write_resources(Document& doc, ObjectId container, bool is_form, Dictionary resources);

// The information dictionary's strings and the XMP packet (`metadata`), and
// the XFA packets (`xfa`); with `remove` an XFA holding the term leaves
// /AcroForm.
struct DocumentTexts {
  std::size_t metadata = 0;
  std::size_t xfa = 0;
};
DocumentTexts document_texts(Document& doc, const TextMatcher& matcher, bool remove);

// Character data and attribute values of an XML packet (entities decoded);
// element and attribute names, namespace declarations, comments and
// processing instructions are markup, not text.
std::string xml_text(std::string_view xml);

// The term as text and as the bytes stream data can hold it (UTF-8,
// PDFDocEncoding, UTF-16BE and -LE; ASCII letters folded unless
// case-sensitive); a pattern is matched on the text instead.
class ResidueFinder {
 public:
  ResidueFinder(std::string_view term, const TextMatcher& matcher, bool case_sensitive,
                bool use_regex);
  bool in_bytes(std::string_view bytes) const;
  // Matches in a text string once decoded.
  std::size_t in_string(std::string_view bytes) const;
  // Matches in UTF-8 text.
  std::size_t in_text(std::string_view utf8) const;
  // A byte string that is not text with the term's bytes overwritten in
  // place, every other byte kept; none when no letter clears it.
  std::optional<std::string> overwritten(std::string_view bytes) const;
  // False only where no token of content bytes can show the term: a literal
  // term the bytes lack, with no escape, name escape or hexadecimal string
  // that could spell it otherwise.
  bool may_show(std::string_view content) const;
  const TextMatcher& matcher() const { return matcher_; }

 private:
  const TextMatcher& matcher_;
  bool case_sensitive_;
  bool use_regex_;
  bool ascii_literal_ = false;  // a literal ASCII term: raw bytes decide first
  std::vector<std::string> needles_;
};

// What the residue passes answer for, read from the document as it stands.
struct ResidueScope {
  // Reached only from pages outside the page filter: their content,
  // resources and annotations, which keep the term.
  std::set<ObjectId> foreign;
  // Reached from pages outside the filter as well as from those searched.
  std::set<ObjectId> shared;
  // Content streams (page contents, forms, patterns, glyph procedures,
  // appearances): their bytes are not searched as data. What the searched
  // pages draw is read by the page passes; the rest is `undrawn`.
  std::set<ObjectId> content;
  // Content no searched page draws: searched by its string operands.
  std::set<ObjectId> undrawn;
  // Streams whose data holds no text: images, CMaps, functions, meshes.
  std::set<ObjectId> no_text;
  std::set<ObjectId> xmp;       // XMP packets: /Type /Metadata, or held by a /Metadata key
  std::set<ObjectId> xfa;       // XFA packets
  std::set<ObjectId> embedded;  // embedded file streams
  std::set<ObjectId> scripts;   // JavaScript held in streams
  // Embedded font programs: the table directory of one in the sfnt format
  // (the tags "head", "name", "post" … of every TrueType) is its syntax, not
  // text.
  std::set<ObjectId> font_programs;
  // Streams held in the private application data (/PieceInfo) of the pages
  // searched and their forms, with that page or form (and whether a form):
  // data showing the term goes with the whole of that /PieceInfo.
  std::map<ObjectId, std::pair<ObjectId, bool>> piece_data;
  std::set<ObjectId> reachable;
  std::optional<ObjectId> dests;  // the catalog's /Dests dictionary
  // A PDF/A file: an attachment holding the term goes whole, file
  // specification and all, not emptied.
  bool pdfa = false;
  // Count only: what the page and document passes counted already.
  std::set<ObjectId> counted;
  // What the call made to paint its boxes (the overlays, a colour profile):
  // not the document's text, and not searched.
  std::set<ObjectId> own;
  // How the objects are named in what the passes report.
  ObjectNames names;
};

// Ids reached from `pending` through references, entering no object of
// `barrier`.
std::set<ObjectId> reach(const Document& doc, std::vector<const Object*> pending,
                         const std::set<ObjectId>& barrier);

// The pages of `list` (1-based, in its order, each once) whose reading may
// differ from `opened`'s: those reaching an object made or changed since
// (through their own entries and the resources they inherit; other pages and
// the page tree aside), and every page when the optional content the
// document shows by has changed. What the others show was read before and
// stands.
std::vector<std::uint32_t> changed_pages(const Document& doc, const Document& opened,
                                         const std::map<std::uint32_t, ObjectId>& pages,
                                         const std::vector<std::uint32_t>& list);

// `list` the pages searched (1-based), `every_page` when no filter was given.
ResidueScope residue_scope(const Document& doc, const std::map<std::uint32_t, ObjectId>& pages,
                           const std::vector<std::uint32_t>& list, bool every_page);
// Marks what the page passes (annotations and their fields, property lists)
// and document_texts (information dictionary, XMP, XFA) counted.
void mark_counted(const Document& doc, const std::map<std::uint32_t, ObjectId>& pages,
                  const std::vector<std::uint32_t>& list, ResidueScope& scope);

// Stream bytes decoded so far against kMaxSearchedBytes, and what data
// streams held: one that has not changed since is not decoded again.
struct SearchBudget {
  std::uint64_t left = kMaxSearchedBytes;
  struct Known {
    std::size_t fingerprint = 0;  // of the stored bytes and the filters
    std::size_t matches = 0;
    bool clearable = true;  // undrawn content: its operations showing the term can go
  };
  std::map<ObjectId, Known> known;
  // Content streams by what their bytes no reader draws show.
  std::map<ObjectId, Known> undrawn;
};

// The bytes of content no reader draws (see residue_undrawn.cpp): how often
// they show the term, by their strings and names or their bytes in the
// term's encodings, and the edits that take those showing it out. In
// `drawn` content the strings shown and the property texts the page
// readings take are text, read there; elsewhere only the strings shown are
// (undrawn_text reads them). None when the content does not parse.
struct UndrawnEdit {
  std::size_t begin = 0, end = 0;  // the bytes replaced
  Bytes with;
};
struct UndrawnBytes {
  std::size_t matches = 0;
  std::vector<UndrawnEdit> edits;  // in order, none within another
};
std::optional<UndrawnBytes> undrawn_bytes(std::span<const std::uint8_t> bytes,
                                          const ResidueFinder& finder, bool drawn);
Bytes with_edits(std::span<const std::uint8_t> bytes, std::span<const UndrawnEdit> edits);

// The content streams of pages that draw two or more joined, each list once.
std::vector<std::vector<ObjectId>> joined_contents(const Document& doc);

// The bytes no reader draws of such a list, read joined (an operation may
// run over several streams): how often they show the term, and each stream's
// data with them taken out (only the streams that change).
struct JoinedUndrawn {
  std::size_t matches = 0;
  std::vector<std::pair<ObjectId, Bytes>> streams;
};
std::optional<JoinedUndrawn> joined_undrawn(const Document& doc,
                                            const std::vector<ObjectId>& streams,
                                            const ResidueFinder& finder);

// The name of the font whose embedded program is stream `id` (its
// descriptor's /FontName, else the /BaseFont of a font using the
// descriptor); none when no font descriptor holds it.
std::optional<std::string> font_program_of(const Document& doc, ObjectId id);
// Whether stream `id` holds an ICC colour profile.
bool is_icc_profile(const Document& doc, ObjectId id);

// The content streams of `content` that no page of `drawn` reaches: all
// page contents and the streams the page passes read count as drawn.
std::set<ObjectId> undrawn_content(const Document& doc, const ResidueScope& scope,
                                   const std::set<ObjectId>& drawn);

// The content of `scope.undrawn` that pages outside the filter may draw
// (`scope.shared`) and that shows the term: those of it such a page draws,
// whose text stays with that page.
std::set<ObjectId> drawn_outside_filter(const Document& doc,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        const std::vector<std::uint32_t>& list,
                                        const ResidueScope& scope, const ResidueFinder& finder);

// Content no page draws, read by the string operands of its text-showing
// operations (their bytes in the term's encodings, or their text through
// the stream's fonts): the operations showing the term, and the content
// without them (none when it does not parse, or the term stays).
struct UndrawnText {
  std::size_t matches = 0;
  std::optional<Bytes> cleared;
};
UndrawnText undrawn_text(const Document& doc, ObjectId id, const Bytes& data,
                         const ResidueFinder& finder);

// Matches outside the counted places, and the first place holding the term
// that no scrub can change (stream data other than embedded files, scripts,
// XMP packets and undrawn content that parses, in a reachable object). A reachable stream that
// cannot be decoded, or data beyond the budget, fails.
struct ResidueCount {
  std::size_t matches = 0;
  std::optional<std::string> unchangeable;
  std::optional<ObjectId> unchangeable_stream;  // the stream `unchangeable` names
};
std::expected<ResidueCount, error::RedactError> count_residue(const Document& doc,
                                                              const ResidueFinder& finder,
                                                              const ResidueScope& scope,
                                                              SearchBudget& budget);

// Every text string showing the term gets the matched characters replaced by
// a letter the term does not match, font names and named destinations too; a
// JavaScript action whose script holds it keeps an empty script, an embedded
// file holding it is emptied, an XMP packet holding it replaced by the
// scrubbed one and undrawn content loses the operations showing it. Objects in `scope.foreign` are
// left alone. In a PDF/A file an emptied embedded file goes with the file
// specifications and attachment annotations that name it (drop_attachments).
void scrub_residue(Document& doc, const ResidueFinder& finder, const ResidueScope& scope,
                   SearchBudget& budget);

// Takes the file specifications whose /EF names a stream of `files`, and the
// attachment annotations of those, out of every array, name tree and
// dictionary that holds them; what nothing names then is pruned.
void drop_attachments(Document& doc, const std::set<ObjectId>& files);

// A text string (PDFDocEncoding or UTF-16, as stored) with the term's
// characters replaced by a letter it does not match and the rest kept; none
// when no letter clears it.
std::optional<std::string> replace_term(std::string_view bytes, const TextMatcher& matcher);

// The same for rich text (an XHTML text string): the term is replaced in
// its character data, its markup kept; none when that does not clear it.
std::optional<std::string> replace_term_in_markup(std::string_view bytes,
                                                  const TextMatcher& matcher);

// Where the term still is ("object {n} /Key", "object {n} stream data"), or
// the stream that could hold it undecoded; nothing when it is nowhere.
std::expected<std::optional<std::string>, error::RedactError> residue_location(
    const Document& doc, const ResidueFinder& finder, const ResidueScope& scope,
    SearchBudget& budget);

}  // namespace pdf_redact::search_redact
