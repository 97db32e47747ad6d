// Inserting a document with a form and links: field names kept distinct,
// resources that share a name kept apart, and named destinations resolved in
// the inserted document itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doc.hpp"
#include "pdf-manip/pages.hpp"
#include "pdf-manip/text_string.hpp"

namespace pdf_manip::pages {
namespace {

using manip_test::load;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Name;
using tarnwick_mardo::Object;

// Catalog 1 with a form listing the top-level fields (bodies with /T or /Kids
// but no /Parent), page-tree root 2, one page 3, then the bodies numbered
// from 4.
std::vector<std::string> form_doc(const std::vector<std::string>& fields,
                                  const std::string& form_extra = "") {
  std::string listed;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].find("/Parent") == std::string::npos &&
        (fields[i].find("/T(") != std::string::npos || fields[i].find("/T<") != std::string::npos ||
         fields[i].find("/Kids") != std::string::npos))
      listed += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> bodies = {
      "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[" + listed + "]" + form_extra + ">>>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>"};
  bodies.insert(bodies.end(), fields.begin(), fields.end());
  return bodies;
}

const Dictionary& deref_dict(const Document& doc, const Object* o) {
  if (o->reference()) return **doc.get_dictionary(*o->reference());
  return *o->dict();
}

const Dictionary& form_of(const Document& doc) {
  return deref_dict(doc, (*doc.catalog())->find("AcroForm"));
}

// The full names of the terminal fields as text, depth first.
std::vector<std::string> full_names(const Document& doc) {
  std::vector<std::string> out;
  std::function<void(const Object&, const std::string&)> visit = [&](const Object& value,
                                                                     const std::string& above) {
    const Dictionary& node = deref_dict(doc, &value);
    std::string name = above;
    if (const Object* t = node.find("T"); t && t->str() && !t->str()->bytes.empty())
      name += (name.empty() ? "" : ".") + text_string::text_string_to_utf8(t->str()->bytes);
    const Object* kids = node.find("Kids");
    if (!kids || kids->array()->empty()) {
      out.push_back(name);
      return;
    }
    for (const Object& kid : *kids->array()) visit(kid, name);
  };
  for (const Object& root : *form_of(doc).find("Fields")->array()) visit(root, "");
  return out;
}

TEST(MergeForm, FieldNamesStayDistinct) {
  struct Case {
    const char* what;
    std::vector<std::string> base, other, names;
  } cases[] = {
      {"same field", {"<</T(x)/FT/Tx>>"}, {"<</T(x)/FT/Tx>>"}, {"x", "x_2"}},
      {"same start, other kids",
       {"<</T(x)/Kids[5 0 R]>>", "<</T(a)/Parent 4 0 R>>"},
       {"<</T(x)/Kids[5 0 R]>>", "<</T(b)/Parent 4 0 R>>"},
       {"x.a", "x_2.b"}},
      {"suffix taken", {"<</T(x)>>", "<</T(x_2)>>"}, {"<</T(x)>>"}, {"x", "x_2", "x_3"}},
      {"no /T at the top",
       {"<</T(x)>>"},
       {"<</Kids[5 0 R 6 0 R]>>", "<</T(x)/Parent 4 0 R>>", "<</T(y)/Parent 4 0 R>>"},
       {"x", "x_2", "y"}},
      {"no clash", {"<</T(x)>>"}, {"<</T(y)>>"}, {"x", "y"}},
      {"full name with a full stop",
       {"<</T(a.b)>>"},
       {"<</T(a)/Kids[5 0 R]>>", "<</T(b)/Parent 4 0 R>>"},
       {"a.b", "a_2.b"}},
      // Names are compared, and renamed, as the text they read as.
      {"UTF-16 name", {"<</T<FEFF0078>>>"}, {"<</T<FEFF0078>>>"}, {"x", "x_2"}},
      {"one name in two encodings",
       {"<</T(name)>>"},
       {"<</T<FEFF006E0061006D0065>>>"},
       {"name", "name_2"}},
      {"two encodings the other way round",
       {"<</T<FEFF006E0061006D0065>>>"},
       {"<</T(name)>>"},
       {"name", "name_2"}},
      {"beyond ASCII", {"<</T(caf\\351)>>"}, {"<</T<FEFF00630061006600E9>>>"}, {"café", "café_2"}},
      {"UTF-16LE", {"<</T(x)>>"}, {"<</T<FFFE7800>>>"}, {"x", "x_2"}},
      {"full name across encodings",
       {"<</T(a.b)>>"},
       {"<</T<FEFF0061>/Kids[5 0 R]>>", "<</T(b)/Parent 4 0 R>>"},
       {"a.b", "a_2.b"}},
      {"one name twice in the inserted form",
       {"<</T(x)>>"},
       {"<</T(x)>>", "<</T(x)>>"},
       {"x", "x_2", "x_2"}},
  };
  for (const Case& c : cases) {
    auto base = load(form_doc(c.base));
    ASSERT_TRUE(insert_pages(base, load(form_doc(c.other)), 2)) << c.what;
    EXPECT_EQ(full_names(base), c.names) << c.what;
  }
  // A base without a form gets the inserted one's fields.
  auto bare = load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                    "<</Type/Page/Parent 2 0 R>>"});
  ASSERT_TRUE(insert_pages(bare, load(form_doc({"<</T(x)>>"})), 2));
  EXPECT_EQ(full_names(bare), std::vector<std::string>{"x"});
}

