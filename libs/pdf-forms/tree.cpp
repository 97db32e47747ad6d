#include "pdf-forms/tree.hpp"

namespace tarnwick_forms::tree {

std::vector<size_t> FieldTree::terminal_fields() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kids.empty()) out.push_back(i);
  return out;
}

std::string FieldTree::fully_qualified_name(size_t index) const {
  std::vector<const std::string*> parts;
  // Parents come before their kids in the list, so the walk only goes down in
  // index and ends.
  for (std::optional<size_t> i = index; i && *i < nodes.size(); i = nodes[*i].parent) {
    if (!nodes[*i].partial_name.empty()) parts.push_back(&nodes[*i].partial_name);
    if (nodes[*i].parent && *nodes[*i].parent >= *i) break;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += **it;
  }
  return out;
}

std::optional<size_t> FieldTree::find_by_name(std::string_view name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kids.empty() && fully_qualified_name(i) == name) return i;
  return std::nullopt;
}

std::unordered_map<std::string, size_t> FieldTree::terminals_by_name() const {
  std::unordered_map<std::string, size_t> out;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kids.empty()) out.try_emplace(fully_qualified_name(i), i);
  return out;
}

namespace {

// The first node on the way up from `index` for which `has` holds. Parent
// links come from a walk that skips cycles; the count bounds it anyway.
template <typename Has>
std::optional<size_t> nearest(const std::vector<FieldNode>& nodes, size_t index, Has&& has) {
  std::optional<size_t> at = index;
  for (size_t steps = 0; at && *at < nodes.size() && steps <= nodes.size(); ++steps) {
    if (has(nodes[*at])) return at;
    at = nodes[*at].parent;
  }
  return std::nullopt;
}

}  // namespace

FieldType FieldTree::inherited_type(size_t index) const {
  auto at =
      nearest(nodes, index, [](const FieldNode& n) { return n.field_type != FieldType::Unknown; });
  return at ? nodes[*at].field_type : FieldType::Unknown;
}

const FieldValue* FieldTree::inherited_value(size_t index) const {
  auto at = nearest(nodes, index, [](const FieldNode& n) { return n.value.has_value(); });
  return at ? &*nodes[*at].value : nullptr;
}

uint32_t FieldTree::inherited_flags(size_t index) const {
  auto at = nearest(nodes, index, [](const FieldNode& n) { return n.flags != 0; });
  return at ? nodes[*at].flags : 0;
}

}  // namespace tarnwick_forms::tree
