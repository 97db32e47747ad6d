// Test documents written as text: object bodies numbered from 1 (object 1 the
// catalog), laid into a file with a computed cross-reference table and loaded
// by the editable model.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"

namespace manip_test {

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string text(const tarnwick_mardo::Bytes& b) { return {b.begin(), b.end()}; }

// "<<dict /Length n>>stream\n<data>\nendstream"; `dict` is the inside of the dictionary.
inline std::string stream(std::string_view dict, std::string_view data) {
  return "<<" + std::string(dict) + " /Length " + std::to_string(data.size()) + ">>stream\n" +
         std::string(data) + "\nendstream";
}

inline std::string pdf_file(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (const std::size_t at : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", at);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline tarnwick_mardo::Document load(const std::vector<std::string>& bodies) {
  auto doc = tarnwick_mardo::Document::load_mem(as_bytes(pdf_file(bodies)));
  EXPECT_TRUE(doc) << (doc ? "" : tarnwick_mardo::to_string(doc.error()));
  return doc ? std::move(*doc) : tarnwick_mardo::Document{};
}

}  // namespace manip_test
