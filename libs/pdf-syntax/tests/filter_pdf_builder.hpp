// Builds small PDFs whose cross-reference data is a stream, with object streams,
// for the tests of cross-reference streams and object streams.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf-syntax/pdf.hpp"
#include "test-support/pdf_builder.hpp"

namespace filter_fixture {

struct XEntry {
  uint8_t type;
  uint32_t second;
  uint16_t third;
};

class Builder {
 public:
  Builder() : out_("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") {}

  size_t size() const { return out_.size(); }
  std::string& text() { return out_; }

  // "n 0 obj <body> endobj", entered in the table as in use.
  size_t obj(int n, const std::string& body) {
    const size_t at = out_.size();
    entries_[n] = {1, static_cast<uint32_t>(at), 0};
    out_ += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    return at;
  }
  // A stream object with exact /Length.
  size_t stream(int n, const std::string& dict_entries, const std::string& data) {
    return obj(n, test_support::stream(dict_entries, data));
  }
  // An object stream holding `members` in order (object number, body); the
  // members are entered in the table as compressed. `header` replaces the
  // computed header when given.
  size_t objstm(int n, const std::vector<std::pair<int, std::string>>& members,
                const std::string& dict_extra = "", std::optional<std::string> header = {},
                bool enter_members = true) {
    std::string head, body;
    for (size_t i = 0; i < members.size(); ++i) {
      head += std::to_string(members[i].first) + " " + std::to_string(body.size()) + " ";
      body += members[i].second + "\n";
      if (enter_members)
        entries_[members[i].first] = {2, static_cast<uint32_t>(n), static_cast<uint16_t>(i)};
    }
    if (header) head = *header;
    head += "\n";
    const size_t n_members = members.size();
    return stream(n,
                  "/Type /ObjStm /N " + std::to_string(n_members) + " /First " +
                      std::to_string(head.size()) + " " + dict_extra,
                  head + body);
  }
  void set(int n, XEntry e) { entries_[n] = e; }
  void erase(int n) { entries_.erase(n); }

  // Raw (unfiltered) cross-reference stream data, widths [1 4 2], for `numbers`.
  std::string xref_data(const std::vector<int>& numbers) const {
    std::string d;
    for (int n : numbers) {
      auto it = entries_.find(n);
      XEntry e = it == entries_.end() ? XEntry{0, 0, 0} : it->second;
      test_support::append_xref_row(d, e.type, e.second, e.third);
    }
    return d;
  }

  // Appends a cross-reference stream (object `n`) covering objects 0..max of the
  // table, then startxref. Returns the section's offset.
  size_t finish(int n, const std::string& trailer = "/Root 1 0 R") {
    const size_t at = out_.size();
    entries_[n] = {1, static_cast<uint32_t>(at), 0};
    const int max = entries_.rbegin()->first;
    std::vector<int> all;
    for (int i = 0; i <= max; ++i) all.push_back(i);
    stream(n, "/Type /XRef /W [1 4 2] /Size " + std::to_string(max + 1) + " " + trailer,
           xref_data(all));
    out_ += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return at;
  }

  std::shared_ptr<const std::vector<uint8_t>> bytes() const {
    return std::make_shared<const std::vector<uint8_t>>(out_.begin(), out_.end());
  }
  std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> open() const {
    return pdf_syntax::Pdf::new_with_password(bytes(), {});
  }

 private:
  std::string out_;
  std::map<int, XEntry> entries_;
};

// Catalog 1, pages 2, page 3: the smallest document that opens.
inline const char* kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
inline const char* kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
inline const char* kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";

}  // namespace filter_fixture
