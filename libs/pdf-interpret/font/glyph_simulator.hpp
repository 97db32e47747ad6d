// Numeric glyph ids for fonts that address glyphs by name, handed out in the
// order names are first met. The maps grow through shared handles of an
// otherwise immutable font, which a document may share between threads, so
// they sit behind a lock; copies share them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf_interpret::font {

class GlyphSimulator {
 public:
  GlyphSimulator();
  std::uint32_t string_to_glyph(std::string_view name);
  std::optional<std::string> glyph_to_string(std::uint32_t id) const;

 private:
  struct State {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> names;  // indexed by id
  };
  std::shared_ptr<State> state_;
};

}  // namespace pdf_interpret::font
