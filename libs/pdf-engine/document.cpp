/*
 * Opens PDF bytes into a document that owns the parsed file, its settings and its caches, and
 * turns engine errors into text. Both ways of opening end in one parse, whose failure comes back
 * as an error value, so a document exists only once parsing has succeeded. Fonts, forms and render
 * data are created once per document and shared, while the settings for a run are made as copies
 * that point at them.
 */
#include "pdf-engine/document.hpp"

#include <fmt/format.h>

#include "pdf-interpret/font/document_fonts.hpp"
#include "pdf-interpret/x_object/form.hpp"
#include "pdf-render/document_data.hpp"
#include "pdf-syntax/crypto/error.hpp"

namespace pdf_engine {

namespace {
// std::visit needs an overload for each alternative of EngineError, so a new error kind without
// one here fails to compile.
struct Display {
  std::string operator()(const EngineError::Limit& e) const {
    return fmt::format("processing limit exceeded: {}", limits::to_string(e.error));
  }
  std::string operator()(const EngineError::InvalidPdf& e) const {
    return fmt::format("invalid PDF: {}", e.text);
  }
  // The index is printed as stored, with no shift to one-based: index 5 of 5 gives "page 5 out of
  // range (5 pages)".
  std::string operator()(const EngineError::PageOutOfRange& e) const {
    return fmt::format("page {} out of range ({} pages)", e.index, e.count);
  }
  std::string operator()(const EngineError::Render& e) const {
    return fmt::format("render error: {}", e.text);
  }
  std::string operator()(const EngineError::Io& e) const { return e.error.message(); }
  std::string operator()(const EngineError::Encrypted& e) const {
    return fmt::format("PDF is encrypted: {}", e.text);
  }
  std::string operator()(const EngineError::InvalidGeometry& e) const {
    return fmt::format("invalid page geometry: {}", e.reason);
  }
  std::string operator()(const EngineError::XfaFlatten& e) const {
    return fmt::format("XFA flatten failed: {}", e.text);
  }
};
}  // namespace

std::string to_string(const EngineError& e) { return std::visit(Display{}, e.v); }

namespace document {

std::expected<PdfDocument, EngineError> PdfDocument::open(
    std::shared_ptr<const std::vector<std::uint8_t>> data) {
  return open_with_password(std::move(data), "");
}

std::expected<PdfDocument, EngineError> PdfDocument::open_with_password(
    std::shared_ptr<const std::vector<std::uint8_t>> data, std::string_view password,
    pdf_syntax::ReadLimits limits, const pdf_render::CacheBudgets& budgets) {
  const pdf_syntax::Bytes pw(reinterpret_cast<const std::uint8_t*>(password.data()),
                             password.size());
  auto pdf = pdf_syntax::Pdf::new_with_password(std::move(data), pw, limits);
  if (!pdf) {
    const auto& err = pdf.error();
    // Decryption failures get their own error kind, so a caller can tell them from a malformed
    // file.
    if (err.kind == pdf_syntax::LoadPdfError::Kind::Decryption)
      return std::unexpected(
          EngineError{EngineError::Encrypted{std::string(pdf_syntax::to_string(err.decryption))}});
    return std::unexpected(EngineError{EngineError::InvalidPdf{pdf_syntax::to_string(err)}});
  }
  return PdfDocument(InterpreterSettings{}, std::move(*pdf), budgets);
}

// Members are initialised in declaration order, so settings_ and pdf_ are already filled when the
// caches read them. The caches must use these members, since the parameters have been moved from.
PdfDocument::PdfDocument(InterpreterSettings settings, pdf_syntax::Pdf pdf,
                         const pdf_render::CacheBudgets& budgets)
    : settings_(std::move(settings)),
      pdf_(std::move(pdf)),
      budgets_(budgets),
      fonts_(std::make_shared<pdf_interpret::font::DocumentFonts>(pdf_.xref(), settings_,
                                                                  budgets.fonts)),
      forms_(std::make_shared<pdf_interpret::x_object::DocumentForms>(pdf_.xref(),
                                                                      budgets.form_bytes)),
      render_data_(std::make_shared<pdf_render::DocumentRenderData>(pdf_.xref(), budgets)) {}

// The handles go into a copy, so settings_, and with it what settings() returns, stays without
// them.
InterpreterSettings PdfDocument::shared_settings() const {
  InterpreterSettings s = settings_;
  s.document_fonts = fonts_;
  s.document_forms = forms_;
  s.keep_page_content = budgets_.page_contents;
  return s;
}

// Each call makes a new slot, so limits from separate runs don't mix. The sink already in the
// settings is passed on to the collecting one, and the caller's settings are left unchanged.
std::pair<InterpreterSettings, std::shared_ptr<limits::LimitSlot>>
PdfDocument::with_limit_collector(const InterpreterSettings& settings) {
  auto slot = std::make_shared<limits::LimitSlot>();
  InterpreterSettings copy = settings;
  copy.warning_sink = limits::collecting_sink(slot, settings.warning_sink);
  return {std::move(copy), std::move(slot)};
}

}  // namespace document
}  // namespace pdf_engine
