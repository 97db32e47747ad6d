// The positioned-text decoder of redaction: one page of the editable
// document as a flat list of characters, each with its glyph's box in page
// user space (the font's widths, the text state and both matrices; a font
// that states no widths has those of the standard font readers draw in its
// place, a Type 3 font half an em a glyph). Codes read as the read side reads
// them: ToUnicode maps through its CMap reader (base maps named by usecmap
// included), Type 0 fonts through encoding CMaps, character collections and
// the program's cmap, simple fonts through encodings, built-in encodings and
// the glyph list, so that redaction finds what search and extraction find.
// Its own encoding tables and glyph names serve only fonts of no known
// subtype.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/object.hpp"
#include "pdf-font/cmap/cmap.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-redact/positioned_text/error.hpp"

namespace pdf_redact::positioned_text {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f). The content
// editor's matrices and their two helpers serve here too.
using Matrix = pdf_manip::content_editor::Matrix;
using pdf_manip::content_editor::extract_matrix;   // the first six operands, all numbers
using pdf_manip::content_editor::multiply_matrix;  // applies its first argument first
inline constexpr Matrix kIdentity = pdf_manip::content_editor::kIdentity;

Matrix translation(double tx, double ty);

using Quad = pdf_manip::glyph_layout::Quad;

// One decoded character; lengths in page user space, before page rotation.
// The box is the glyph's: its advance wide (a ligature's characters share
// it), from the font's descent to its ascent, through the text and
// transformation matrices; `quad` is that box turned as the text is, the
// box its bounds. Pages hold many thousands of these, so the bounds are
// worked out when asked for rather than stored.
struct PositionedChar {
  Quad quad{};
  double origin_x = 0;  // where the glyph is drawn from
  double origin_y = 0;
  std::uint32_t page = 0;
  char32_t ch = 0;
  // The innermost marked-content sequence with an /ActualText around the
  // glyph: 1 + its index into the walk's list of those texts; 0 for none.
  std::uint32_t actual_text = 0;
  // One em along the baseline, and the character spacing (Tc) the text
  // moves by after the glyph along it (0 within a ligature's characters).
  float size = 0;
  float spacing = 0;
  // Drawn by the glyph of the character before it: a ligature's letters
  // after the first, the characters of one code after the first.
  bool same_glyph = false;
  // A TJ number before the glyph reads as a word break (the extraction's
  // rule, given by a caller that reads glyphs it recorded).
  bool adjusted = false;

  double x0() const { return std::min({quad[0], quad[2], quad[4], quad[6]}); }
  double y0() const { return std::min({quad[1], quad[3], quad[5], quad[7]}); }
  double x1() const { return std::max({quad[0], quad[2], quad[4], quad[6]}); }
  double y1() const { return std::max({quad[1], quad[3], quad[5], quad[7]}); }
};

// The state of one walk. q and Q save and restore all of it but the text
// and line matrices, which belong to the text object, as readers do; ET
// resets nothing.
struct TextState {
  std::string font_name;         // the bytes of the name Tf gave
  std::vector<TextState> saved;  // each q's; a saved state's own list stays empty
  std::size_t unsaved = 0;       // q's past the depth bound, each matched by a Q
  Matrix text_matrix = kIdentity;
  Matrix line_matrix = kIdentity;
  double font_size = 12;
  double char_spacing = 0;
  double word_spacing = 0;  // kept, never used for positions
  double horizontal_scaling = 100;
  double leading = 0;
  double rise = 0;  // kept, never used for positions
  Matrix ctm = kIdentity;
};

// Graphics states a walk saves at once, as the read side bounds them; a q
// past it saves nothing and its Q restores nothing.
inline constexpr std::size_t kMaxSavedStates = 4096;
// Bounds of one page's extraction, form and appearance walks included.
inline constexpr std::size_t kMaxPageChars = std::size_t{1} << 19;
inline constexpr std::size_t kMaxPageOperations = std::size_t{1} << 23;
// Nested forms entered below a page or an appearance.
inline constexpr int kMaxFormDepth = 64;

