/*
 * Walks a content list once, in order, and turns the operations that show text into runs with
 * text, start and width. One TextState goes along: matrix, font and spacing operations change it,
 * and the showing operations read it and then move its text matrix, so the next string starts
 * where the last one ended. Widths and decoding come from the FontMap. Operators without a branch
 * are passed over.
 */
#include "pdf-manip/text_run.hpp"

#include <cmath>

namespace pdf_manip::text_run {

namespace {

using content_editor::multiply_matrix;

// The object must hold a string. The span points into it and is good only while the object lives
// unchanged.
std::span<const std::uint8_t> string_bytes(const Object& o) {
  const auto& s = o.str()->bytes;
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Matrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// The text origin in page space.
std::pair<double, double> origin(const TextState& s) {
  // The text matrix takes the point (0, 0) to (t[4], t[5]), which then goes through the CTM.
  const Matrix& t = s.text_matrix;
  const Matrix& c = s.ctm;
  return {t[4] * c[0] + t[5] * c[2] + c[4], t[4] * c[1] + t[5] * c[3] + c[5]};
}

// Starts from the line matrix, so the advance of text already shown is dropped. After 0 100 Td
// with a leading of 14 the line lands at y 86.
void next_line(TextState& s) {
  s.line_matrix = multiply_matrix(translate(0, -s.leading), s.line_matrix);
  s.text_matrix = s.line_matrix;
}

// The caller checks that there are two operands. One that is not a number counts as 0, so (x) 7 Td
// moves by (0, 7).
void move_line(TextState& s, std::span<const Object> operands) {
  const double tx = operands[0].number().value_or(0);
  const double ty = operands[1].number().value_or(0);
  s.line_matrix = multiply_matrix(translate(tx, ty), s.line_matrix);
  s.text_matrix = s.line_matrix;
}

}  // namespace

double compute_text_width(std::span<const std::uint8_t> bytes, const TextState& state,
                          const FontMap& fonts) {
  const double scale = state.font_size * state.horizontal_scaling / 100;
  const FontInfo* font = fonts.find(state.font_name);
  double tx = 0;
  if (font && font->two_byte) {
    // An odd last byte is left out. Word spacing has no part here, as it belongs to the one-byte
    // code 32.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const std::uint32_t code = std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
      tx += fonts.char_width(state.font_name, code) / 1000 * scale + state.char_spacing;
    }
    return tx;
  }
  for (const std::uint8_t b : bytes) {
    tx += fonts.char_width(state.font_name, b) / 1000 * scale + state.char_spacing;
    if (b == 32) tx += state.word_spacing;
  }
  return tx;
}

void advance_text_position(std::span<const std::uint8_t> bytes, TextState& state,
                           const FontMap& fonts) {
  const double tx = compute_text_width(bytes, state, fonts);
  state.text_matrix = multiply_matrix(translate(tx, 0), state.text_matrix);
}

std::optional<TextRun> process_tj(std::size_t index, std::span<const Object> operands,
                                  TextState& state, const FontMap& fonts) {
  if (operands.empty() || !operands[0].str()) return std::nullopt;
  const auto bytes = string_bytes(operands[0]);
  std::string text = fonts.decode_string(state.font_name, bytes);
  if (text.empty()) return std::nullopt;
  // The start has to be read before the text matrix moves past the string.
  const auto [x, y] = origin(state);
  const double width = compute_text_width(bytes, state, fonts);
  state.text_matrix = multiply_matrix(translate(width, 0), state.text_matrix);
  return TextRun{std::move(text), state.font_name, state.font_size, x, y, width, index, index + 1};
}

std::optional<TextRun> process_tj_array(std::size_t index, std::span<const Object> operands,
                                        TextState& state, const FontMap& fonts) {
  if (operands.empty() || !operands[0].array()) return std::nullopt;
  // Taken before any element, so a leading number counts towards the width and leaves x alone.
  const auto [x, y] = origin(state);
  std::string text;
  for (const Object& e : *operands[0].array()) {
    if (const auto n = e.number()) {
      // A positive number moves back: at size 12, -500 adds 6 and 1000 takes away 12. The move
      // stays in force even when the array shows no text and no run is returned.
      const double tx = -*n / 1000 * state.font_size * state.horizontal_scaling / 100;
      state.text_matrix = multiply_matrix(translate(tx, 0), state.text_matrix);
    } else if (e.str()) {
      const auto bytes = string_bytes(e);
      text += fonts.decode_string(state.font_name, bytes);
      advance_text_position(bytes, state, fonts);
    }
  }
  if (text.empty()) return std::nullopt;
  // Adjustments may leave the end to the left of the start, hence the absolute value.
  const double width = std::abs(origin(state).first - x);
  return TextRun{std::move(text), state.font_name, state.font_size, x, y, width, index, index + 1};
}

std::vector<TextRun> extract_text_runs(const ContentEditor& editor, const FontMap& fonts) {
  std::vector<TextRun> runs;
  TextState s;
  const auto add = [&](std::optional<TextRun> run) {
    if (run) runs.push_back(std::move(*run));
  };
  for (std::size_t i = 0; i < editor.operations.size(); ++i) {
    const tarnwick_mardo::Operation& op = editor.operations[i];
    const std::span<const Object> args = op.operands;
    const std::string_view name = op.op;
    if (name == "BT") {
      s.text_matrix = s.line_matrix = content_editor::kIdentity;
    } else if (name == "q") {
      // q and Q save and restore the CTM only: fonts, sizes and spacings set
      // inside a q/Q pair stay in force after it. Kept as the model's rule;
      // content that relies on restoring them is measured with the later state.
      s.ctm_stack.push_back(s.ctm);
    } else if (name == "Q") {
      if (!s.ctm_stack.empty()) {
        s.ctm = s.ctm_stack.back();
        s.ctm_stack.pop_back();
      }
    } else if (name == "cm") {
      // The new matrix goes on the left, so it acts inside the one in force: scaling by 2 and then
      // moving by 10 10 puts the origin at (20, 20).
      if (const auto m = content_editor::extract_matrix(args)) s.ctm = multiply_matrix(*m, s.ctm);
    } else if (name == "Tf") {
      if (args.size() >= 2) {
        // Name and size are taken separately, so a mistyped one leaves its earlier value.
        if (const auto* n = args[0].name()) s.font_name = n->bytes;
        if (const auto size = args[1].number()) s.font_size = *size;
      }
    } else if (name == "Tc" || name == "Tw" || name == "Tz" || name == "TL") {
      const auto v = args.empty() ? std::nullopt : args[0].number();
      if (!v) continue;
      double& field = name == "Tc"   ? s.char_spacing
                      : name == "Tw" ? s.word_spacing
                      : name == "Tz" ? s.horizontal_scaling
                                     : s.leading;
      field = *v;
    } else if (name == "Td") {
      if (args.size() >= 2) move_line(s, args);
    } else if (name == "TD") {
      if (args.size() >= 2) {
        // The leading is the negated y move: after 10 20 TD it is -20, and T* then goes up by 20.
        s.leading = -args[1].number().value_or(0);
        move_line(s, args);
      }
    } else if (name == "Tm") {
      if (const auto m = content_editor::extract_matrix(args)) s.text_matrix = s.line_matrix = *m;
    } else if (name == "T*") {
      next_line(s);
    } else if (name == "Tj") {
      add(process_tj(i, args, s, fonts));
    } else if (name == "'") {
      next_line(s);
      add(process_tj(i, args, s, fonts));
    } else if (name == "\"") {
      if (args.size() >= 3) {
        if (const auto aw = args[0].number()) s.word_spacing = *aw;
        if (const auto ac = args[1].number()) s.char_spacing = *ac;
        next_line(s);
        // Drops the two spacings so that the string is operands[0], where process_tj looks for it.
        add(process_tj(i, args.subspan(2), s, fonts));
      }
    } else if (name == "TJ") {
      add(process_tj_array(i, args, s, fonts));
    }
  }
  return runs;
}

}  // namespace pdf_manip::text_run
