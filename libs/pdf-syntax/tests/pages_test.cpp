// The page list built at open: document order, guards against cycles and depth.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"
#include "test-support/resource_chains.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

std::vector<int32_t> page_numbers(const Pdf& pdf) {
  std::vector<int32_t> out;
  for (const Page& p : pdf.pages().pages())
    out.push_back(p.page_dict().get<int32_t>("N").value_or(-1));
  return out;
}

std::string doc(const std::string& objects) {
  return "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n" + objects +
         "{{xref}}trailer\n<< /Root 1 0 R >>\nstartxref\n{{startxref}}\n";
}

}  // namespace

TEST(Pages, DepthFirstInDocumentOrder) {
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n"
                        "{{obj 4 0}} << /Type /Pages /Kids [5 0 R 6 0 R] >> endobj\n"
                        "{{obj 5 0}} << /Type /Page /N 1 >> endobj\n"
                        "{{obj 6 0}} << /Type /Page /N 2 >> endobj\n"
                        "{{obj 7 0}} << /N 3 >> endobj\n"));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(Pages, KidsCycleIsPassedOver) {
  CaptureSink sink(Level::Warn);
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n"
                        "{{obj 4 0}} << /Type /Pages /Kids [2 0 R 5 0 R] >> endobj\n"
                        "{{obj 5 0}} << /Type /Page /N 1 >> endobj\n"));
  ASSERT_TRUE(pdf);
  // The kid back up to 2 is skipped; the kids after it are walked.
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(sink.contains(Level::Warn, "is an ancestor or the catalog: skipped"));
}

TEST(Pages, InheritanceThroughNodes) {
  auto pdf = fixture::open(
      doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 6 0 R] /MediaBox [0 0 100 100] /Rotate -90 >> "
          "endobj\n"
          "{{obj 3 0}} << /Type /Pages /Kids [4 0 R 5 0 R] /MediaBox [0 0 200 300] /CropBox [1 1 "
          "50 50] "
          ">> endobj\n"
          "{{obj 4 0}} << /Type /Page /N 0 >> endobj\n"
          "{{obj 5 0}} << /Type /Page /N 1 /Rotate 450 /CropBox [0 0 10 10] >> endobj\n"
          "{{obj 6 0}} << /Type /Page /N 2 >> endobj\n"));
  ASSERT_TRUE(pdf);
  const Pages& pages = pdf->pages().pages();
  ASSERT_EQ(page_numbers(*pdf), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(pages[0].media_box(), (Rect{0, 0, 200, 300}));
  EXPECT_EQ(pages[0].crop_box(), (Rect{1, 1, 50, 50}));
  EXPECT_EQ(pages[0].rotation(), Rotation::Deg270);
  EXPECT_EQ(pages[1].crop_box(), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(pages[1].rotation(), Rotation::Deg90);
  // The sibling of the intermediate node sees only the root's values.
  EXPECT_EQ(pages[2].media_box(), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(pages[2].crop_box(), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(pages[2].rotation(), Rotation::Deg270);
  // Each page's scope chain: its own, the intermediate node's, the root's, the empty one.
  size_t chain = 0;
  for (const Resources* r = &pages[0].resources(); r; r = r->parent()) ++chain;
  EXPECT_EQ(chain, 4u);
}

TEST(Pages, SharedResourcesKeepEachParent) {
  // Pages 5, 6 and 7 name one resource object; 5 and 6 sit under a node
  // whose /F differs from that of 7's node.
  auto pdf = fixture::open(
      doc("{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
          "{{obj 3 0}} << /Type /Pages /Kids [5 0 R 6 0 R] /Resources << /Font << /F << /N 1 >> "
          ">> >> >> endobj\n"
          "{{obj 4 0}} << /Type /Pages /Kids [7 0 R] /Resources << /Font << /F << /N 2 >> >> >> "
          ">> endobj\n"
          "{{obj 5 0}} << /Type /Page /Resources 8 0 R >> endobj\n"
          "{{obj 6 0}} << /Type /Page /Resources 8 0 R >> endobj\n"
          "{{obj 7 0}} << /Type /Page /Resources 8 0 R >> endobj\n"
          "{{obj 8 0}} << /Font << /G << /N 3 >> >> >> endobj\n"));
  ASSERT_TRUE(pdf);
  const Pages& pages = pdf->pages().pages();
  ASSERT_EQ(pages.len(), 3u);
  const Name f = Name::from_text("F"), g = Name::from_text("G");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].resources().get_font(g)->get<int32_t>("N"), 3) << i;
    EXPECT_EQ(pages[i].resources().get_font(f)->get<int32_t>("N"), i < 2 ? 1 : 2) << i;
  }
}

