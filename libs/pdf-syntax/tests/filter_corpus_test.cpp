// Corpus files with cross-reference streams and object streams open, and their
// objects match what qpdf reports for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_syntax {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;
  std::string tags;
};

std::optional<fs::path> corpus_root() {
  const char* env = std::getenv("TARNWICK_CORPUS");
  if (!env || !fs::exists(fs::path(env) / "index.tsv")) return std::nullopt;
  return fs::path(env);
}

std::vector<Entry> corpus_index(const fs::path& root) {
  std::ifstream f(root / "index.tsv");
  std::vector<Entry> out;
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.empty()) continue;
    out.push_back({cols[0], cols.size() > 3 ? cols[3] : ""});
  }
  return out;
}

bool has_tag(const Entry& e, std::string_view tag) {
  std::stringstream ss(e.tags);
  std::string t;
  while (std::getline(ss, t, ','))
    if (t == tag) return true;
  return false;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Object identifier -> sorted dictionary keys, as qpdf reports them: "-" for
// objects without a dictionary, "null" for null objects (qpdf invents those for
// references to objects that do not exist), "xref" for cross-reference streams.
// Empty when qpdf fails.
using Listing = std::map<std::pair<int, int>, std::string>;

constexpr const char* kLister = R"PY(
import json, sys
try:
    d = json.load(sys.stdin)
except Exception:
    sys.exit(0)
for k, v in d["qpdf"][1].items():
    if not k.startswith("obj:"):
        continue
    n, g, _ = k[4:].split()
    if "stream" in v:
        keys = v["stream"]["dict"].keys()
        if v["stream"]["dict"].get("/Type") == "/XRef":
            print(n, g, "xref")
            continue
    elif isinstance(v.get("value"), dict):
        keys = v["value"].keys()
    else:
        print(n, g, "null" if v.get("value") is None else "-")
        continue
    print(n, g, " ".join(sorted(x[1:] for x in keys)) or "<>")
)PY";

Listing qpdf_listing(const fs::path& file) {
  const std::string cmd = "qpdf --json=2 --json-key=qpdf --json-stream-data=none " +
                          quote(file.string()) + " 2>/dev/null | /usr/bin/python3 -c " +
                          quote(kLister);
  Listing out;
  std::stringstream ss(run(cmd));
  std::string line;
  while (std::getline(ss, line)) {
    std::stringstream ls(line);
    int n, g;
    ls >> n >> g;
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    out[{n, g}] = rest;
  }
  return out;
}

// Keys whose value is null, or a reference to nothing, are left out as qpdf does.
std::string our_keys(const Object& o) {
  if (o.is_null()) return "null";
  const Dict* d = o.as_dict();
  if (auto* s = o.as_stream()) d = &s->dict();
  if (!d) return "-";
  std::set<std::string> keys;
  for (const Name& k : d->keys()) {
    auto v = d->get<Object>(k);
    if (v && !v->is_null()) keys.insert(std::string(k.bytes_text()));
  }
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : " ") + k;
  return out.empty() ? "<>" : out;
}

std::shared_ptr<const std::vector<uint8_t>> load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(f),
                                                      std::istreambuf_iterator<char>());
}

bool tools_present() {
  return std::system("command -v qpdf >/dev/null 2>&1 && test -x /usr/bin/python3") == 0;
}

// Whether qpdf reads the file without reporting damage.
bool qpdf_clean(const fs::path& p) {
  const std::string out = run("qpdf --check " + quote(p.string()) + " 2>&1");
  return out.find("No syntax or stream encoding errors found") != std::string::npos &&
         out.find("WARNING") == std::string::npos;
}

TEST(FilterCorpus, StreamXrefFilesMatchQpdf) {
  auto root = corpus_root();
  if (!root) GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  if (!tools_present()) GTEST_SKIP() << "qpdf or /usr/bin/python3 missing";
  size_t checked = 0, objects = 0, extra = 0;
  for (const Entry& e : corpus_index(*root)) {
    if (has_tag(e, "encrypt") || has_tag(e, "broken-xref")) continue;
    if (!has_tag(e, "objstm") && !has_tag(e, "xrefstream")) continue;
    const fs::path path = *root / e.path;
    if (!qpdf_clean(path)) continue;
    auto pdf = Pdf::new_with_password(load(path), {});
    if (!pdf) {
      ADD_FAILURE() << e.path << ": does not open: " << debug_string(pdf.error());
      continue;
    }
    const Listing want = qpdf_listing(path);
    if (want.empty()) continue;
    Listing got;
    const auto all = pdf->xref().objects();
    for (const ObjectIdentifier& id : all.ids())
      if (auto o = pdf->xref().get<Object>(id)) got[{id.obj_number, id.gen_number}] = our_keys(*o);
    for (const auto& [id, keys] : want) {
      auto it = got.find(id);
      if (it == got.end()) {
        // qpdf lists the newest cross-reference stream even when no section
        // names it, and invents nulls for dangling references.
        if (keys != "null" && keys != "xref")
          ADD_FAILURE() << e.path << ": object " << id.first << " " << id.second << " missing";
        continue;
      }
      if (keys != "xref") {
        EXPECT_EQ(it->second, keys) << e.path << ": object " << id.first << " " << id.second;
      }
    }
    // A newer section that frees an object does not hide its older in-use entry
    // here, while qpdf drops the object: such objects are ours alone.
    for (const auto& [id, keys] : got) extra += !want.count(id);
    ++checked;
    objects += want.size();
  }
  EXPECT_GT(checked, 100u);
  std::printf("[ corpus   ] %zu files, %zu objects compared with qpdf, %zu more read here\n",
              checked, objects, extra);
}

}  // namespace
}  // namespace pdf_syntax
