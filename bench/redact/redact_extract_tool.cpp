// Positioned-text decoder of redaction as a command, for its corpus and speed scripts.
//
// The positioned-text decoder over whole files, for redact_extract_compare.py
// and bench_redact_extract.py (not a benchmark itself).
//   redact_extract_tool pages <pdf> [password]
//     one line a page: "P", page, "ok" or the error, the font kinds of its
//     resources, and its characters (tab, line feed and backslash escaped)
//   redact_extract_tool tounicode <pdf> [password]
//     one line per ToUnicode stream: "T", object, the conservative reader's
//     verdict, and the ToUnicode reader (entry by entry) against a strict
//     read of the same CMap, which refuses it whole at one unusable entry:
//     "parsed" or "unparsed" by the strict read, the codes it maps, how many
//     the ToUnicode reader maps alike, the codes the ToUnicode reader maps,
//     and up to three differing codes
//   redact_extract_tool time <pdf> <repetitions>
//     loads once, then extracts every page <repetitions> times; prints
//     characters and the milliseconds of the load and of the extraction
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "mardo/document.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/tounicode.hpp"
#include "support/utf8.hpp"

namespace {

using namespace pdf_redact::positioned_text;
using tarnwick_mardo::Stream;

std::string escaped(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      support::append_utf8(out, c);
    }
  }
  return out;
}

std::string error_text(const pdf_redact::positioned_text::ExtractError& e) {
  using E = pdf_redact::positioned_text::ExtractError;
  if (const auto* c = std::get_if<E::Content>(&e.v)) return "content: " + c->text;
  if (const auto* l = std::get_if<E::Limit>(&e.v)) return "limit: " + l->text;
  if (std::get_if<E::PageOutOfRange>(&e.v)) return "page out of range";
  return "other";
}

std::string name_of(const Object* o) {
  return o && o->name() ? o->name()->bytes : std::string("?");
}

// "Type1", "Type1-base14" (not embedded), "TrueType", "Type0/CIDFontType2", "Type3" …
std::string font_kind(const Document& doc, const Dictionary& font) {
  std::string kind = name_of(font.find("Subtype"));
  const Dictionary* described = &font;
  if (kind == "Type0") {
    const Object* d = resolve_object(doc, font.find("DescendantFonts"));
    if (d && d->array() && !d->array()->empty()) {
      const Object* first = resolve_object(doc, &(*d->array())[0]);
      if (first && first->dict()) {
        kind += "/" + name_of(first->dict()->find("Subtype"));
        described = first->dict();
      }
    }
  }
  if (kind == "Type1" || kind == "TrueType" || kind == "MMType1") {
    const Dictionary* fd = resolve_dict(doc, *described, "FontDescriptor");
    const bool embedded =
        fd && (fd->has("FontFile") || fd->has("FontFile2") || fd->has("FontFile3"));
    if (!embedded) kind += "-unembedded";
  }
  return kind;
}

std::string page_kinds(const Document& doc, ObjectId page) {
  std::set<std::string> kinds;
  // The fonts the page's resource chain gives it, as the extraction looks them up.
  for (const Dictionary* res : page_resource_chain(doc, page).dicts) {
    if (const Dictionary* fonts = resolve_dict(doc, *res, "Font")) {
      for (const auto& [key, value] : *fonts) {
        const Object* f = resolve_object(doc, &value);
        if (f && f->dict()) kinds.insert(font_kind(doc, *f->dict()));
      }
    }
  }
  std::string out;
  for (const auto& k : kinds) out += (out.empty() ? "" : ",") + k;
  return out.empty() ? "none" : out;
}

std::string hex_text(const std::u32string& s) {
  std::string out;
  char buf[16];
  for (const char32_t c : s) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buf;
  }
  return "[" + out + "]";
}

void tounicode(const Document& doc) {
  for (const auto& [id, object] : doc.objects) {
    const Dictionary* font = object.dict();
    if (!font) continue;
    const Object* tu = font->find("ToUnicode");
    if (!tu || !tu->reference()) continue;
    const Object* target = resolve_object(doc, tu);
    const Stream* s = target ? target->stream() : nullptr;
    if (!s) continue;
    static std::set<tarnwick_mardo::ObjectId> seen;
    if (!seen.insert(*tu->reference()).second) continue;
    auto decoded = s->decompressed_content();
    const tarnwick_mardo::Bytes bytes = decoded ? *decoded : s->content;
    std::string verdict = "accepted";
    if (auto codes = pdf_redact::tounicode::extract_tounicode_codes(bytes, "F"); !codes) {
      const auto& u =
          std::get<pdf_redact::error::RedactError::UnsupportedToUnicode>(codes.error().v);
      verdict = "refused: " + u.reason;
    }
    const auto read =
        pdf_font::cmap::parse::parse_to_unicode(bytes, pdf_font::cmap::embedded_resolver());
    const auto entries =
        read ? to_unicode_entries(*read) : std::map<std::uint32_t, std::u32string>();
    std::size_t mapped = 0, alike = 0;
    std::string diffs;
    int shown = 0;
    if (auto cmap = pdf_font::cmap::parse::parse_inner(bytes)) {
      for (const auto& [c, text] : to_unicode_entries(*cmap)) {
        ++mapped;
        auto it = entries.find(c);
        if (it != entries.end() && it->second == text) {
          ++alike;
        } else if (shown++ < 3) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%X", c);
          diffs += std::string(" ") + buf + ":" + hex_text(text) + "/" +
                   (it == entries.end() ? "absent" : hex_text(it->second));
        }
      }
      std::printf("T\t%u\t%s\tparsed\t%zu\t%zu\t%zu\t%s\n", tu->reference()->number,
                  verdict.c_str(), mapped, alike, entries.size(), diffs.c_str());
    } else {
      std::printf("T\t%u\t%s\tunparsed\t0\t0\t%zu\t\n", tu->reference()->number, verdict.c_str(),
                  entries.size());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s pages|tounicode|time <pdf> [password|repetitions]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            data.size());
  const auto load_start = std::chrono::steady_clock::now();
  auto doc = mode != "time" && argc > 3 ? Document::load_mem_with_password(bytes, argv[3])
                                        : Document::load_mem(bytes);
  const double load_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start)
          .count();
  if (!doc) {
    std::printf("L\t%s\n", tarnwick_mardo::to_string(doc.error()).c_str());
    return 0;
  }
  const auto pages = doc->get_pages();
  if (mode == "pages") {
    for (const auto& [number, id] : pages) {
      auto chars = extract_positioned_chars(*doc, number);
      std::u32string text;
      if (chars)
        for (const auto& c : *chars) text.push_back(c.ch);
      std::printf("P\t%u\t%s\t%s\t%s\n", number, chars ? "ok" : error_text(chars.error()).c_str(),
                  page_kinds(*doc, id).c_str(), escaped(text).c_str());
    }
  } else if (mode == "tounicode") {
    tounicode(*doc);
  } else if (mode == "time") {
    const int reps = argc > 3 ? std::atoi(argv[3]) : 1;
    std::size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
      for (const auto& [number, id] : pages)
        if (auto chars = extract_positioned_chars(*doc, number)) total += chars->size();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu characters, %zu pages, load %.1f ms, extraction %.1f ms\n", total,
                pages.size(), load_ms, ms);
  }
  return 0;
}
