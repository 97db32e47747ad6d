// One resource scope: the seven named-resource dictionaries of a /Resources
// dictionary, with the enclosing scope asked for names not found here.
#pragma once

#include <memory>
#include <optional>

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

class Object;
class Stream;

// One empty dictionary shared by every scope that lacks an entry (dictionaries
// never change, so sharing the body is safe and saves an allocation each).
const Dict& shared_empty_dict();

class Resources {
 public:
  // An empty scope without parent and with a detached context.
  Resources() = default;
  // Reads the sub-dictionaries of `resources`; missing or unreadable ones are
  // empty. Never fails.
  static Resources create(Dict resources, std::optional<Resources> parent,
                          const ReaderContext& ctx);
  // The same under a parent that other scopes share.
  static Resources create(Dict resources, std::shared_ptr<const Resources> parent,
                          const ReaderContext& ctx);
  // A nested scope (form, pattern cell, glyph procedure) under `parent`.
  static Resources from_parent(Dict resources, Resources parent);

  std::optional<Dict> get_ext_g_state(const Name& name) const;
  std::optional<Dict> get_font(const Name& name) const;
  std::optional<Object> get_color_space(const Name& name) const;
  std::optional<Object> get_pattern(const Name& name) const;
  std::optional<Object> get_shading(const Name& name) const;
  std::optional<Stream> get_x_object(const Name& name) const;

  const Resources* parent() const { return parent_.get(); }
  const ReaderContext& ctx() const { return ctx_; }
  const Dict& ext_g_states() const { return ext_g_states_; }
  const Dict& fonts() const { return fonts_; }
  // Property lists of marked content; looked up in this scope only.
  const Dict& properties() const { return properties_; }
  const Dict& color_spaces() const { return color_spaces_; }
  const Dict& x_objects() const { return x_objects_; }
  const Dict& patterns() const { return patterns_; }
  const Dict& shadings() const { return shadings_; }

 private:
  // Scopes never change once built, so copies share the parent chain: a copy
  // costs one reference count, whatever the depth of the chain.
  std::shared_ptr<const Resources> parent_;
  ReaderContext ctx_;
  Dict ext_g_states_ = shared_empty_dict(), fonts_ = shared_empty_dict(),
       properties_ = shared_empty_dict(), color_spaces_ = shared_empty_dict(),
       x_objects_ = shared_empty_dict(), patterns_ = shared_empty_dict(),
       shadings_ = shared_empty_dict();
};

// The value of `key` in `d` as a dictionary: a direct dictionary, or a
// reference resolved through the table of `d`'s own context; empty otherwise.
Dict dict_or_empty(const Dict& d, std::string_view key);

}  // namespace pdf_syntax
