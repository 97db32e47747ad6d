// The character data of an XML packet (XMP, XFA), as a reader of the packet
// reads it: markup dropped, entities and character references resolved.
#include <optional>
#include <string>

#include "pdf-redact/residue.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

// The text an entity reference stands for; none when it is not one.
std::optional<std::string> entity(std::string_view ref) {
  if (ref == "amp") return "&";
  if (ref == "lt") return "<";
  if (ref == "gt") return ">";
  if (ref == "quot") return "\"";
  if (ref == "apos") return "'";
  // At least one character must follow the '#', and any other name yields none, which leaves the
  // reference standing as written.
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  std::uint32_t v = 0;
  for (const char c : ref.substr(hex ? 2 : 1)) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(c))
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    // Checked before the multiply: v is at most 0x10FFFF there, so v * 16 + 15 still fits 32 bits.
    // "#x41" goes 4, then 4 * 16 + 1 = 65, an "A".
    if (d < 0 || v > 0x10FFFF) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  std::string out;
  support::append_utf8(out, v);
  return out;
}

// Appends character data with its entities decoded.
void append_decoded(std::string& out, std::string_view data) {
  for (std::size_t i = 0; i < data.size();) {
    if (data[i] == '&') {
      const std::size_t semi = data.find(';', i);
      // At most 11 characters may stand between '&' and ';'. An ampersand that opens no known
      // reference is copied as itself, and reading goes on right after it.
      if (semi != std::string_view::npos && semi - i <= 12)
        if (auto e = entity(data.substr(i + 1, semi - i - 1))) {
          out += *e;
          i = semi + 1;
          continue;
        }
    }
    out += data[i++];
  }
}

}  // namespace

// One cursor walks the packet, and each branch leaves it past the construct it read, or at the end
// where that is unterminated. Element tags add no separator, so "Jo<b>hn</b>" reads as "John".
std::string xml_text(std::string_view xml) {
  std::string out;
  std::size_t i = 0;
  const auto skip_to = [&](std::string_view end) {
    const std::size_t at = xml.find(end, i);
    i = at == std::string_view::npos ? xml.size() : at + end.size();
  };
  while (i < xml.size()) {
    const std::size_t lt = xml.find('<', i);
    append_decoded(out, xml.substr(i, lt == std::string_view::npos ? lt : lt - i));
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = xml.substr(i);
    // The longer openings are tested before the bare "<!", which is a prefix of two of them.
    if (rest.starts_with("<!--")) {
      skip_to("-->");
    } else if (rest.starts_with("<?")) {
      skip_to("?>");
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = xml.find("]]>", i + 9);
      // Copied undecoded, since references have no meaning in CDATA: "&amp;" stays five
      // characters.
      out.append(xml.substr(i + 9, end == std::string_view::npos ? end : end - i - 9));
      i = end == std::string_view::npos ? xml.size() : end + 3;
    } else if (rest.starts_with("<!")) {
      skip_to(">");
    } else {
      // A tag: the values of its attributes, namespace declarations aside.
      ++i;
      std::string name;
      while (i < xml.size() && xml[i] != '>') {
        const char c = xml[i];
        // The quoted value is taken whole, so a '>' within it does not end the tag.
        if (c == '"' || c == '\'') {
          const std::size_t end = xml.find(c, i + 1);
          const std::string_view value =
              xml.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
          if (name != "xmlns" && !name.starts_with("xmlns:")) {
            // Line feeds keep the value from running together with the text or values beside it.
            out += '\n';
            append_decoded(out, value);
            out += '\n';
          }
          name.clear();
          i = end == std::string_view::npos ? xml.size() : end + 1;
        } else if (c == '=' || std::isspace(static_cast<unsigned char>(c)) || c == '/') {
          // An '=' keeps the name for the value that follows; a space or slash drops it, as with
          // the element's own name.
          if (c != '=') name.clear();
          ++i;
        } else {
          name += c;
          ++i;
        }
      }
      ++i;
    }
  }
  return out;
}

}  // namespace pdf_redact::search_redact
