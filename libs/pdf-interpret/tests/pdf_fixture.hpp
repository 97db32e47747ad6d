// Objects for tests: parsed from text with no document, or read from a small
// PDF assembled from numbered object bodies (offsets computed here).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"
#include "test-support/pdf_builder.hpp"

namespace pdf_interpret::testing {

// Keeps the text alive as long as the objects parsed from it.
class Objects {
 public:
  pdf_syntax::Object parse(std::string_view text) {
    const std::string& kept = texts_.emplace_back(text);
    pdf_syntax::Reader r(pdf_syntax::as_bytes(kept));
    r.own_value = true;  // read as an object's own value, where a stream stands
    auto o = pdf_syntax::Object::read(r, pdf_syntax::ReaderContext::detached(false));
    EXPECT_TRUE(o) << "fixture does not parse: " << text;
    return o ? std::move(*o) : pdf_syntax::Object();
  }
  // A stream with `dict` (without Length) and `data` as its raw bytes.
  pdf_syntax::Object stream(std::string_view dict, std::string_view data) {
    std::string text(dict.substr(0, dict.rfind(">>")));
    text += "/Length " + std::to_string(data.size()) + ">>\nstream\n";
    text += data;
    text += "\nendstream";
    return parse(text);
  }

 private:
  std::deque<std::string> texts_;
};

// The bytes of a classic-table file holding `bodies` keyed by object number
// (generation 0), with the offsets computed here.
inline std::shared_ptr<const std::vector<std::uint8_t>> assemble_pdf(
    const std::map<int, std::string>& bodies) {
  const std::string f = test_support::classic_file(bodies);
  return std::make_shared<const std::vector<std::uint8_t>>(f.begin(), f.end());
}

// A document from object bodies keyed by object number (generation 0).
// Objects 1 and 2 are the catalog and an empty page tree unless given.
class Doc {
 public:
  // With `limits`, only the cross-reference table is built, under them.
  explicit Doc(std::map<int, std::string> bodies,
               std::optional<pdf_syntax::ReadLimits> limits = std::nullopt) {
    bodies.try_emplace(1, "<</Type/Catalog/Pages 2 0 R>>");
    bodies.try_emplace(2, "<</Type/Pages/Kids[]/Count 0>>");
    auto bytes = assemble_pdf(bodies);
    if (limits) {
      auto xref = pdf_syntax::root_xref(pdf_syntax::PdfData(bytes), {}, *limits);
      EXPECT_TRUE(xref) << "fixture table does not load";
      if (xref) xref_ = std::move(*xref);
      return;
    }
    auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
    EXPECT_TRUE(pdf) << "fixture document does not load";
    if (pdf) pdf_ = std::make_unique<pdf_syntax::Pdf>(std::move(*pdf));
  }

  // The loaded document; null when only the table was built or loading failed.
  const pdf_syntax::Pdf* pdf() const { return pdf_.get(); }

  pdf_syntax::Object get(int n) const {
    const pdf_syntax::XRef* xref = pdf_ ? &pdf_->xref() : xref_.get();
    if (!xref) return {};
    auto o = xref->get<pdf_syntax::Object>({n, 0});
    EXPECT_TRUE(o) << "object " << n << " does not read";
    return o ? std::move(*o) : pdf_syntax::Object();
  }

 private:
  std::unique_ptr<pdf_syntax::Pdf> pdf_;
  std::shared_ptr<pdf_syntax::XRef> xref_;
};

// A zlib stream of stored blocks: Flate-encoded bytes without a compressor.
inline std::string stored_flate(std::span<const std::uint8_t> data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    out += char(at + n == data.size() ? 1 : 0);
    for (std::size_t v : {n, n ^ 0xFFFF}) {
      out += char(v & 0xFF);
      out += char(v >> 8);
    }
    out.append(reinterpret_cast<const char*>(data.data()) + at, n);
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (std::uint32_t v = (b << 16) | a, i = 0; i < 4; ++i) out += char(v >> (24 - 8 * i));
  return out;
}

// A stream object body: `entries` (say "/Filter/FlateDecode") and `body`.
inline std::string stream_of(std::string_view entries, std::string_view body) {
  return "<</Length " + std::to_string(body.size()) + std::string(entries) + ">>\nstream\n" +
         std::string(body) + "\nendstream";
}

}  // namespace pdf_interpret::testing