// The characters of page `page_number` (1-based) in content order: the
// page's content, the forms it draws, then the normal appearances of its
// visible annotations in /Annots order.
// With `actual_texts`, the /ActualText of each marked-content sequence that
// has one in its inline properties, in content order (UTF-8).
std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number,
    std::vector<std::string>* actual_texts = nullptr);

struct FontDecodeInfo;
// Font resource name (its bytes, as the read side keys fonts) → decoding data.
using FontMap = std::map<std::string, FontDecodeInfo, std::less<>>;

// Operations a caller has decoded already (the page's joined content, and
// streams of the document by address), so the walk does not decode them
// again; they must be what the content decoder gives for those bytes.
struct DecodedStreams {
  const std::vector<tarnwick_mardo::Operation>* page = nullptr;
  std::unordered_map<const tarnwick_mardo::Stream*, const std::vector<tarnwick_mardo::Operation>*>
      streams;
  // The page map (Document::get_pages), so that a caller visiting many pages
  // does not have the page tree walked again for each.
  const std::map<std::uint32_t, tarnwick_mardo::ObjectId>* pages = nullptr;
  // Font maps by resource dictionary, kept by a caller across pages of a
  // document that nothing changes meanwhile; null: each walk builds its own.
  std::unordered_map<const Dictionary*, FontMap>* fonts = nullptr;
};

// A rough count of the bytes a font map holds, for callers that keep some.
std::size_t font_map_bytes(const FontMap& fonts);

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, const DecodedStreams& decoded,
    std::vector<std::string>* actual_texts = nullptr);
// The same into `out`, cleared first (left empty on an error): a caller
// reading page after page keeps one buffer's capacity.
std::expected<void, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, const DecodedStreams& decoded,
    std::vector<PositionedChar>& out, std::vector<std::string>* actual_texts = nullptr);

// ---- word and line breaks, as the read side's extraction puts them

enum class Break : std::uint8_t { None, Word, Line };

// What separates each glyph of a sequence, in drawing order, from the one
// before it: a new line when it stands off the line the glyph before runs
// along, a word break past `word_gap` (0: 0.15 em) or half an em, else
// nothing. A glyph that goes back on its line by more than a quarter em (a
// kern inside a word) starts a new run, which the extraction lays after the
// run before without a space while it starts past that run's start; one
// going back further starts a new line.
class BreakReader {
 public:
  explicit BreakReader(double word_gap) : word_gap_(word_gap) {}
  // The word gap for the glyphs read next.
  void set_word_gap(double word_gap) { word_gap_ = word_gap; }
  Break next(const Quad& glyph);

  // A glyph's direction along its baseline (unit length), advance and height.
  struct Frame {
    double ux, uy;
    double advance;
    double em;
  };
  static Frame frame_of(const Quad& glyph);
  // The same with the glyph's frame worked out already.
  Break next(const Quad& glyph, const Frame& frame);
  // The last glyph's gap along its line and the width past which that gap
  // breaks a word; the gap is NaN where it was not measured along a line.
  double last_gap() const { return gap_; }
  double last_limit() const { return limit_; }

 private:
  double word_gap_;
  std::optional<Quad> last_, run_start_;
  Frame last_frame_{};  // last_'s, kept so each glyph's is worked out once
  double gap_ = 0, limit_ = 0;
};
// Working room of read_breaks, kept by a caller reading page after page.
struct BreakWork {
  std::vector<BreakReader::Frame> frames;
  std::vector<double> gaps, limits;  // before each character, as last_gap and last_limit
};
// Whether character `i` belongs to the glyph of the character before it: a
// ligature's letters, the characters of one code or of one UTF-16 string,
// which share the glyph's origin while each starts further along its box.
// A glyph drawn again in place starts where the last one did.
bool part_of_glyph_before(std::span<const PositionedChar> chars, std::size_t i);
// A glyph's advance from the box of its first character to that of its
// last, to float precision: a width measured through matrices differs in
// its last bits from place to place, and the word gap's median counts
// equal widths together (a page repeats few widths, but would otherwise
// show thousands).
double glyph_advance(const Quad& first, const Quad& last);
// The breaks before each character of a page's (None before the first) into
// `out`, read with the word gap the text device keeps, in drawing order.
void read_breaks(std::span<const PositionedChar> chars, std::vector<Break>& out, BreakWork& work);
// The same breaks with letter spacing kept inside words (`breaks` and `work`
// as read_breaks left them): a gap on a line is measured without the
// character spacing the glyph before it moved by, and one no wider than the
// letter gaps beside it (tracking) by more than the word gap is no break.
// Words set apart by more than their letters stay apart.
void letter_spaced_breaks(std::span<const PositionedChar> chars, std::span<const Break> breaks,
                          const BreakWork& work, std::vector<Break>& out);

