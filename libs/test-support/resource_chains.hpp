// Where a page finds a named resource (a font, a form, a graphics state):
// resources on the page and on page-tree nodes above it. One table of rows
// both document models are tested on, so that the read side's scope chain,
// redaction's search and the passes that edit pages look names up alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

struct ResourceChainRow {
  std::string_view what;
  int depth;                    // page-tree nodes above the page; the farthest is the root
  int font_at;                  // the node (1: the page's parent … depth: the root) whose
                                // /Resources name /F1 object 5 (/Encoding /WinAnsiEncoding)
                                // in `category`; 0: none
  int other_at;                 // the same for /F1 object 6 (/Encoding /MacRomanEncoding)
  std::string_view page_entry;  // the page's own /Resources entry, if any
  // The /Encoding of the /F1 the page finds; none: no such resource.
  // Ignored when the page lies past the depth a page tree is walked to.
  std::optional<std::string_view> encoding;
  bool in_tree = true;
  // Font: objects 5 and 6 are fonts; XObject: forms; ExtGState: graphics
  // states. Each carries the /Encoding above, which tells them apart.
  std::string_view category = "Font";
};

inline constexpr ResourceChainRow kResourceChainRows[] = {
    {"the parent's resources", 1, 1, 0, "", "WinAnsiEncoding"},
    {"the root's, 26 nodes up", 26, 26, 0, "", "WinAnsiEncoding"},
    {"the page's own without /Font", 1, 1, 0, "/Resources << /ProcSet [/PDF] >>",
     "WinAnsiEncoding"},
    {"the page's own /Font without the name", 26, 26, 0, "/Resources << /Font << /F2 6 0 R >> >>",
     "WinAnsiEncoding"},
    {"the page's own /Resources not a dictionary", 3, 2, 0, "/Resources 7", "WinAnsiEncoding"},
    {"the page's own font first", 3, 3, 0, "/Resources << /Font << /F1 6 0 R >> >>",
     "MacRomanEncoding"},
    {"the nearest node first", 5, 2, 5, "", "WinAnsiEncoding"},
    {"none anywhere", 4, 0, 0, "/Resources << /Font << /F2 5 0 R >> >>", std::nullopt},
    {"as deep as a tree is walked", 257, 257, 0, "", "WinAnsiEncoding"},
    {"past it: no page", 258, 258, 0, "", std::nullopt, false},
    {"a form only in the root's, the page's own without /XObject", 3, 3, 0,
     "/Resources << /Font << /F2 7 0 R >> >>", "WinAnsiEncoding", true, "XObject"},
    {"the page's own form first", 2, 2, 0, "/Resources << /XObject << /F1 6 0 R >> >>",
     "MacRomanEncoding", true, "XObject"},
    {"a graphics state only in the parent's, the page's own naming others", 2, 1, 2,
     "/Resources << /ExtGState << /G2 6 0 R >> >>", "WinAnsiEncoding", true, "ExtGState"},
};

// The objects of a row's file by number: catalog 1, root node 2, the page 3,
// the resources 5 and 6, a font 7, nodes below the root from 100. The page
// draws the content stream 4, which the caller adds. Forms are streams.
inline std::map<int, std::string> resource_chain_objects(const ResourceChainRow& row) {
  std::map<int, std::string> out;
  const auto node_id = [&](int k) { return k == row.depth ? 2 : 99 + k; };
  out[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  for (int k = 1; k <= row.depth; ++k) {
    std::string d =
        "<< /Type /Pages /Count 1 /Kids [" + std::to_string(k == 1 ? 3 : node_id(k - 1)) + " 0 R]";
    if (k < row.depth) d += " /Parent " + std::to_string(node_id(k + 1)) + " 0 R";
    const std::string category(row.category);
    if (k == row.font_at) d += " /Resources << /" + category + " << /F1 5 0 R >> >>";
    if (k == row.other_at) d += " /Resources << /" + category + " << /F1 6 0 R >> >>";
    out[node_id(k)] = d + " >>";
  }
  out[3] = "<< /Type /Page /Parent " + std::to_string(node_id(1)) +
           " 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + std::string(row.page_entry) + " >>";
  const auto value = [&](std::string_view encoding) {
    const std::string tag = "/Encoding /" + std::string(encoding);
    if (row.category == "XObject")
      return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] " + tag +
             " /Length 0 >>\nstream\n\nendstream";
    if (row.category == "ExtGState") return "<< /Type /ExtGState /LW 2 " + tag + " >>";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + tag + " >>";
  };
  out[5] = value("WinAnsiEncoding");
  out[6] = value("MacRomanEncoding");
  out[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
  return out;
}

}  // namespace test_support