TEST(Pages, KidsElements) {
  struct Row {
    const char* name;
    const char* objects;
    std::vector<int32_t> pages;
  };
  const Row rows[] = {
      // Elements that name no dictionary are passed over, the walk goes on.
      {"null and integer among the kids",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R null 42 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n",
       {0, 1}},
      {"R glued to the generation",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0R 5 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n"
       "{{obj 5 0}} << /Type /Page /N 2 >> endobj\n",
       {0, 1, 2}},
      // The page whose reference lost its R is skipped, not looked for elsewhere.
      {"reference without R",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 0 5 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n"
       "{{obj 5 0}} << /Type /Page /N 2 >> endobj\n",
       {0, 2}},
      // A stray element keeps the tree's order and adds no page that no node
      // lists (6: what a deletion by an update leaves).
      {"stray element, kids last to first, a page no node lists",
       "{{obj 2 0}} << /Type /Pages /Kids [5 0 R 4 0 R (x) /X 3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n"
       "{{obj 5 0}} << /Type /Page /N 2 >> endobj\n"
       "{{obj 6 0}} << /Type /Page /Parent 2 0 R /N 9 >> endobj\n",
       {2, 1, 0}},
      {"stream among the kids",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 5 0 R 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n"
       "{{obj 5 0}} << /Type /Page /N 7 /Length 2 >> stream\nq\nendstream endobj\n",
       {0, 1}},
      {"stray bytes and a comment",
       "{{obj 2 0}} << /Type /Pages /Kids [ \x15jEOF%EOF\n3 0 R ] >> endobj\n"
       "{{obj 3 0}} << /N 0 >> endobj\n",
       {0}},
      {"reference to an integer object",
       "{{obj 2 0}} << /Type /Pages /Kids [5 0 R 3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 5 0}} 7 endobj\n",
       {0}},
      {"direct dictionary kid",
       "{{obj 2 0}} << /Type /Pages /Kids [<< /Type /Page /N 5 >> 3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n",
       {5, 0}},
      {"same page twice",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n",
       {0, 0}},
      // /Kids without /Type /Page makes a node; /Type /Page keeps a page one.
      {"page with kids, untyped node with kids",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 /Kids [4 0 R] >> endobj\n"
       "{{obj 4 0}} << /N 1 /Kids [5 0 R] >> endobj\n{{obj 5 0}} << /N 2 >> endobj\n",
       {0, 2}},
      {"untyped leaf is a page",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] >> endobj\n"
       "{{obj 3 0}} << /N 0 >> endobj\n",
       {0}},
      {"catalog among the kids",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 1 0 R 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n",
       {0, 1}},
      {"node without kids contributes nothing",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Pages >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n",
       {1}},
      {"self-listing node",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 2 0 R 3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n",
       {0, 0}},
      {"empty kids: no pages and no scan",
       "{{obj 2 0}} << /Type /Pages /Kids [] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /Contents 4 0 R /N 0 >> endobj\n",
       {}},
  };
  for (const auto& row : rows) {
    auto pdf = fixture::open(doc(row.objects));
    ASSERT_TRUE(pdf) << row.name;
    EXPECT_EQ(page_numbers(*pdf), row.pages) << row.name;
  }
}

TEST(Pages, DepthLimit) {
  // Nodes 2 .. 2+levels-1 nest; each holds one page (N = depth) before its child node.
  auto nested = [](int levels) {
    std::string objs;
    for (int i = 0; i < levels; ++i) {
      int node = 2 + 2 * i, page = node + 1, child = node + 2;
      objs += "{{obj " + std::to_string(node) + " 0}} << /Type /Pages /Kids [" +
              std::to_string(page) + " 0 R" +
              (i + 1 < levels ? fmt::format(" {} 0 R", child) : std::string()) + "] >> endobj\n";
      objs += "{{obj " + std::to_string(page) + " 0}} << /Type /Page /N " + std::to_string(i) +
              " >> endobj\n";
    }
    return objs;
  };
  CaptureSink sink(Level::Warn);
  auto pdf = fixture::open(doc(nested(258)));
  ASSERT_TRUE(pdf);
  // Depths 0 to 256 are walked; the node at depth 257 is refused.
  EXPECT_EQ(pdf->pages().len(), 257u);
  EXPECT_EQ(page_numbers(*pdf).back(), 256);
  EXPECT_TRUE(sink.contains(Level::Warn, "Page tree depth exceeds 256, stopping traversal"));
}