// White space between words as readers see it: ASCII blanks and the Unicode
// space separators (no-break space included).
bool is_blank(char32_t c);
// A line that readers join to the next one, dropping the hyphen and the
// break: its last character other than white space (`line_end`: that
// character) is a hyphen, whatever stands around it (capitals, digits).
bool joins_hyphenated(char32_t line_end);

// ---- fonts, encodings and glyph names

using EncodingTable = std::array<std::optional<char32_t>, 256>;
using MarkTable = std::array<bool, 256>;

// The glyph "ct" of a /Differences array decodes to this placeholder, marked.
inline constexpr char32_t kCtPlaceholder = 0xE007;

// The characters of an embedded sfnt program's glyphs (the read side's
// inverse of its cmap), read on first use.
class ProgramGlyphs {
 public:
  ProgramGlyphs(const Document& document, Dictionary cid_font)
      : document_(&document), cid_font_(std::move(cid_font)) {}
  // The character of CID `cid` through the CIDToGIDMap and the program's cmap.
  std::optional<char32_t> character(std::uint32_t cid);

 private:
  const Document* document_;
  Dictionary cid_font_;
  bool read_ = false;
  std::unordered_map<std::uint16_t, char32_t> glyphs_;  // glyph → character
  std::vector<std::uint16_t> cid_to_gid_;               // empty: the identity
};

// What a simple font's codes read as where its ToUnicode map gives nothing,
// by the read side's fallbacks for the font's kind (Type 1, TrueType, Type 3):
// its encoding and Differences through the glyph list, the names of its
// built-in encoding (the program's, or a standard font's), StandardEncoding,
// then printable ASCII. Each code is worked out when first shown; an
// embedded program is parsed at most once, and only when a code needs it.
class SimpleFontChars {
 public:
  enum class Kind : std::uint8_t { Type1, TrueType, Type3 };
  SimpleFontChars(const Document& document, const Dictionary& font, Kind kind, bool has_to_unicode);
  ~SimpleFontChars();
  SimpleFontChars(const SimpleFontChars&) = delete;
  SimpleFontChars& operator=(const SimpleFontChars&) = delete;
  // Empty when the code reads as nothing.
  const std::u32string& text(std::uint8_t code);
  Kind kind() const { return kind_; }
  // Codes read through the glyphs of a program's cmap (a symbolic TrueType
  // without an encoding) that the read side does not load, and so reads
  // otherwise. Known once a code has been read.
  bool reads_unloaded_program() const { return glyph_texts_ && !program_loads_; }

 private:
  struct Program;
  std::u32string work_out(std::uint8_t code);
  std::optional<std::string_view> builtin_name(std::uint8_t code);
  std::optional<char32_t> glyph_text(std::uint8_t code);

