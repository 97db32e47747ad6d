/*
 * Numbers names in order of first use. An id is the index of its name in the shared vector, so
 * names may only be appended, and both maps change under one lock to keep the two directions in
 * step. Id 0 is reserved for "notdef".
 */
#include "pdf-interpret/font/glyph_simulator.hpp"

namespace pdf_interpret::font {

GlyphSimulator::GlyphSimulator() : state_(std::make_shared<State>()) {
  state_->names.emplace_back("notdef");
  state_->ids.emplace("notdef", 0);
}

std::uint32_t GlyphSimulator::string_to_glyph(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  std::string key(name);
  if (auto it = state_->ids.find(key); it != state_->ids.end()) return it->second;
  auto id = std::uint32_t(state_->names.size());
  state_->names.push_back(key);
  state_->ids.emplace(std::move(key), id);
  return id;
}

std::optional<std::string> GlyphSimulator::glyph_to_string(std::uint32_t id) const {
  std::lock_guard lock(state_->mutex);
  if (id < state_->names.size()) return state_->names[id];
  return std::nullopt;
}

}  // namespace pdf_interpret::font
