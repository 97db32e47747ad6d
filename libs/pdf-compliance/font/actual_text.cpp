/*
 * Finds the character codes shown in one font where no open marked-content sequence supplies
 * /ActualText. A single pass over the tokens keeps a stack of open sequences and a count of those
 * that supply it, and strings reach the visitor only while that count is zero. Each BDC is judged
 * by reading back over its operands; an MCID found there goes to a per-page lookup, which loads
 * the structure parent tree on first use and remembers its answers.
 */
#include "pdf-compliance/font/actual_text.hpp"

#include <optional>
#include <vector>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/tokens.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Object;

namespace {

// The value under `key` in a number tree (ISO 32000-1 7.9.7), read through
// /Kids within their /Limits; none when absent or past the node budget.
std::optional<Object> number_tree_get(const Dict& root, int64_t key) {
  // The budget also ends the search when /Kids lead back to a node already read.
  int budget = kMaxNumberTreeNodes;
  std::vector<Dict> todo{root};
  while (!todo.empty() && budget-- > 0) {
    Dict node = std::move(todo.back());
    todo.pop_back();
    if (auto limits = node.get<Array>("Limits")) {
      auto it = limits->iter<int64_t>();
      auto lo = it.next(), hi = it.next();
      // Skips the node with its whole subtree: key 7 never descends into limits 10 to 20. A node
      // without two readable limits is searched anyway.
      if (lo && hi && (key < *lo || key > *hi)) continue;
    }
    if (auto nums = node.get<Array>("Nums")) {
      auto it = nums->iter<Object>();
      while (auto k = it.next()) {
        // The value is taken before the key is examined, so a key that is not a number still uses
        // up its pair and the next key stays aligned. A last key without a value ends the list.
        auto v = it.next();
        if (!v) break;
        const auto* n = k->as_number();
        if (n && n->as_i64() == key) return v;
      }
    }
    if (auto kids = node.get<Array>("Kids")) {
      auto it = kids->iter<Dict>();
      while (auto kid = it.next()) todo.push_back(std::move(*kid));
    }
  }
  return std::nullopt;
}

// The page's marked-content identifiers and what they lead to.
class McidLookup {
 public:
  McidLookup(RunContext& run, size_t page_index) : run_(run), page_index_(page_index) {}

  // The lookup is lazy, so a page whose sequences carry no MCID never reads the parent tree. After
  // a failed load the element list is empty and the range test answers false.
  bool has_actual_text(int64_t mcid) {
    if (!loaded_) load();
    if (mcid < 0 || static_cast<uint64_t>(mcid) >= elements_.size()) return false;
    auto& answer = answers_[static_cast<size_t>(mcid)];
    if (!answer) answer = element_has_actual_text(elements_[static_cast<size_t>(mcid)]);
    return *answer;
  }

 private:
  static bool element_has_actual_text(const Object& element) {
    const Dict* d = element.as_dict();
    if (!d) return false;
    std::optional<Dict> node = *d;
    // The depth limit also ends a /P chain that loops. Only the presence of /ActualText counts, so
    // an empty string is enough.
    for (int depth = 0; node && depth < kMaxStructAncestors; ++depth) {
      if (node->contains_key("ActualText")) return true;
      auto type = node->get<pdf_syntax::Name>("Type");
      if (type && type->bytes_text() == "StructTreeRoot") break;
      node = node->get<Dict>("P");
    }
    return false;
  }

  void load() {
    // Set before the early returns below so that a failed load is not tried again for each MCID.
    loaded_ = true;
    const auto& page = run_.pdf().pages().get(page_index_);
    auto key = page.page_dict().get<int64_t>("StructParents");
    auto catalog = run_.catalog();
    auto root = catalog ? catalog->get<Dict>("StructTreeRoot") : std::nullopt;
    auto tree = root ? root->get<Dict>("ParentTree") : std::nullopt;
    if (!key || !tree) return;
    auto v = number_tree_get(*tree, *key);
    if (!v || !v->as_array()) return;
    // Read once, in order: the content asks for MCIDs in any order.
    auto it = v->as_array()->iter<Object>();
    while (elements_.size() < kMaxMcids) {
      auto e = it.next();
      if (!e) break;
      // The position in this list is the MCID, so the order must be kept.
      elements_.push_back(std::move(*e));
    }
    answers_.resize(elements_.size());
  }

