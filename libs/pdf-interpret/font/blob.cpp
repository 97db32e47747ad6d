/*
 * Turns CFF, Type 1 and OpenType font programs into glyph outlines in 1000 units per em, and finds
 * glyphs by name or character code. A `create` parses the program and puts the result behind a
 * shared pointer, or returns nothing when the program is not accepted. CFF and Type 1 outlines are
 * drawn into an OutlinePath and scaled by the font's matrix, while OpenType ones pass through
 * FreeType callbacks. FreeType work takes one of two locks: the library's to open or release a
 * face, the face's own to load a glyph.
 */
#include "pdf-interpret/font/blob.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/cmap_inverse.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-font/sfnt/post.hpp"
#include "pdf-interpret/font/outline.hpp"

namespace pdf_interpret::font {

namespace {

// All six entries are scaled, the translation too, so the common matrix 0.001 0 0 0.001 0 0
// becomes the identity.
support::Affine scaled_matrix(const std::array<float, 6>& m) {
  return support::Affine{
      {1000.0 * m[0], 1000.0 * m[1], 1000.0 * m[2], 1000.0 * m[3], 1000.0 * m[4], 1000.0 * m[5]}};
}

// The horizontal scale alone, for widths: 0.001 gives 1 and 0.0005 gives 0.5. A coefficient of
// nearly zero counts as 1, so that widths do not collapse to nothing.
float matrix_factor_of(float a) { return std::fabs(a) > 1.1920929e-07f ? 1000.0f * a : 1.0f; }

class VectorBytes final : public FontBytes {
 public:
  explicit VectorBytes(std::vector<std::uint8_t> b) : b_(std::move(b)) {}
  std::span<const std::uint8_t> bytes() const override { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

}  // namespace

FontData owned_font_data(std::vector<std::uint8_t> bytes, std::uint32_t face_index) {
  return {std::make_shared<VectorBytes>(std::move(bytes)), face_index};
}

// Scales x alone, so heights stay as drawn: an own advance of 500 and a width of 600 stretch the
// glyph by 1.2. An own advance of 0 leaves the path as it is, which also avoids dividing by zero.
support::BezPath stretch_glyph(support::BezPath path, float width, float own_advance) {
  if (own_advance == 0 || own_advance == width) return path;
  float sx = width / own_advance;
  path.apply_affine(support::Affine::scale(sx, 1.0));
  return path;
}

std::optional<CffFontBlob> CffFontBlob::create(FontData data) {
  auto table = pdf_font::font::cff::Table::parse(data.bytes());
  if (!table) return std::nullopt;
  auto inner = std::make_shared<Inner>(std::move(data), std::move(*table));
  return CffFontBlob(std::move(inner));
}

std::optional<std::uint16_t> CffFontBlob::glyph_index_by_name(std::string_view name) const {
  // Names come from files: past this many the answers are found, not kept.
  constexpr std::size_t kMaxNames = 2048;
  std::string key(name);
  std::lock_guard g(inner_->names_lock);
  if (auto it = inner_->names.find(key); it != inner_->names.end()) return it->second;
  // CID-keyed fonts identify glyphs by number and have no names to search.
  if (inner_->table.is_cid_keyed()) return std::nullopt;
  // The string positions are worked out at the first lookup that needs them and reused by later
  // ones, under the same lock as the name cache.
  if (!inner_->strings) inner_->strings = inner_->table.string_positions();
  auto gid = inner_->table.glyph_index_by_name(name, *inner_->strings);
  if (inner_->names.size() < kMaxNames) inner_->names.emplace(std::move(key), gid);
  return gid;
}

support::BezPath CffFontBlob::outline_glyph(std::uint32_t glyph) const {
  // Checked before the cast to 16 bits, where 65536 would wrap round to glyph 0.
  if (glyph > 0xFFFF) return {};
  OutlinePath sink;
  // A failed charstring yields an empty path here and drops what was drawn, unlike Type 1 below.
  if (!inner_->table.outline(std::uint16_t(glyph), sink)) return {};
  // The matrix is asked for per glyph, and glyph_width takes its factor from the same one, so
  // outline and width stay in step.
  sink.path.apply_affine(scaled_matrix(inner_->table.glyph_matrix(std::uint16_t(glyph))));
  return std::move(sink.path);
}

std::optional<float> CffFontBlob::glyph_width(std::uint32_t glyph) const {
  if (glyph > 0xFFFF) return std::nullopt;
  auto w = inner_->table.glyph_width(std::uint16_t(glyph));
  if (!w) return std::nullopt;
  return float(*w) * matrix_factor_of(inner_->table.glyph_matrix(std::uint16_t(glyph))[0]);
}

std::optional<Type1FontBlob> Type1FontBlob::create(std::span<const std::uint8_t> bytes) {
  auto t = pdf_font::font::type1::Table::parse(bytes);
  if (!t) return std::nullopt;
  return Type1FontBlob(std::make_shared<const pdf_font::font::type1::Table>(std::move(*t)));
}

support::BezPath Type1FontBlob::outline_glyph(std::string_view name) const {
  OutlinePath sink;
  // Whatever was drawn before a charstring failure is kept.
  (void)table_->outline(name, sink);
  sink.path.apply_affine(scaled_matrix(table_->font_matrix()));
  return std::move(sink.path);
}

float Type1FontBlob::matrix_factor() const { return matrix_factor_of(table_->font_matrix()[0]); }

// --- OpenType through FreeType ---

namespace {

// One library for every face: setting one up took longer than drawing a
// page's glyphs of the font. A shared library needs face creation and
// release serialised; each face has its own lock for its glyphs. Never freed.
struct SharedLibrary {
  FT_Library library = nullptr;
  std::mutex lock;
};

SharedLibrary& shared_library() {
  // Held through a pointer that is not deleted, so a Face destroyed late in program exit still
  // finds the lock and the library.
  static SharedLibrary* shared = [] {
    auto* s = new SharedLibrary;
    if (FT_Init_FreeType(&s->library) != 0) s->library = nullptr;
    return s;
  }();
  return *shared;
}

}  // namespace

struct OpenTypeFontBlob::Face {
  // FreeType reads from these bytes without copying them, so they must outlive `face`. They do:
  // the destructor body releases the face before the members go.
  FontData data;
  FT_Face face = nullptr;
  bool hinted = false;
  double scale = 1;  // font units -> 1000 per em
  // Loading a glyph overwrites the face's single glyph slot, so the lock is held until the slot
  // has been read.
  mutable std::mutex lock;
  mutable std::once_flag inverse_once;
  mutable std::unordered_map<std::uint16_t, char32_t> inverse;