  const Document* document_;
  Dictionary font_;
  Kind kind_;
  bool has_to_unicode_;
  std::uint8_t base_ = 0;  // a pdf_interpret::font::Encoding
  // Differences in array order; the last naming a code holds.
  std::vector<std::pair<std::uint8_t, std::string>> differences_;
  // Which built-in encoding a code without a name takes.
  enum class Builtin : std::uint8_t {
    Standard,
    Symbol,
    ZapfDingbats,
    Program
  } builtin_ = Builtin::Standard;
  bool embedded_truetype_ = false;  // names past the encoding's are StandardEncoding's
  // An embedded symbolic TrueType without an encoding: the glyph a code
  // selects names its text, read from the program on first need.
  bool glyph_texts_ = false;
  std::optional<std::array<std::optional<char32_t>, 256>> glyph_text_;
  bool program_loads_ = false;        // the read side loads the program glyph_text_ reads
  std::unique_ptr<Program> program_;  // parsed on first need
  bool program_read_ = false;
  std::array<std::optional<std::u32string>, 256> memo_;
};

// A font's ToUnicode map as the decoder reads it (read_to_unicode).
struct FontUnicode {
  // As the read side's extraction reads it; null when it reads none.
  std::shared_ptr<const pdf_font::cmap::CMap> map;

  bool empty() const { return !map; }
  // The text of `code`; none when the map leaves the code to the font's
  // other sources. Text may be empty: the code reads as nothing.
  std::optional<std::u32string> text(std::uint32_t code) const;
};

struct FontDecodeInfo {
  EncodingTable encoding{};
  MarkTable marked{};
  FontUnicode to_unicode;
  bool two_byte = false;  // /Type0: codes as its encoding CMap reads them
  // /ToUnicode /Identity-H or /Identity-V: a code it leaves out is the character it numbers.
  bool codes_are_text = false;
  // Type 0: the encoding CMap (null when it cannot be read: codes are then
  // two bytes, as before any CMap was read).
  std::shared_ptr<const pdf_font::cmap::CMap> cmap;
  // Type 0 without a ToUnicode map: its character collection's Unicode map, by CID.
  std::shared_ptr<const pdf_font::cmap::CMap> collection_unicode;
  // Type 0: the cmap of its embedded sfnt program, read when a code first
  // needs it (most fonts without a ToUnicode map have no use for it).
  std::shared_ptr<ProgramGlyphs> program;
  // An Identity-ordered encoding: a code nothing maps reads as the character it numbers.
  bool identity = false;
  // Type 1, MMType1, TrueType, OpenType and Type 3: the read side's fallbacks
  // after the ToUnicode map, in place of `encoding`.
  std::shared_ptr<SimpleFontChars> simple;
};

struct DecodedPdfString {
  std::u32string text;
  std::vector<bool> marked;  // one per character of text

  void push_char(char32_t c) {
    text.push_back(c);
    marked.push_back(false);
  }
};

// The resource dictionaries a page looks names up in, nearest first: its
// own /Resources, then each ancestor's up the /Parent chain, as far as a
// page tree is walked (tarnwick_mardo::kMaxPageTreeDepth); a name one does
// not hold (a category it lacks included) is looked up in the next, as the
// read side chains a page's resource scopes. Values that are no dictionary
// are left out.
struct ResourceChain {
  std::vector<const Dictionary*> dicts;
  // Each one's /Resources entry as it stands (a reference not followed).
  std::vector<const Object*> entries;
};
ResourceChain page_resource_chain(const Document& document, ObjectId page);
// What `name` stands for in `category` (Font, XObject, …) of one resource
// dictionary, a reference followed, when it is what readers take there (a
// font or graphics state a dictionary, an XObject a stream, anything else
// not null); null otherwise, and a chain of scopes asks the next.
const Object* resource_value(const Document& document, const Dictionary& resources,
                             std::string_view category, std::string_view name);
// The font a chain of resource dictionaries (nearest first) names `name`:
// the first whose /Font holds it as a dictionary; null when none does.
const Dictionary* chained_font(const Document& document, std::span<const Dictionary* const> chain,
                               std::string_view name);