  RunContext& run_;
  size_t page_index_;
  bool loaded_ = false;
  std::vector<Object> elements_;
  std::vector<std::optional<bool>> answers_;
};

// Whether the property list of the BDC at token `i` (inline, or named in the
// page's /Properties) carries /ActualText itself or through its /MCID.
bool bdc_has_actual_text(const Tokens& tokens, size_t i, const Dict& properties,
                         McidLookup& mcids) {
  if (i == 0) return false;
  const Token operand = tokens[i - 1];
  if (operand == ">>") {
    int depth = 0;
    // Reads backwards from the token before the closing ">>" to the matching "<<". Depth counts
    // nested dictionaries, whose keys are ignored: in "<< /A << /ActualText (x) >> >>" the inner
    // key does not count.
    for (size_t k = i - 1; k-- > 0;) {
      const Token t = tokens[k];
      if (t == ">>") ++depth;
      if (t == "<<" && depth-- == 0) break;
      if (depth != 0) continue;
      if (t == "/ActualText") return true;
      // The bound keeps the closing ">>" from being taken as the value. For "/Span << /MCID 3 >>
      // BDC", i is 5, k is 2 and the value is token 3.
      if (t == "/MCID" && k + 1 < i - 1) {
        const Token v = tokens[k + 1];
        int64_t mcid = 0;
        bool digits = !v.empty() && v.size() < 12;
        // The number is used only if every character was a digit, so a signed value such as "+3"
        // is passed over.
        for (char c : v) digits = digits && c >= '0' && c <= '9', mcid = mcid * 10 + (c - '0');
        if (digits && mcids.has_actual_text(mcid)) return true;
      }
    }
    return false;
  }
  if (operand.size() < 2 || operand.front() != '/') return false;
  auto list = properties.get<Dict>(operand.substr(1));
  if (!list) return false;
  if (list->contains_key("ActualText")) return true;
  auto mcid = list->get<int64_t>("MCID");
  return mcid && mcids.has_actual_text(*mcid);
}

}  // namespace

bool for_each_code_without_actual_text(RunContext& run, size_t page_index, const Tokens& tokens,
                                       std::string_view font_name, bool composite,
                                       const std::function<bool(uint32_t)>& visit) {
  const Dict& properties = run.pdf().pages().get(page_index).resources().properties();
  McidLookup mcids(run, page_index);
  // One entry a marked-content sequence: whether it gives /ActualText.
  std::vector<bool> marked;
  // With an outer sequence that gives text and an inner one that does not, this stays 1 until the
  // outer EMC.
  size_t covering = 0;  // entries of `marked` that are true
  size_t beyond = 0;    // sequences open past kMaxMarkedDepth
  bool current = false;
  auto test = [&](Token t) {
    if (!is_literal_string(t) && !is_hex_string(t)) return false;
    for (uint32_t code : extract_cids_from_token(t, !composite))
      if (visit(code)) return true;
    return false;
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token t = tokens[i];
    if (t == "BMC" || t == "BDC") {
      const bool gives = t == "BDC" && bdc_has_actual_text(tokens, i, properties, mcids);
      if (marked.size() < kMaxMarkedDepth) {
        marked.push_back(gives);
        covering += gives;
      } else {
        ++beyond;
      }
    } else if (t == "EMC") {
      // Sequences past the depth limit were opened last, so they close first; otherwise their EMCs
      // would pop entries of sequences still open. An EMC with nothing open is ignored.
      if (beyond > 0) {
        --beyond;
      } else if (!marked.empty()) {
        covering -= marked.back();
        marked.pop_back();
      }
    } else if (t == "Tf") {
      // The operands of Tf are name then size, so the name is two tokens back. Any other font
      // clears the flag.
      current = i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2].front() == '/' &&
                tokens[i - 2].substr(1) == font_name;
    } else if (current && covering == 0 && i >= 1 && (t == "Tj" || t == "'" || t == "\"")) {
      // The string is the last operand of all three operators, even the one that also takes two
      // spacing numbers.
      if (test(tokens[i - 1])) return true;
    } else if (current && covering == 0 && t == "TJ") {
      // Walks back to the opening bracket, so the strings of an array are visited last to first;
      // test passes over the numbers between them.
      for (size_t k = i; k-- > 0 && tokens[k] != "[";)
        if (test(tokens[k])) return true;
    }
  }
  return false;
}

}  // namespace pdf_compliance::check