  ~Face() {
    if (!face) return;
    std::lock_guard g(shared_library().lock);
    FT_Done_Face(face);
  }
};

std::optional<OpenTypeFontBlob> OpenTypeFontBlob::create(FontData data) {
  // Taken before `data` is moved into the face and still used afterwards, so moving a FontData
  // must leave its bytes where they are.
  auto bytes = data.bytes();
  // Only sfnt programs and collections: FreeType would also open Type 1 and bare CFF.
  auto sf = pdf_font::sfnt::Font::parse(bytes, data.face_index);
  if (!sf) return std::nullopt;
  // A missing or unreadable post table is no reason to refuse the font; one that parses with an
  // unaccepted version is.
  if (auto post = sf->table(pdf_font::sfnt::tag("post"))) {
    auto p = pdf_font::sfnt::PostTable::parse(*post);
    if (p && !p->version_accepted()) return std::nullopt;
  }
  auto f = std::make_shared<Face>();
  f->data = std::move(data);
  SharedLibrary& shared = shared_library();
  if (!shared.library) return std::nullopt;
  {
    std::lock_guard g(shared.lock);
    if (FT_New_Memory_Face(shared.library, bytes.data(), FT_Long(bytes.size()),
                           FT_Long(f->data.face_index), &f->face) != 0) {
      // With a null face the destructor returns early and does not call FT_Done_Face.
      f->face = nullptr;
      return std::nullopt;
    }
  }
  // Also guards the division below. Returning here releases the face through ~Face, which takes
  // the library lock, so the block above must have let go of it first.
  if (!FT_IS_SCALABLE(f->face) || f->face->units_per_EM == 0) return std::nullopt;
  // With 2048 units per em the scale is about 0.488, and a coordinate of 1024 becomes 500.
  f->scale = 1000.0 / f->face->units_per_EM;
  // Only programs whose outlines depend on their bytecode are hinted, at 1000 ppem.
  f->hinted = FT_IS_TRICKY(f->face);
  if (f->hinted && FT_Set_Pixel_Sizes(f->face, 1000, 1000) != 0) f->hinted = false;
  return OpenTypeFontBlob(std::move(f));
}

namespace {

struct Decomposer {
  support::BezPath path;
  double scale;
  bool open = false;
  support::Point pt(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }
};

// FreeType reports where a contour starts but not where it ends, so each move closes the contour
// before it and outline_glyph closes the last. Returning 0 lets the decomposition go on.
int ft_move(const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  if (d->open) d->path.close_path();
  d->path.move_to(d->pt(to));
  d->open = true;
  return 0;
}
int ft_line(const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->path.line_to(d->pt(to));
  return 0;
}
int ft_conic(const FT_Vector* c, const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->path.quad_to(d->pt(c), d->pt(to));
  return 0;
}
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
  auto* d = static_cast<Decomposer*>(u);
  d->path.curve_to(d->pt(c1), d->pt(c2), d->pt(to));
  return 0;
}

}  // namespace

support::BezPath OpenTypeFontBlob::outline_glyph(std::uint32_t glyph) const {
  std::lock_guard g(face_->lock);
  FT_Face face = face_->face;
  if (glyph >= std::uint32_t(face->num_glyphs)) return {};
  // Without hinting, coordinates arrive in font units. A hinted face must be loaded at its set
  // size for its bytecode to run, hence the two scales below.
  FT_Int32 flags =
      face_->hinted ? FT_LOAD_NO_BITMAP : FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return {};
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
  // Hinted outlines come in 26.6 pixels at 1000 ppem.
  Decomposer d{{}, face_->hinted ? 1.0 / 64.0 : face_->scale};
  FT_Outline_Funcs funcs{ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) return {};
  // A glyph with no contours, such as a space, never sets `open` and gives an empty path.
  if (d.open) d.path.close_path();
  return std::move(d.path);
}

std::optional<float> OpenTypeFontBlob::advance_width(std::uint32_t glyph) const {
  std::lock_guard g(face_->lock);
  FT_Face face = face_->face;
  if (glyph >= std::uint32_t(face->num_glyphs)) return std::nullopt;
  // Loaded unscaled even for a hinted face, so the advance is in font units and `scale` applies,
  // not the 1/64 of hinted outlines.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return std::nullopt;
  return float(face->glyph->metrics.horiAdvance * face_->scale);
}

std::uint32_t OpenTypeFontBlob::num_glyphs() const {
  return std::uint32_t(std::max<FT_Long>(0, face_->face->num_glyphs));
}
bool OpenTypeFontBlob::hinted() const { return face_->hinted; }
std::span<const std::uint8_t> OpenTypeFontBlob::bytes() const { return face_->data.bytes(); }
std::uint32_t OpenTypeFontBlob::face_index() const { return face_->data.face_index; }

const std::unordered_map<std::uint16_t, char32_t>& OpenTypeFontBlob::cmap_inverse() const {
  // Built at the first call; the map does not change after that, so it is read without the face
  // lock. The reference lasts as long as some blob shares the face.
  std::call_once(face_->inverse_once,
                 [&] { face_->inverse = build_truetype_cmap_inverse(face_->data.bytes()); });
  return face_->inverse;
}

std::optional<pdf_font::sfnt::CmapSubtable> preferred_unicode_cmap(
    std::span<const std::uint8_t> sfnt, std::uint32_t face_index) {
  namespace sf = pdf_font::sfnt;
  auto f = sf::Font::parse(sfnt, face_index);
  auto table = f ? f->table(sf::tag("cmap")) : std::nullopt;
  auto cmap = table ? sf::Cmap::parse(*table) : std::nullopt;
  if (!cmap) return std::nullopt;
  std::optional<sf::CmapSubtable> best;
  int best_rank = -1;
  // Full Unicode (3, 10) is preferred to the basic plane (3, 1), and that to platform 0; other
  // records are ignored.
  for (const auto& r : cmap->records()) {
    int rank = r.platform_id == 3 && r.encoding_id == 10  ? 3
               : r.platform_id == 3 && r.encoding_id == 1 ? 2
               : r.platform_id == 0                       ? 1
                                                          : -1;
    // Starting from -1, this skips unranked records and keeps the first of equal rank.
    if (rank <= best_rank) continue;
    if (auto st = cmap->subtable(r)) {
      // The rank rises only once a subtable has been read, so an unreadable (3, 10) still leaves
      // (3, 1) to be chosen.
      best = st;
      best_rank = rank;
    }
  }
  return best;
}

std::unordered_map<std::uint16_t, char32_t> build_truetype_cmap_inverse(
    std::span<const std::uint8_t> bytes) {
  return pdf_font::sfnt::cmap_inverse(bytes);
}

std::unordered_map<std::string, std::uint32_t> post_glyph_names(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t face_index) {
  namespace sfnt = pdf_font::sfnt;
  std::unordered_map<std::string, std::uint32_t> out;
  auto f = sfnt::Font::parse(bytes, face_index);
  if (!f) return out;
  auto post = f->table(sfnt::tag("post"));
  auto maxp = f->table(sfnt::tag("maxp"));
  if (!post || !maxp) return out;
  auto p = sfnt::PostTable::parse(*post);
  auto n = sfnt::maxp_num_glyphs(*maxp);
  if (!p || !n) return out;
  // The glyph count comes from maxp. Glyphs without a name are left out, and where two share a
  // name the higher index wins.
  for (std::uint32_t g = 0; g < *n; ++g)
    if (auto name = p->glyph_name(std::uint16_t(g))) out[std::string(*name)] = g;
  return out;
}

}  // namespace pdf_interpret::font