// The fonts of the page's resource chain by name, the nearest first.
FontMap build_font_map(const Document& document, ObjectId page);
// The fonts of one resource dictionary.
FontMap build_font_map_from_resources(const Document& document, const Dictionary* resources);
// The first four numbers of an array (or a reference to one), normalised to
// lower-left, upper-right; none when any of them is not a number.
std::optional<std::array<double, 4>> rectangle(const Document& document, const Object* value);
// A form's /Matrix; the identity when it is absent or malformed.
Matrix form_matrix(const Document& document, const Dictionary& dict);
// Where an annotation's appearance draws: its matrix, then its bounding box so
// transformed fitted onto the annotation's /Rect (only the matrix without one).
Matrix appearance_matrix(const Document& document, const Dictionary& annotation,
                         const Dictionary& appearance);
// A number as the read side reads an unsigned 32-bit value: a reference
// followed, a real cut toward zero; none for other values and those out of range.
std::optional<std::uint32_t> unsigned_number(const Document& document, const Object* value);
// The appearance stream a page shows for an annotation: its normal
// appearance, the state /AS names among several; none for a hidden one.
const tarnwick_mardo::Stream* shown_appearance(const Document& document,
                                               const Dictionary& annotation);
// A reference followed to the object it names (null when none); other values as they are.
const Object* resolve_object(const Document& document, const Object* value);
// The value under `key` when it is a dictionary or a reference to one.
const Dictionary* resolve_dict(const Document& document, const Dictionary& dict,
                               std::string_view key);
std::pair<EncodingTable, MarkTable> build_encoding_map(const Document& document,
                                                       const Dictionary& font);
void parse_encoding_dict(const Document& document, const Dictionary& encoding_dict,
                         EncodingTable& encoding, MarkTable& marked);
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);
// How a ligature character splits into boxes: a presentation form into
// the letters the search and the term read it as; nothing otherwise.
std::optional<std::u32string> decompose_glyph_to_string(char32_t ch);
// One code of `bytes` at `offset`: its value and length in bytes. A Type 0
// font's code is the first of 1 to 4 bytes its CMap maps, else the shortest
// in its code space, else one byte; other fonts' codes are one byte.
std::pair<std::uint32_t, std::size_t> read_code(const FontDecodeInfo& font,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t offset);
// At most `max_chars` characters are produced.
DecodedPdfString decode_pdf_string_with_font_marked(
    std::span<const std::uint8_t> bytes, const FontDecodeInfo* font,
    std::size_t max_chars = std::numeric_limits<std::size_t>::max());
// The same into `out`, cleared first: a caller decoding string after string
// keeps one buffer's capacity rather than allocating for each.
void decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes,
                                        const FontDecodeInfo* font, std::size_t max_chars,
                                        DecodedPdfString& out);
std::optional<DecodedPdfString> extract_decoded_string_operand_with_font(
    std::span<const Object> operands, const FontDecodeInfo* font,
    std::size_t max_chars = std::numeric_limits<std::size_t>::max());

// The process-wide tables, built once on first use.
const EncodingTable& winansi_encoding();
const EncodingTable& mac_roman_encoding();
const std::unordered_map<std::string_view, char32_t>& agl_table();

// ---- ToUnicode

// The font's /ToUnicode as the read side's extraction reads it: a stream
// through the ToUnicode reader, entry by entry, with the predefined map that
// usecmap names as its base; a name, that predefined map. None when the
// stream's filters fail, as the read side reads none then.
FontUnicode read_to_unicode(const Document& document, const Dictionary& font);

// Bounds of to_unicode_entries: the entries listed, the codes one range
// gives at most, the characters of text all entries hold together, and the
// codes visited in all (ranges may name the same codes over and over).
inline constexpr std::size_t kMaxToUnicodeEntries = std::size_t{1} << 20;
inline constexpr std::uint32_t kMaxRangeCodes = 65'536;
inline constexpr std::size_t kMaxToUnicodeChars = std::size_t{1} << 22;
inline constexpr std::size_t kMaxRangeWork = std::size_t{8} << 20;

// Every code a ToUnicode map (its base chain included) gives text, with the
// text its lookup gives, under the bounds above.
std::map<std::uint32_t, std::u32string> to_unicode_entries(const pdf_font::cmap::CMap& map);

}  // namespace pdf_redact::positioned_text
