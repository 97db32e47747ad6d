// The annotation reader: subtypes, rectangles and the text of /T and /Contents.
#include "pdf-annot/annotation.hpp"

#include <gtest/gtest.h>

#include "pdf-syntax/page/page.hpp"
#include "pdf-syntax/tests/fixture.hpp"

using namespace pdf_annot::annotation;
using namespace pdf_annot::types;

namespace {

std::string bytes_text(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

std::string decode(std::initializer_list<uint8_t> b) {
  std::vector<uint8_t> v(b);
  return pdf_string_to_string(v);
}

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

TEST(PdfStringToString, Table) {
  struct Row {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Row rows[] = {
      {"UTF-16BE", bytes_text({0xFE, 0xFF, 0x00, 0x48, 0x00, 0x69}), "Hi"},
      {"UTF-16BE odd byte dropped", bytes_text({0xFE, 0xFF, 0x00, 0x48, 0x00}), "H"},
      {"UTF-16BE lone surrogate", bytes_text({0xFE, 0xFF, 0xD8, 0x00}), "\xEF\xBF\xBD"},
      {"UTF-16BE pair", bytes_text({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
      {"mark alone", bytes_text({0xFE, 0xFF}), ""},
      {"UTF-8 mark", bytes_text({0xEF, 0xBB, 0xBF, 0x48, 0x69}), "Hi"},
      {"UTF-8 mark, bad byte", bytes_text({0xEF, 0xBB, 0xBF, 0x48, 0xFF}), "H\xEF\xBF\xBD"},
      {"two bytes of the UTF-8 mark", bytes_text({0xEF, 0xBB}), "\xC3\xAF\xC2\xBB"},
      {"FE alone", bytes_text({0xFE}), "\xC3\xBE"},
      {"bullet", bytes_text({0x80}), "\xE2\x80\xA2"},
      {"unassigned 9F", bytes_text({0x9F}), "\xEF\xBF\xBD"},
      {"euro", bytes_text({0xA0}), "\xE2\x82\xAC"},
      {"soft hyphen kept", bytes_text({0xAD}), "\xC2\xAD"},
      {"e acute", bytes_text({0xE9}), "\xC3\xA9"},
      {"low codes kept", bytes_text({0x18, 0x7F}), "\x18\x7F"},
      {"UTF-8 without mark is PDFDocEncoding", bytes_text({0xC3, 0xA9}), "\xC3\x83\xC2\xA9"},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> v(r.bytes.begin(), r.bytes.end());
    EXPECT_EQ(pdf_string_to_string(v), r.text) << r.what;
  }
  EXPECT_EQ(decode({}), "");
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

TEST(Annotation, ListEndsAtFirstNonDictionary) {
  EXPECT_EQ(annotations_of("[4 0 R 5 0 R 4 0 R]",
                           "{{obj 4 0}} << /Subtype /Text >> endobj\n{{obj 5 0}} 12 endobj\n")
                .list.size(),
            1u);
  EXPECT_EQ(annotations_of("[4 0 R 9 0 R 4 0 R]", "{{obj 4 0}} << /Subtype /Text >> endobj\n")
                .list.size(),
            1u);  // a reference to a missing object
  EXPECT_TRUE(annotations_of("5 0 R", "{{obj 5 0}} << /Subtype /Text >> endobj\n").list.empty());
  EXPECT_TRUE(annotations_of("null", "").list.empty());
  // /Annots through a reference to an array.
  EXPECT_EQ(annotations_of("6 0 R",
                           "{{obj 4 0}} << /Subtype /Link >> endobj\n{{obj 6 0}} [4 0 R 4 0 R] "
                           "endobj\n")
                .list.size(),
            2u);
}
