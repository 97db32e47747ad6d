// Test documents written as text: object bodies numbered from 1 (object 1 the
// catalog), laid into a file with a computed cross-reference table and loaded
// by the editable model.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/reader.hpp"
#include "test-support/pdf_builder.hpp"

namespace manip_test {

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string text(const tarnwick_mardo::Bytes& b) { return {b.begin(), b.end()}; }

using test_support::stream;

inline std::string pdf_file(const std::vector<std::string>& bodies) {
  std::map<int, std::string> numbered;
  for (std::size_t i = 0; i < bodies.size(); ++i) numbered[static_cast<int>(i + 1)] = bodies[i];
  return test_support::classic_file(numbered);
}

inline tarnwick_mardo::Document load(const std::vector<std::string>& bodies) {
  auto doc = tarnwick_mardo::Document::load_mem(as_bytes(pdf_file(bodies)));
  EXPECT_TRUE(doc) << (doc ? "" : tarnwick_mardo::to_string(doc.error()));
  return doc ? std::move(*doc) : tarnwick_mardo::Document{};
}

// The objects as the file's table gives them, without what a load adds (the
// pages the read-only model shows, the refusal of a tree it cannot read):
// documents whose page tree is lost or absent.
inline tarnwick_mardo::Document load_as_stored(const std::vector<std::string>& bodies) {
  const std::string file = pdf_file(bodies);
  auto doc = tarnwick_mardo::Reader(as_bytes(file), std::nullopt).read();
  EXPECT_TRUE(doc) << (doc ? "" : tarnwick_mardo::to_string(doc.error()));
  return doc ? std::move(*doc) : tarnwick_mardo::Document{};
}

}  // namespace manip_test
