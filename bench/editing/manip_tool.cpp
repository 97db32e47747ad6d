// Command-line driver of the content editor and text runs for scripts:
//   manip_tool roundtrip <in.pdf> <out.pdf>  every page through the editor and
//       written back, then saved; prints "pages N", and "refused P <reason>"
//       for each page whose content does not decode (left unchanged)
//   manip_tool save <in.pdf> <out.pdf>       load and save only (the baseline)
//   manip_tool runs <in.pdf>                 "page<TAB>font kind<TAB>text" per run
//   manip_tool time <repeats> <file>...      decode + encode of every page:
//       "file<TAB>best ms<TAB>median ms<TAB>pages<TAB>operations" per file
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/text_run.hpp"
#include "support/utf8.hpp"
#include "test-support/files.hpp"

using namespace tarnwick_mardo;
using namespace pdf_manip;

namespace {

using test_support::read_file;

int fail(const std::string& message) {
  std::printf("error %s\n", message.c_str());
  return 1;
}

const Object* resolve(const Document& doc, const Object* o) {
  if (o && o->reference()) {
    auto t = doc.get_object(*o->reference());
    return t ? *t : nullptr;
  }
  return o;
}

const Dictionary* dict_at(const Document& doc, const Dictionary* d, std::string_view key) {
  const Object* o = d ? resolve(doc, d->find(key)) : nullptr;
  return o ? o->dict() : nullptr;
}

// Font kinds by resource name on a page: Subtype, "+ToUnicode", "+Encoding"
// or "+FontFile2" (the glyph-id road), as the font map sees its resources.
std::map<std::string, std::string> font_kinds(const Document& doc, ObjectId page) {
  std::map<std::string, std::string> kinds;
  auto node = doc.get_dictionary(page);
  const Dictionary* holder = node ? *node : nullptr;
  for (int i = 0; holder && !holder->has("Resources") && i < text_run::kMaxResourceInheritance; ++i)
    holder = dict_at(doc, holder, "Parent");
  const Dictionary* fonts = dict_at(doc, dict_at(doc, holder, "Resources"), "Font");
  if (!fonts) return kinds;
  for (const auto& [name, value] : *fonts) {
    const Object* f = resolve(doc, &value);
    const Dictionary* d = f ? f->dict() : nullptr;
    if (!d) continue;
    const Object* subtype = d->find("Subtype");
    std::string kind = subtype && subtype->name() ? subtype->name()->bytes : "?";
    if (d->has("ToUnicode")) {
      kind += "+ToUnicode";
    } else if (d->has("Encoding")) {
      kind += "+Encoding";
    } else if (dict_at(doc, d, "FontDescriptor") &&
               dict_at(doc, d, "FontDescriptor")->has("FontFile2")) {
      kind += "+FontFile2";
    }
    kinds[support::utf8_lossy(name)] = kind;
  }
  return kinds;
}

// The dictionary of the first inline image the decoder refuses on its own, if
// that is why the page's content does not decode.
std::string refused_image(const Document& doc, ObjectId page) {
  for (const Bytes& image :
       content_editor::strip_inline_images(doc.get_page_content(page)).removed) {
    if (Content::decode(image)) continue;
    std::string dict(image.begin(), image.end());
    dict = dict.substr(0, dict.find("ID"));
    std::string flat;
    for (char c : dict) {
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      if (c != ' ' || (!flat.empty() && flat.back() != ' ')) flat += c;
    }
    while (!flat.empty() && flat.back() == ' ') flat.pop_back();
    return " (inline image " + flat + ")";
  }
  return "";
}

std::string clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if ((mode == "roundtrip" || mode == "save") && argc == 4) {
    const auto bytes = read_file(argv[2]);
    auto doc = Document::load_mem(bytes);
    if (!doc) return fail(to_string(doc.error()));
    content_editor::ContentUsers users = content_editor::ContentUsers::build(*doc);
    const auto pages = users.pages().size();
    std::printf("pages %zu\n", pages);
    if (mode == "roundtrip") {
      for (const auto& [number, id] : users.pages()) {
        auto editor = content_editor::editor_for_page(*doc, number, users.pages());
        if (!editor) {
          std::printf("refused %u %s%s\n", number, error::to_string(editor.error()).c_str(),
                      refused_image(*doc, id).c_str());
          continue;
        }
        if (auto r = content_editor::write_editor_to_page(*doc, number, *editor, users); !r)
          std::printf("failed %u %s\n", number, error::to_string(r.error()).c_str());
      }
    }
    if (auto r = doc->save(argv[3]); !r) return fail(to_string(r.error()));
    return 0;
  }
  if (mode == "runs" && argc == 3) {
    const auto bytes = read_file(argv[2]);
    auto doc = Document::load_mem(bytes);
    if (!doc) return fail(to_string(doc.error()));
    const auto pages = doc->get_pages();
    for (const auto& [number, id] : pages) {
      auto editor = content_editor::editor_for_page(*doc, number, pages);
      auto fonts = text_run::FontMap::from_page(*doc, number, pages);
      if (!editor || !fonts) {
        std::printf("%u\trefused\t\n", number);
        continue;
      }
      const auto kinds = font_kinds(*doc, id);
      for (const auto& run : text_run::extract_text_runs(*editor, *fonts)) {
        const auto k = kinds.find(run.font_name);
        std::printf("%u\t%s\t%s\n", number, k == kinds.end() ? "missing" : k->second.c_str(),
                    clean(run.text).c_str());
      }
    }
    return 0;
  }
  if (mode == "time" && argc >= 4) {
    const int repeats = std::max(1, std::stoi(argv[2]));
    for (int f = 3; f < argc; ++f) {
      const auto bytes = read_file(argv[f]);
      auto doc = Document::load_mem(bytes);
      if (!doc) {
        std::printf("error %s\t%s\n", argv[f], to_string(doc.error()).c_str());
        continue;
      }
      const auto pages = doc->get_pages();
      std::vector<double> times;
      std::size_t operations = 0;
      for (int r = 0; r < repeats; ++r) {
        operations = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [number, id] : pages) {
          auto editor = content_editor::editor_for_page(*doc, number, pages);
          if (!editor) continue;
          operations += editor->operations.size();
          auto encoded = editor->encode();
          if (!encoded) return fail("encode");
        }
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
      }
      std::sort(times.begin(), times.end());
      std::printf("%s\t%.3f\t%.3f\t%zu\t%zu\n", argv[f], times.front(), times[times.size() / 2],
                  pages.size(), operations);
    }
    return 0;
  }
  return 2;
}