TEST(Pages, PageObjectsWhenTreeIsLost) {
  auto pdf =
      fixture::open(doc("{{obj 2 0}} << /Type /Pages /MediaBox [0 0 10 10] /Rotate 90 >> endobj\n"
                        "{{obj 4 0}} << /Type /Page /Parent 2 0 R /Contents 9 0 R /N 1 >> endobj\n"
                        "{{obj 3 0}} << /Type /Page /Parent 2 0 R /Contents 9 0 R /N 0 /MediaBox "
                        "[0 0 5 5] >> endobj\n"
                        "{{obj 5 0}} << /Type /Annot /Contents (note) /N 2 >> endobj\n"
                        "{{obj 6 0}} << /Type /Page /N 3 >> endobj\n"));
  ASSERT_TRUE(pdf);
  // The /Type /Page objects in file order, each with what its /Parent hands down.
  EXPECT_EQ(page_numbers(*pdf), (std::vector<int32_t>{1, 0, 3}));
  EXPECT_EQ(pdf->pages().get(0).media_box(), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(pdf->pages().get(0).rotation(), Rotation::Deg90);
  EXPECT_EQ(pdf->pages().get(1).media_box(), (Rect{0, 0, 5, 5}));
  EXPECT_EQ(pdf->pages().get(2).media_box(), (Rect{0, 0, 612, 792}));

  struct Row {
    const char* name;
    const char* objects;
    std::vector<int32_t> pages;  // empty: the document does not open
  };
  const Row rows[] = {
      {"root object missing", "{{obj 3 0}} << /Type /Page /N 7 >> endobj\n", {7}},
      // The tree names a page that is not there: a blank page holds its place.
      {"kid missing",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 8 0 R 4 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n",
       {0, -1, 1}},
      // A tree that gives pages keeps them, fewer though they are than the
      // file's page objects.
      {"pages node missing",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R 8 0 R] >> endobj\n"
       "{{obj 8 0}} << /Type /Pages /Kids [9 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n"
       "{{obj 5 0}} << /Type /Page /N 2 >> endobj\n",
       {0, -1}},
      // A tree whose only node lost its kids gives no page: the page objects do.
      {"only node without kids",
       "{{obj 2 0}} << /Type /Pages /Kids [8 0 R] >> endobj\n"
       "{{obj 8 0}} << /Type /Pages >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n",
       {0}},
      // An intact tree is not second-guessed by stray page objects.
      {"orphan page of an intact tree",
       "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] >> endobj\n"
       "{{obj 3 0}} << /Type /Page /N 0 >> endobj\n{{obj 4 0}} << /Type /Page /N 1 >> endobj\n",
       {0}},
      // No page object at all: every dictionary with /Contents, in file order.
      {"last resort: /Contents",
       "{{obj 2 0}} << /Type /Pages >> endobj\n{{obj 3 0}} << /Contents 9 0 R /N 4 >> endobj\n",
       {4}},
      {"nothing that is a page", "{{obj 2 0}} << /Type /Pages >> endobj\n", {}},
  };
  for (const auto& row : rows) {
    auto got = fixture::open(doc(row.objects));
    ASSERT_EQ(got.has_value(), !row.pages.empty()) << row.name;
    if (got)
      EXPECT_EQ(page_numbers(*got), row.pages) << row.name;
    else
      EXPECT_EQ(got.error().kind, LoadPdfError::Kind::Invalid) << row.name;
  }

  // An object an update deleted is no page to either scan, whatever the
  // older section holds; one a later update puts under its number again is.
  for (const bool again : {false, true}) {
    for (const char* kind : {"/Type /Page", "/Contents 9 0 R"}) {
      test_support::PdfBuilder b;
      b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
      b.obj(3, fmt::format("<< {} /N 0 >>", kind));
      b.obj(4, fmt::format("<< {} /N 1 >>", kind));
      size_t last = b.table({1, 3, 4}, "<< /Size 5 /Root 1 0 R >>");
      last = b.table({}, fmt::format("<< /Size 5 /Root 1 0 R /Prev {} >>", last), {4});
      if (again) {
        b.obj(4, fmt::format("<< {} /N 2 >>", kind));
        last = b.table({4}, fmt::format("<< /Size 5 /Root 1 0 R /Prev {} >>", last));
      }
      auto pdf = Pdf::new_with_password(fixture::bytes(b.finish(last)), {});
      ASSERT_TRUE(pdf) << kind;
      EXPECT_EQ(page_numbers(*pdf), (again ? std::vector<int32_t>{0, 2} : std::vector<int32_t>{0}))
          << kind << (again ? ", listed again" : "");
    }
  }
}

