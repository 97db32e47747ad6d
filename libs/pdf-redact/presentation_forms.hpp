// Presentation forms (U+FB00–U+FB4F: the Latin and Armenian ligatures, the
// wide and pointed Hebrew letters) read as the letters they stand for,
// wherever they stand: a page drawing the ligature glyph "ﬁ" shows "fi", and
// a term typed with it is looked for as "fi". Readers differ in which of
// the two they give back, so both sides are folded alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf_redact::presentation_forms {

// The letters `c` stands for; none for a character that is no presentation
// form, or one without letters of its own.
std::optional<std::u32string> letters_of(char32_t c);

// The presentation form whose UTF-8 starts at byte `at` of `text`, or 0.
char32_t form_at(std::string_view text, std::size_t at);

// Whether UTF-8 `text` holds a presentation form.
bool any_in(std::string_view text);

// One presentation form replaced: where it stood in the text (its three
// bytes), and where its letters stand in the folded text.
struct Piece {
  std::size_t at = 0;
  std::size_t letters_at = 0;
  std::size_t letters_size = 0;
};

// `text` (UTF-8; bytes that are not are kept as they are) with each
// presentation form replaced by its letters; with `pieces`, the forms
// replaced, in order.
std::string fold(std::string_view text, std::vector<Piece>* pieces = nullptr);

// The bytes of the text a span [start, end) of its folding stands for: a
// span that begins or ends among a form's letters takes the whole form.
std::pair<std::size_t, std::size_t> unfold(std::span<const Piece> pieces, std::size_t start,
                                           std::size_t end);

}  // namespace pdf_redact::presentation_forms
