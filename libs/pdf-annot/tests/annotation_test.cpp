// The annotation reader: subtypes, rectangles and the text of /T and /Contents.
#include "pdf-annot/annotation.hpp"

#include <gtest/gtest.h>

#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/tests/fixture.hpp"

using namespace pdf_annot::annotation;
using namespace pdf_annot::types;

namespace {

// A one-page document whose page lists `annots` (the /Annots value) and
// carries `objects` numbered from 4. The document stays open while its
// annotations are read.
struct Opened {
  std::optional<pdf_syntax::Pdf> pdf;
  std::vector<Annotation> list;
};

Opened annotations_of(const std::string& annots, const std::string& objects) {
  auto pdf = fixture::open(
      "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " +
      annots + " >> endobj\n" + objects +
      "{{xref}}trailer\n<< /Size 20 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n");
  EXPECT_TRUE(pdf);
  if (!pdf) return {};
  Opened o{std::move(*pdf), {}};
  o.list = Annotation::from_page(o.pdf->pages().get(0));
  return o;
}

}  // namespace

TEST(AnnotationType, EveryNameRoundTrips) {
  for (int v = 0; v <= static_cast<int>(AnnotationType::Unknown); ++v) {
    auto t = static_cast<AnnotationType>(v);
    EXPECT_EQ(annotation_type_from_name(annotation_type_name(t)), t) << v;
  }
  EXPECT_EQ(annotation_type_name(AnnotationType::Text), "Text");
  EXPECT_EQ(annotation_type_name(AnnotationType::FileAttachment), "FileAttachment");
  EXPECT_EQ(annotation_type_name(AnnotationType::Movie), "Movie");
  EXPECT_EQ(annotation_type_name(AnnotationType::Unknown), "Unknown");
  for (std::string_view bad : {"", "highlight", "Highlights", "Highligh", "HIGHLIGHT", "3D"})
    EXPECT_EQ(annotation_type_from_name(bad), AnnotationType::Unknown) << bad;
}

TEST(Annotation, ReadsEntries) {
  auto opened =
      annotations_of("[4 0 R << /Subtype /highlight /Rect [1 2 3] >> 5 0 R]",
                     "{{obj 4 0}} << /Subtype /Highlight /Rect [100 50 10 5] /T <FEFF00480069> "
                     "/Contents <EFBBBF4869> >> endobj\n"
                     "{{obj 5 0}} << /Subtype (Highlight) /T /Name /Contents 7 0 R >> endobj\n"
                     "{{obj 7 0}} (\\200) endobj\n");
  const auto& list = opened.list;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].annotation_type(), AnnotationType::Highlight);
  EXPECT_EQ(list[0].rect(), (pdf_syntax::Rect{10, 5, 100, 50}));
  EXPECT_EQ(list[0].author(), "Hi");
  EXPECT_EQ(list[0].contents(), "Hi");
  // Lower case, and a string in place of a name, are not subtypes.
  EXPECT_EQ(list[1].annotation_type(), AnnotationType::Unknown);
  EXPECT_FALSE(list[1].rect());
  EXPECT_FALSE(list[1].author());
  EXPECT_EQ(list[2].annotation_type(), AnnotationType::Unknown);
  EXPECT_FALSE(list[2].author());                 // a name is not a text string
  EXPECT_EQ(list[2].contents(), "\xE2\x80\xA2");  // through a reference
}

TEST(Annotation, ListPassesOverNonDictionaries) {
  EXPECT_EQ(annotations_of("[4 0 R 5 0 R 4 0 R]",
                           "{{obj 4 0}} << /Subtype /Text >> endobj\n{{obj 5 0}} 12 endobj\n")
                .list.size(),
            2u);
  EXPECT_EQ(
      annotations_of("[9 0 R null 4 0 R]", "{{obj 4 0}} << /Subtype /Text >> endobj\n").list.size(),
      1u);  // a reference to a missing object, then null
  EXPECT_TRUE(annotations_of("5 0 R", "{{obj 5 0}} << /Subtype /Text >> endobj\n").list.empty());
  EXPECT_TRUE(annotations_of("null", "").list.empty());
  // /Annots through a reference to an array.
  EXPECT_EQ(annotations_of("6 0 R",
                           "{{obj 4 0}} << /Subtype /Link >> endobj\n{{obj 6 0}} [4 0 R 4 0 R] "
                           "endobj\n")
                .list.size(),
            2u);
}