TEST(MergeForm, APageNamedAsTheTreeStillTakesPages) {
  // The catalog's /Pages names a page: the loader gives it a tree of its own,
  // so the inserted page and its field join it.
  auto base = load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Page/MediaBox[0 0 9 9]>>"});
  ASSERT_EQ(base.get_pages().size(), 1u);
  ASSERT_TRUE(insert_pages(base, load(form_doc({"<</T(x)>>"})), 2));
  EXPECT_EQ(base.get_pages().size(), 2u);
  EXPECT_EQ(full_names(base), std::vector<std::string>{"x"});
}

// A short appearance stays uncompressed: its stored bytes are its content.
std::string content_of(const Document& doc, const Object* ref) {
  const tarnwick_mardo::Stream& s = *(*doc.get_object(*ref->reference()))->stream();
  return std::string(s.content.begin(), s.content.end());
}

TEST(MergeForm, SharedResourceNamesAreKeptApart) {
  auto base = load(form_doc(
      {"<</T(a)/FT/Tx/DA(/Helv 9 Tf 0 g)>>", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
      "/DR<</Font<</Helv 5 0 R>>>>/DA(/Helv 0 Tf 0 g)"));
  // 4: a field whose appearance takes /Helv from /DR; 6: one without /DA
  // whose two states take /Helv from their own resources and /ZaDb from /DR.
  auto other = load(
      form_doc({"<</T(a)/FT/Tx/DA(/Helv 9 Tf 0 g)/AP<</N 7 0 R>>>>",
                "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
                "<</T(c)/FT/Btn/AP<</N<</On 9 0 R/Off 10 0 R>>>>>>",
                manip_test::stream("/Subtype/Form/BBox[0 0 9 9]", "BT /Helv 9 Tf (x) Tj ET"),
                "<</Type/Font/Subtype/Type1/BaseFont/ZapfDingbats>>",
                manip_test::stream("/Subtype/Form/Resources<</Font<</Helv 5 0 R>>>>", "/Helv 1 Tf"),
                manip_test::stream("/Subtype/Form", "/ZaDb 1 Tf /Helv 2 Tf")},
               "/DR<</Font<</Helv 5 0 R/ZaDb 8 0 R>>>>/DA(/Helv 0 Tf 0 g)/NeedAppearances true"
               "/SigFlags 1/CO[4 0 R]"));
  ASSERT_TRUE(insert_pages(base, other, 2));
  const Dictionary& form = form_of(base);
  const Dictionary& fonts = *form.find("DR")->dict()->find("Font")->dict();
  const auto base_font = [&](const char* name) {
    return *deref_dict(base, fonts.find(name)).find("BaseFont")->name();
  };
  EXPECT_EQ(base_font("Helv"), Name{"Helvetica"});
  EXPECT_EQ(base_font("Helv_2"), Name{"Courier"});
  EXPECT_EQ(base_font("ZaDb"), Name{"ZapfDingbats"});
  EXPECT_EQ(*form.find("NeedAppearances"), Object(true));
  EXPECT_EQ(*form.find("SigFlags"), Object(1));

  const Array& fields = *form.find("Fields")->array();
  ASSERT_EQ(fields.size(), 3u);
  const Dictionary& a = deref_dict(base, &fields[0]);
  const Dictionary& a2 = deref_dict(base, &fields[1]);
  const Dictionary& c2 = deref_dict(base, &fields[2]);
  EXPECT_EQ(*a.find("DA"), Object::string("/Helv 9 Tf 0 g"));
  EXPECT_EQ(*a2.find("DA"), Object::string("/Helv_2 9 Tf 0 g"));
  // c had the form's /DA, whose font now has another name.
  EXPECT_EQ(*c2.find("DA"), Object::string("/Helv_2 0 Tf 0 g"));
  EXPECT_EQ(content_of(base, a2.find("AP")->dict()->find("N")), "BT\n/Helv_2 9 Tf\n(x) Tj\nET");
  const Dictionary& states = *c2.find("AP")->dict()->find("N")->dict();
  EXPECT_EQ(content_of(base, states.find("On")), "/Helv 1 Tf");  // its own /Helv: Courier
  EXPECT_EQ(content_of(base, states.find("Off")), "/ZaDb 1 Tf\n/Helv_2 2 Tf");
  EXPECT_EQ(*form.find("CO"), Object(Array{fields[1]}));
}

TEST(MergeForm, ContentThatDoesNotParseIsNotLeftOnTheBaseResource) {
  // The inserted /Helv (Courier) becomes /Helv_2: content that cannot be
  // rewritten would draw the base's Helvetica, so the merge fails instead,
  // unless no renamed name can be in it.
  struct Case {
    const char* what;
    std::string da, appearance_entries, appearance;
    std::string error;  // empty: joined, the appearance as it was
  } cases[] = {
      {"/DA", "/DA(/Helv 9 Tf ])", "", "q Q", "the /DA string of a field"},
      {"stream", "", "", "/Helv 9 Tf ]", "an appearance stream of a field"},
      {"escaped name", "", "", "/He#6cv 9 Tf ]", "an appearance stream of a field"},
      {"data under a filter the model lacks", "", "/Filter/SomeDecode", "/Helv 9 Tf",
       "an appearance stream of a field"},
      {"no renamed name", "/DA(/ZaDb 9 Tf ])", "", "/ZaDb 1 Tf ]", ""},
      {"a name of its own resources", "", "/Resources<</Font<</Helv 5 0 R>>>>", "/Helv 1 Tf ]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto base =
        load(form_doc({"<</T(a)/FT/Tx>>", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
                      "/DR<</Font<</Helv 5 0 R>>>>"));
    auto other =
        load(form_doc({"<</T(b)/FT/Tx" + c.da + "/AP<</N 6 0 R>>>>",
                       "<</Type/Font/Subtype/Type1/BaseFont/Courier>>",
                       manip_test::stream("/Subtype/Form" + c.appearance_entries, c.appearance)},
                      "/DR<</Font<</Helv 5 0 R>>>>"));
    const auto r = insert_pages(base, other, 2);
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      const Dictionary& b = deref_dict(base, &form_of(base).find("Fields")->array()->back());
      EXPECT_EQ(content_of(base, b.find("AP")->dict()->find("N")), c.appearance);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(error::to_string(r.error()),
              "cannot join the form: " + c.error +
                  " does not parse, so the resource names it uses cannot follow the renamed /DR "
                  "entries");
  }
}

TEST(MergeDestinations, LinksLeadToTheirOwnPages) {
  // The base names page 3 "p"; the inserted document names its own second
  // page "p" (string, in its name tree) and its first "q" (name, in /Dests).
  auto base = load({"<</Type/Catalog/Pages 2 0 R/Names<</Dests<</Names[(p)[3 0 R/Fit]]>>>>>>",
                    "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Page/Parent 2 0 R>>"});
  auto other = load({
      "<</Type/Catalog/Pages 2 0 R/Names<</Dests 5 0 R>>/Dests<</q<</D[3 0 R/XYZ 0 0 0]>>>>"
      "/Outlines 11 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/Annots[6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]>>",
      "<</Type/Page/Parent 2 0 R>>",
      "<</Kids[12 0 R]>>",
      "<</Subtype/Link/A<</S/GoTo/D(p)>>>>",
      "<</Subtype/Link/Dest/q>>",
      "<</Subtype/Link/Dest(missing)>>",
      "<</Subtype/Link/A<</S/GoTo/D[1/Fit]>>>>",
      "<</Subtype/Link/A<</S/GoTo/D/nope/Next<</S/GoTo/D(p)>>>>>>",
      "<</Type/Outlines/First 13 0 R/Last 13 0 R/Count 1>>",
      "<</Limits[(p)(p)]/Names[(p)[4 0 R/Fit]]>>",
      "<</Title(o)/Parent 11 0 R/Dest(p)>>",
  });
  ASSERT_TRUE(insert_pages(base, other, 2));
  // other's objects 1-13 became 4-16: its pages are 6 and 7, its links 9-13.
  const Object second(Array{Object(ObjectId{7, 0}), Object("Fit")});
  const auto link = [&](std::uint32_t n) -> const Dictionary& {
    return **base.get_dictionary({n, 0});
  };
  EXPECT_EQ(*link(9).find("A")->dict()->find("D"), second);
  EXPECT_EQ(*link(10).find("Dest"),
            Object(Array{Object(ObjectId{6, 0}), Object("XYZ"), Object(0), Object(0), Object(0)}));
  EXPECT_FALSE(link(11).has("Dest"));
  EXPECT_EQ(*link(12).find("A")->dict()->find("D"), second);  // page index 1 of its own file
  const Dictionary& chained = *link(13).find("A")->dict();
  EXPECT_EQ(*chained.find("D"), Object());
  EXPECT_EQ(*chained.find("Next")->dict()->find("D"), second);
  // Its catalog, name tree, outline and page-tree root are gone; the base's
  // name tree is as it was.
  for (std::uint32_t gone : {4u, 5u, 8u, 14u, 15u, 16u})
    EXPECT_FALSE(base.objects.contains({gone, 0})) << gone;
  EXPECT_EQ(
      *(*base.catalog())->find("Names")->dict()->find("Dests")->dict()->find("Names"),
      Object(Array{Object::string("p"), Object(Array{Object(ObjectId{3, 0}), Object("Fit")})}));
}

}  // namespace
}  // namespace pdf_manip::pages
