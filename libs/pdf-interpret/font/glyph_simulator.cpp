#include "pdf-interpret/font/glyph_simulator.hpp"

namespace pdf_interpret::font {

GlyphSimulator::GlyphSimulator() {
  names_.emplace_back("notdef");
  ids_.emplace("notdef", 0);
}

std::uint32_t GlyphSimulator::string_to_glyph(std::string_view name) {
  std::string key(name);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  auto id = std::uint32_t(names_.size());
  names_.push_back(key);
  ids_.emplace(std::move(key), id);
  return id;
}

std::optional<std::string> GlyphSimulator::glyph_to_string(std::uint32_t id) const {
  if (id < names_.size()) return names_[id];
  return std::nullopt;
}

}  // namespace pdf_interpret::font
