/*
 * Searches a text for many patterns at once with the Aho-Corasick method. The sorted patterns
 * become a breadth-first trie, a second pass adds failure and output links, and a scan records the
 * first start for each terminal node. Results are then mapped back to the caller's pattern order.
 * Each stage relies on the node order left by the one before.
 */
#include "pdf-compliance/metadata/pattern_search.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

namespace pdf_compliance::check {

namespace {

constexpr uint32_t kNone = UINT32_MAX;
constexpr size_t npos = std::string_view::npos;

// A trie of the patterns with failure links, nodes in breadth-first order and
// the children of a node adjacent and sorted by byte.
struct Automaton {
  struct Node {
    uint32_t first_child = 0;
    uint32_t fail = 0;
    uint32_t out = kNone;  // the nearest terminal on the failure chain
    uint32_t depth = 0;
    uint16_t children = 0;
    uint8_t byte = 0;
    bool terminal = false;
  };
  std::vector<Node> nodes;

  // The binary search depends on siblings being adjacent and sorted by byte, which the
  // construction from sorted patterns ensures.
  uint32_t child(uint32_t u, uint8_t c) const {
    const Node& n = nodes[u];
    auto first = nodes.begin() + n.first_child, last = first + n.children;
    auto it = std::lower_bound(first, last, c, [](const Node& a, uint8_t b) { return a.byte < b; });
    return it != last && it->byte == c ? uint32_t(it - nodes.begin()) : kNone;
  }
};

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

}  // namespace

std::vector<size_t> first_occurrences(std::string_view text,
                                      std::span<const std::string_view> patterns) {
  std::vector<size_t> result(patterns.size(), npos);
  if (patterns.empty()) return result;
  std::vector<uint32_t> order(patterns.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return patterns[a] < patterns[b]; });

  // Breadth-first construction: a pending node covers the sorted patterns
  // order[lo, hi) that share its prefix.
  Automaton a;
  a.nodes.emplace_back();
  struct Pending {
    uint32_t node, lo, hi;
  };
  std::vector<Pending> queue{{0, 0, uint32_t(order.size())}};
  std::vector<uint32_t> node_of(patterns.size());
  for (size_t head = 0; head < queue.size(); ++head) {
    // The entry is copied because the push_back below may move the queue's storage; nodes are
    // reached by index for the same reason.
    auto [node, lo, hi] = queue[head];
    const uint32_t depth = a.nodes[node].depth;
    // Sorting puts a pattern before its extensions, so those ending at this node come first: "ab"
    // is taken here before "abc" goes deeper. Duplicates share one node and so one result.
    while (lo < hi && patterns[order[lo]].size() == depth) {
      a.nodes[node].terminal = true;
      node_of[order[lo++]] = node;
    }
    a.nodes[node].first_child = uint32_t(a.nodes.size());
    for (uint32_t i = lo; i < hi;) {
      uint8_t c = byte_at(patterns[order[i]], depth);
      uint32_t j = i;
      while (j < hi && byte_at(patterns[order[j]], depth) == c) ++j;
      Automaton::Node child;
      child.depth = depth + 1;
      child.byte = c;
      queue.push_back({uint32_t(a.nodes.size()), i, j});
      a.nodes.push_back(child);
      ++a.nodes[node].children;
      i = j;
    }
  }
  queue = {};

  // A failure link leads to a shallower node, so going through nodes in breadth-first order finds
  // the links it needs already final.
  for (uint32_t u = 0; u < a.nodes.size(); ++u) {
    const uint32_t first = a.nodes[u].first_child, count = a.nodes[u].children;
    for (uint32_t v = first; v < first + count; ++v) {
      uint32_t fail = 0;
      if (u != 0) {
        for (uint32_t f = a.nodes[u].fail;; f = a.nodes[f].fail) {
          if (uint32_t w = a.child(f, a.nodes[v].byte); w != kNone) {
            fail = w;
            break;
          }
          if (f == 0) break;
        }
      }
      a.nodes[v].fail = fail;
      // For "she" and "he", the node of "she" fails to that of "he", so reaching the first also
      // reports the second.
      a.nodes[v].out = a.nodes[fail].terminal ? fail : a.nodes[fail].out;
    }
  }

  std::vector<size_t> seen(a.nodes.size(), npos);
  size_t terminals = 0, found = 0;
  for (const auto& n : a.nodes) terminals += n.terminal;
  if (a.nodes[0].terminal) {
    seen[0] = 0;
    ++found;
  }
  uint32_t state = 0;
  // The scan ends early once each distinct pattern has been seen.
  for (size_t i = 0; i < text.size() && found < terminals; ++i) {
    const uint8_t c = byte_at(text, i);
    while (true) {
      if (uint32_t w = a.child(state, c); w != kNone) {
        state = w;
        break;
      }
      if (state == 0) break;
      state = a.nodes[state].fail;
    }
    // Every terminal on a chain already seen was marked with it.
    for (uint32_t t = a.nodes[state].terminal ? state : a.nodes[state].out;
         t != kNone && seen[t] == npos; t = a.nodes[t].out) {
      // In "she", at i = 2, "she" (depth 3) starts at 0 and "he" (depth 2) at 1.
      seen[t] = i + 1 - a.nodes[t].depth;
      ++found;
    }
  }
  for (size_t i = 0; i < patterns.size(); ++i) result[i] = seen[node_of[i]];
  return result;
}

}  // namespace pdf_compliance::check
