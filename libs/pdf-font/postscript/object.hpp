// One scanned PostScript object.
#pragma once

#include <expected>
#include <variant>

#include "pdf-font/postscript/array.hpp"
#include "pdf-font/postscript/error.hpp"
#include "pdf-font/postscript/name.hpp"
#include "pdf-font/postscript/number.hpp"
#include "pdf-font/postscript/reader.hpp"
#include "pdf-font/postscript/string.hpp"

namespace pdf_font::postscript {

using PsObject = std::variant<Number, name::Name, string::String, Array>;

namespace object {

// Skips whitespace, comments and dictionary brackets, then reads one object.
std::expected<PsObject, ScanError> read(reader::Reader& r);

}  // namespace object
}  // namespace pdf_font::postscript