TEST(Pages, PageCountStop) {
  CaptureSink sink(Level::Warn);
  std::string t = "{{obj 2 0}} << /Type /Pages /Kids [";
  for (int i = 0; i < 100001; ++i) t += "3 0 R ";
  t += "] >> endobj\n{{obj 3 0}} << /Type /Page >> endobj\n";
  auto pdf = fixture::open(doc(t));
  ASSERT_FALSE(pdf);
  EXPECT_EQ(debug_string(pdf.error()), "TooLarge(3, 100000)");
  EXPECT_TRUE(
      sink.contains(Level::Warn, "Page count exceeds 100000, stopping page tree traversal"));
}

TEST(Pages, NodesWithoutPagesAreBounded) {
  // Every level names the next twice and the last has no kids: 2^40 nodes,
  // no page. The node budget ends the walk.
  std::string objs;
  for (int i = 2; i < 42; ++i)
    objs += "{{obj " + std::to_string(i) + " 0}} << /Type /Pages /Kids [" + std::to_string(i + 1) +
            " 0 R " + std::to_string(i + 1) + " 0 R] >> endobj\n";
  objs += "{{obj 42 0}} << /Type /Pages /Kids [] >> endobj\n";
  CaptureSink sink(Level::Warn);
  auto pdf = fixture::open(doc(objs));
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pages().len(), 0u);
  EXPECT_TRUE(sink.contains(Level::Warn, "Page tree node count exceeds"));
}

TEST(Pages, RepeatedKidsAreBounded) {
  // Every level names the next one twice: 2^40 leaves if walked in full.
  std::string objs;
  for (int i = 2; i < 42; ++i)
    objs += "{{obj " + std::to_string(i) + " 0}} << /Type /Pages /Kids [" + std::to_string(i + 1) +
            " 0 R " + std::to_string(i + 1) + " 0 R] >> endobj\n";
  objs += "{{obj 42 0}} << /Type /Page /N 7 >> endobj\n";
  auto pdf = fixture::open(doc(objs));
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().kind, LoadPdfError::Kind::TooLarge);
}

TEST(Pages, ResourcesThroughTheScopeChain) {
  // The rows redaction is tested on too: the font, form or graphics state a page finds.
  for (const auto& row : test_support::kResourceChainRows) {
    auto objects = test_support::resource_chain_objects(row);
    objects[4] = test_support::stream("", "BT /F1 10 Tf (x) Tj ET");
    auto pdf =
        pdf_syntax::Pdf::new_with_password(fixture::bytes(test_support::classic_file(objects)), {});
    ASSERT_TRUE(pdf) << row.what;
    const Pages& pages = pdf->pages().pages();
    ASSERT_EQ(pages.len(), row.in_tree ? 1u : 0u) << row.what;
    if (!row.in_tree) continue;
    const auto& resources = pages[0].resources();
    const Name name = Name::from_text("F1");
    std::optional<Dict> found;
    if (row.category == "Font") found = resources.get_font(name);
    if (row.category == "ExtGState") found = resources.get_ext_g_state(name);
    if (row.category == "XObject")
      if (auto form = resources.get_x_object(name)) found = form->dict();
    ASSERT_EQ(found.has_value(), row.encoding.has_value()) << row.what;
    if (found) {
      EXPECT_EQ(found->get<Name>("Encoding")->bytes_text(), *row.encoding) << row.what;
    }
  }
}
