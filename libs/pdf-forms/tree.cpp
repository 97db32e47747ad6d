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

}  // namespace tarnwick_forms::tree
