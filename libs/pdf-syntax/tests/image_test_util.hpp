// Helpers shared by the image adapter tests: fixture files and PNM oracles.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test-support/files.hpp"

namespace image_test {

// Relative to the source tree (ctest's working directory, or TARNWICK_SOURCE when set).
inline std::string fixture_path(const std::string& name) {
  const char* root = std::getenv("TARNWICK_SOURCE");
  return std::string(root ? root : ".") + "/libs/pdf-syntax/tests/fixtures/images/" + name;
}

using test_support::read_file;

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 for P5, 3 for P6
  std::vector<std::uint8_t> pixels;
};

// Reads the binary PGM/PPM that djpeg writes (maxval 255, no comments).
inline Pnm read_pnm(const std::string& path) {
  const auto bytes = read_file(path);
  Pnm pnm;
  std::string header(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 32));
  std::istringstream s(header);
  std::string magic;
  int maxval = 0;
  s >> magic >> pnm.width >> pnm.height >> maxval;
  pnm.channels = magic == "P5" ? 1 : 3;
  const std::size_t start = static_cast<std::size_t>(s.tellg()) + 1;
  pnm.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  return pnm;
}

}  // namespace image_test
