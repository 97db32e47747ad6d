/*
 * Builds PDF text whose cross-reference offsets are the length of the output at the moment an
 * object or table starts. expand does this for a template in one pass, while PdfBuilder does it
 * call by call. With the builder, objects come first, then a table, whose returned offset goes to
 * finish.
 */
#include "test-support/pdf_builder.hpp"

#include <cstdio>
#include <utility>

namespace test_support {

std::string expand(std::string_view tmpl) {
  std::string out;
  // Objects since the last table, sorted by number and generation, so rows come out ascending
  // whatever order the template has.
  std::map<std::pair<int, int>, std::size_t> pending;
  std::vector<std::size_t> tables;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const std::size_t open = tmpl.find("{{", i);
    if (open == std::string_view::npos) {
      out += tmpl.substr(i);
      break;
    }
    out += tmpl.substr(i, open - i);
    const std::size_t close = tmpl.find("}}", open);
    const std::string tag(tmpl.substr(open + 2, close - open - 2));
    i = close + 2;
    if (tag.rfind("obj ", 0) == 0) {
      int n = 0, g = 0;
      std::sscanf(tag.c_str() + 4, "%d %d", &n, &g);
      // Taken before the text is appended, so the offset names the first digit of the object
      // number.
      pending[{n, g}] = out.size();
      out += std::to_string(n) + " " + std::to_string(g) + " obj";
    } else if (tag == "xref") {
      tables.push_back(out.size());
      out += "xref\n";
      // Object 0 heads the list of free entries; its row is added unless the template defines an
      // object 0 itself.
      if (pending.empty() || pending.begin()->first.first != 0)
        out += "0 1\n0000000000 65535 f\r\n";
      for (const auto& [id, off] : pending) {
        char line[64];
        // Each object gets a subsection of its own, so gaps in the numbering need no handling. A
        // row is exactly 20 bytes, CR LF included.
        std::snprintf(line, sizeof line, "%d 1\n%010zu %05d n\r\n", id.first, off, id.second);
        out += line;
      }
      pending.clear();
    } else if (tag == "prev") {
      // Meant to follow the newer table's own tag: with tables at 90 and 400 it writes 90, and 0
      // while there are fewer than two.
      out += std::to_string(tables.size() >= 2 ? tables[tables.size() - 2] : 0);
    } else if (tag == "startxref") {
      out += std::to_string(tables.empty() ? 0 : tables.back());
    }
  }
  return out;
}

// /Length counts `data` alone; the newline before endstream is outside it, so "abc" gives 3.
std::string stream(std::string_view entries, std::string_view data) {
  return "<< " + std::string(entries) + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + std::string(data) + "\nendstream";
}

void append_xref_row(std::string& out, std::uint8_t type, std::uint32_t field2,
                     std::uint16_t field3) {
  out += static_cast<char>(type);
  // Big-endian, high byte first: 0x01020304 is written as 1, 2, 3, 4.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(field2 >> s);
  out += static_cast<char>(field3 >> 8);
  out += static_cast<char>(field3);
}

std::size_t PdfBuilder::obj(std::uint32_t n, std::string_view body, std::uint16_t g) {
  const std::size_t at = data.size();
  // Writing a number again replaces its offset, so later tables point at the newest copy.
  offsets[n] = at;
  data += std::to_string(n) + " " + std::to_string(g) + " obj\n" + std::string(body) + "\nendobj\n";
  return at;
}

std::size_t PdfBuilder::raw(std::string_view s) {
  const std::size_t at = data.size();
  data += s;
  return at;
}

namespace {

std::string in_use_line(std::size_t offset) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
  return line;
}

}  // namespace

std::size_t PdfBuilder::table(const std::vector<std::uint32_t>& in_use, std::string_view trailer,
                              const std::vector<std::uint32_t>& free) {
  std::map<std::uint32_t, std::string> lines;
  // A number with no recorded offset makes at() throw std::out_of_range.
  for (const auto n : in_use) lines[n] = in_use_line(offsets.at(n));
  // Runs second, so a number in both lists ends up free.
  for (const auto n : free) lines[n] = "0000000000 00001 f\r\n";
  const std::size_t at = data.size();
  data += "xref\n";
  auto it = lines.begin();
  // Each pass takes one run of consecutive numbers: 1, 2, 5 gives the subsections "1 2" and "5 1".
  while (it != lines.end()) {
    auto end = it;
    std::uint32_t expect = it->first;
    std::string body;
    while (end != lines.end() && end->first == expect) {
      body += end->second;
      ++end;
      ++expect;
    }
    data += std::to_string(it->first) + " " + std::to_string(expect - it->first) + "\n" + body;
    it = end;
  }
  data += "trailer\n" + std::string(trailer) + "\n";
  return at;
}

std::size_t PdfBuilder::full_table(std::string_view entries) {
  // One more than the highest number: objects 1 and 4 give 5, with free rows for 2 and 3.
  const std::uint32_t size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
  const std::size_t at = data.size();
  data += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n";
  for (std::uint32_t n = 1; n < size; ++n) {
    const auto it = offsets.find(n);
    data += it != offsets.end() ? in_use_line(it->second) : "0000000000 65535 f\r\n";
  }
  data += "trailer\n<</Size " + std::to_string(size) + " " + std::string(entries) + ">>\n";
  return at;
}

std::string PdfBuilder::finish(std::size_t xref_at) {
  data += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  // Returns a copy; `data` keeps the finished file, so a further update can be appended and
  // finished again.
  return data;
}

std::string classic_file(const std::map<int, std::string>& bodies,
                         std::string_view trailer_entries) {
  PdfBuilder b("%PDF-1.7\n");
  for (const auto& [n, body] : bodies) b.obj(static_cast<std::uint32_t>(n), body);
  return b.finish(b.full_table(trailer_entries));
}

}  // namespace test_support
