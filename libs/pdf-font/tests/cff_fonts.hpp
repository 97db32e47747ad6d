// The font helpers of test-support under the names the CFF tests use.
#pragma once

#include "test-support/cff_fonts.hpp"
#include "test-support/files.hpp"

namespace cff_test {

using test_support::cff_table;
using test_support::FtFace;
using test_support::FtGlyph;
using test_support::read_file;
inline std::filesystem::path source_dir() { return test_support::source_root(); }

}  // namespace cff_test
