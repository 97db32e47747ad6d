// Writing a value into a field of the editable document: which objects get
// /V and /AS, the text forms, and the form's request to rebuild appearances.
#include "pdf-forms/fill.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "forms_fixture.hpp"
#include "mardo/writer.hpp"
#include "pdf-manip/names.hpp"
#include "pdf-manip/tests/doc.hpp"

using namespace tarnwick_forms;
using tarnwick_mardo::Document;
using tarnwick_mardo::ObjectId;

namespace {

// Outcome of one fill_in run. The three flags stay false when the run stops early, so a test
// should check them before it looks into the document.
struct Filled {
  Document doc;
  bool found = false;    // the name matched a field that can be filled
  bool written = false;  // write_value's result
  // The index given to write_value counts, afterwards, what one made afresh counts.
  bool index_kept = false;
};

// Reads the form of the fixture document, finds `name`, and writes `value`
// into the editable document loaded from the same bytes.
// `change`, when given, alters the editable document first, as a different
// repair of a damaged file would.
Filled fill_in(const std::string& acroform, const std::string& objects, const std::string& name,
               const std::string& value, const std::function<void(Document&)>& change = nullptr) {
  // The same fixture text feeds both models: the read-only one that the field tree is built from,
  // and the editable one that is written to. Object numbers therefore mean the same in both until
  // `change` steps in.
  const std::string file =
      fixture::expand(forms_fixture::document(acroform, objects, {"[20 0 R]"}));
  auto pdf = fixture::open(forms_fixture::document(acroform, objects, {"[20 0 R]"}));
  EXPECT_TRUE(pdf);
  auto editable = Document::load_mem(manip_test::as_bytes(file));
  EXPECT_TRUE(editable);
  // If loading failed, an empty document stands in, so that the run goes on to a reported failure
  // instead of reading an empty optional.
  Filled out{editable ? std::move(*editable) : Document{}};
  if (!pdf) return out;
  auto tree = parse::parse_acroform(*pdf);
  if (!tree) return out;
  auto node = tree->find_by_name(name);
  auto target = node ? fill::fill_target(*tree, *node) : std::nullopt;
  out.found = target.has_value();
  // Comes after the target was computed and before the index is built. The target thus describes
  // the file as read, while the index describes the document as changed; an index built earlier
  // would be out of step through `change` alone, whatever write_value did.
  if (change) change(out.doc);
  pdf_manip::names::Index index(out.doc);
  if (target) out.written = fill::write_value(out.doc, *target, value, &index);
  // Compared even when nothing was written, so a refused write has to leave the counts right as
  // well.
  out.index_kept = index.fits(out.doc) && index.same_counts(pdf_manip::names::Index(out.doc));
  return out;
}

// The object's serialised bytes, at generation 0. A missing object gives a text that no
// expectation equals, so the comparison fails with a readable message.
std::string text_of(const Document& doc, std::uint32_t number) {
  auto o = doc.get_object(ObjectId{number, 0});
  return o ? tarnwick_mardo::writer::object_bytes(**o) : "<missing>";
}

}  // namespace

TEST(FillField, WhereTheValueGoes) {
  struct Row {
    const char* what;
    const char* objects;
    const char* name;
    const char* value;
    // Object number and its exact text after the write. Objects that must stay untouched are
    // listed too, such as widget 21 in the second row.
    std::vector<std::pair<std::uint32_t, const char*>> after;
    // Whether the form then asks viewers to rebuild appearances: not for a
    // button whose widgets have appearance states.
    bool rebuild = true;
  };
  // Key order is part of the expected texts: a key that was there keeps its place, a new one goes
  // to the end. So /V follows /AS in "check box on", where /AS already existed, but stays ahead of
  // /AP in "check box off". In the UTF-16 row the two characters are U+03A9 and U+4E2D, written
  // after FE FF as 03 A9 4E 2D, and the last two bytes print as "N-". In the radio row widget 21
  // has no state B and gets /AS /Off although its /N does not name Off.
  const Row rows[] = {
      {"field and widget in one",
       "{{obj 20 0}} << /T (a) /FT /Tx /V (old) >> endobj\n",
       "a",
       "abc",
       {{20, "<</T(a)/FT/Tx/V(abc)>>"}}},
      {"widget kids: the parent owns the value; a kid with its own /V follows",
       "{{obj 20 0}} << /T (a) /FT /Tx /Kids [21 0 R 22 0 R] >> endobj\n"
       "{{obj 21 0}} << /Subtype /Widget /Parent 20 0 R >> endobj\n"
       "{{obj 22 0}} << /Subtype /Widget /Parent 20 0 R /V (old) >> endobj\n",
       "a",
       "new",
       {{20, "<</T(a)/FT/Tx/Kids[21 0 R 22 0 R]/V(new)>>"},
        {21, "<</Subtype/Widget/Parent 20 0 R>>"},
        {22, "<</Subtype/Widget/Parent 20 0 R/V(new)>>"}}},
      {"type inherited from a parent without /T",
       "{{obj 20 0}} << /FT /Tx /Kids [21 0 R] >> endobj\n"
       "{{obj 21 0}} << /T (b) /Parent 20 0 R >> endobj\n",
       "b",
       "x",
       {{21, "<</T(b)/Parent 20 0 R/V(x)>>"}, {20, "<</FT/Tx/Kids[21 0 R]>>"}}},
      {"PDFDocEncoding where it reads back",
       "{{obj 20 0}} << /T (a) /FT /Tx >> endobj\n",
       "a",
       "\xc3\xa9",
       {{20, "<</T(a)/FT/Tx/V(\xe9)>>"}}},
      {"UTF-16 otherwise",
       "{{obj 20 0}} << /T (a) /FT /Tx >> endobj\n",
       "a",
       "\xce\xa9\xe4\xb8\xad",
       {{20, "<</T(a)/FT/Tx/V(\xfe\xff\x03\xa9N-)>>"}}},
      {"check box on",
       "{{obj 20 0}} << /T (c) /FT /Btn /AP << /N << /Yes 30 0 R /Off 31 0 R >> >> /AS /Off >> "
       "endobj\n",
       "c",
       "Yes",
       {{20, "<</T(c)/FT/Btn/AP<</N<</Yes 30 0 R/Off 31 0 R>>>>/AS/Yes/V/Yes>>"}},
       false},
      {"check box off",
       "{{obj 20 0}} << /T (c) /FT /Btn /V /Yes /AP << /N << /Yes 30 0 R /Off 31 0 R >> >> /AS "
       "/Yes >> endobj\n",
       "c",
       "Off",
       {{20, "<</T(c)/FT/Btn/V/Off/AP<</N<</Yes 30 0 R/Off 31 0 R>>>>/AS/Off>>"}},
       false},
      {"radio kids: the one with the state is on, states held by reference",
       "{{obj 20 0}} << /T (r) /FT /Btn /Kids [21 0 R 22 0 R] >> endobj\n"
       "{{obj 21 0}} << /Parent 20 0 R /AP << /N << /A 30 0 R >> >> /AS /A >> endobj\n"
       "{{obj 22 0}} << /Parent 20 0 R /AP 23 0 R >> endobj\n"
       "{{obj 23 0}} << /N 24 0 R >> endobj\n{{obj 24 0}} << /B 30 0 R /Off 30 0 R >> endobj\n",
       "r",
       "B",
       {{20, "<</T(r)/FT/Btn/Kids[21 0 R 22 0 R]/V/B>>"},
        {21, "<</Parent 20 0 R/AP<</N<</A 30 0 R>>>>/AS/Off>>"},
        {22, "<</Parent 20 0 R/AP 23 0 R/AS/B>>"}},
       false},
      {"push button: one appearance, nothing to show the value by",
       "{{obj 20 0}} << /T (p) /FT /Btn /Ff 65536 /AP << /N 30 0 R >> >> endobj\n",
       "p",
       "x",
       {{20, "<</T(p)/FT/Btn/Ff 65536/AP<</N 30 0 R>>/V/x/AS/Off>>"}}},
      {"a state spelt in PDFDocEncoding is matched as text and written as spelt",
       "{{obj 20 0}} << /T (c) /FT /Btn /AP << /N << /#E9t#E9 30 0 R /Off 31 0 R >> >> >> "
       "endobj\n",
       "c",
       "\xc3\xa9t\xc3\xa9",
       {{20, "<</T(c)/FT/Btn/AP<</N<</#E9t#E9 30 0 R/Off 31 0 R>>>>/V/#E9t#E9/AS/#E9t#E9>>"}},
       false},
      {"an old value held by reference: the index stops counting it",
       "{{obj 20 0}} << /T (a) /FT /Tx /V 21 0 R >> endobj\n{{obj 21 0}} (old) endobj\n",
       "a",
       "x",
       {{20, "<</T(a)/FT/Tx/V(x)>>"}}},
  };
  for (const Row& r : rows) {
    Filled f = fill_in("<< /Fields [20 0 R] >>", r.objects, r.name, r.value);
    // Stops at the first row that was not written, since the texts compared below would then tell
    // nothing.
    ASSERT_TRUE(f.found && f.written) << r.what;
    EXPECT_TRUE(f.index_kept) << r.what;
    for (const auto& [number, text] : r.after) EXPECT_EQ(text_of(f.doc, number), text) << r.what;
    // Object 1 is the catalog, which holds the form inline here. The search result is compared
    // with `rebuild`, so a button with states must not gain the entry, while the push button,
    // whose /N names no states, must.
    EXPECT_EQ(text_of(f.doc, 1).find("/AcroForm<</Fields[20 0 R]/NeedAppearances true>>") !=
                  std::string::npos,
              r.rebuild)
        << r.what << ": " << text_of(f.doc, 1);
  }
  // A form that asked already keeps asking.
  Filled f = fill_in("<< /Fields [20 0 R] /NeedAppearances true >>", rows[5].objects, "c", "Yes");
  // rows[5] is the "check box on" row, whose write adds no request of its own, so the one found
  // below is what the form came with. A row inserted above it would shift this position.
  ASSERT_TRUE(f.written);
  EXPECT_EQ(text_of(f.doc, 1).find("/NeedAppearances true>>") != std::string::npos, true);
}

// The catalog holds just a reference to the form, so the request has to land in object 40 and not
// in the catalog.
TEST(FillField, FormHeldByReferenceIsMarked) {
  Filled f = fill_in(
      "40 0 R",
      "{{obj 20 0}} << /T (a) /FT /Tx >> endobj\n{{obj 40 0}} << /Fields [20 0 R] >> endobj\n", "a",
      "v");
  ASSERT_TRUE(f.written);
  EXPECT_EQ(text_of(f.doc, 40), "<</Fields[20 0 R]/NeedAppearances true>>");
  // Its old request held by reference, which the index stops counting.
  f = fill_in("40 0 R",
              "{{obj 20 0}} << /T (a) /FT /Tx >> endobj\n"
              "{{obj 40 0}} << /Fields [20 0 R] /NeedAppearances 41 0 R >> endobj\n"
              "{{obj 41 0}} false endobj\n",
              "a", "v");
  ASSERT_TRUE(f.written);
  EXPECT_TRUE(f.index_kept);
  // The same text as in the first run: the direct true takes the place of the reference 41 0 R.
  EXPECT_EQ(text_of(f.doc, 40), "<</Fields[20 0 R]/NeedAppearances true>>");
}

// Cases in which fill_target gives none. A name that matches no field would leave `found` false as
// well, so each row has to contain a field called "a".
TEST(FillField, FieldsThatAreNotFilled) {
  struct Row {
    const char* what;
    const char* acroform;
    const char* objects;
  };
  const Row rows[] = {
      {"signature", "<< /Fields [20 0 R] >>", "{{obj 20 0}} << /T (a) /FT /Sig >> endobj\n"},
      {"signature by inheritance", "<< /Fields [20 0 R] >>",
       "{{obj 20 0}} << /T (a) /FT /Sig /Kids [21 0 R] >> endobj\n"
       "{{obj 21 0}} << /Parent 20 0 R >> endobj\n"},
      {"inline field, no object to change", "<< /Fields [<< /T (a) /FT /Tx >>] >>", ""},
  };
  for (const Row& r : rows) {
    // The value is never used, as there is no target to write it to.
    Filled f = fill_in(r.acroform, r.objects, "a", "v");
    EXPECT_FALSE(f.found) << r.what;
  }
}

TEST(FillField, WritesOnlyWhereTheEditableDocumentHoldsTheField) {
  // Field p.a (20 under 10) with two widgets; the editable document is then
  // changed at one object, as a different repair of a damaged file would
  // leave it.
  const std::string objects =
      "{{obj 10 0}} << /T (p) /Kids [20 0 R] >> endobj\n"
      "{{obj 20 0}} << /T (a) /FT /Btn /Parent 10 0 R /Kids [21 0 R 22 0 R] >> endobj\n"
      "{{obj 21 0}} << /Parent 20 0 R /AP << /N << /On 30 0 R >> >> >> endobj\n"
      "{{obj 22 0}} << /Parent 20 0 R /AP << /N << /On 30 0 R >> >> >> endobj\n";
  // Returns a change that overwrites one entry of one object. It captures by copy because it runs
  // later, inside fill_in, when the arguments of this call are gone. The object must exist and be
  // a dictionary, since the lookup result is dereferenced unchecked.
  const auto set = [](std::uint32_t number, const char* key, tarnwick_mardo::Object value) {
    return [=](Document& doc) { (*doc.get_dictionary_mut(ObjectId{number, 0}))->set(key, value); };
  };
  struct Row {
    const char* what;
    std::function<void(Document&)> change;
    bool written;
    const char* widget_22;  // what the second widget holds afterwards
  };
  // The tree recorded 20 under 10 as the owner's path, and a difference at either of them refuses
  // the whole write, so widget 22 gains no /AS. In the last row the owner still matches and only
  // widget 22 has moved, so the write succeeds and passes over that widget.
  const Row rows[] = {
      {"as read", nullptr, true, "<</Parent 20 0 R/AP<</N<</On 30 0 R>>>>/AS/On>>"},
      {"another /T at the field's number", set(20, "T", tarnwick_mardo::Object::string("b")), false,
       "<</Parent 20 0 R/AP<</N<</On 30 0 R>>>>>>"},
      {"another /T at its parent's number", set(10, "T", tarnwick_mardo::Object::string("q")),
       false, "<</Parent 20 0 R/AP<</N<</On 30 0 R>>>>>>"},
      {"another /Parent", set(20, "Parent", ObjectId{21, 0}), false,
       "<</Parent 20 0 R/AP<</N<</On 30 0 R>>>>>>"},
      {"no dictionary there",
       [](Document& doc) {
         // Both widgets still exist and name 20 as their parent, yet they must stay as they were,
         // because the value has no owner to go to.
         doc.objects.erase(ObjectId{20, 0});
       },
       false, "<</Parent 20 0 R/AP<</N<</On 30 0 R>>>>>>"},
      {"a widget that is another field's", set(22, "Parent", ObjectId{10, 0}), true,
       "<</Parent 10 0 R/AP<</N<</On 30 0 R>>>>>>"},
  };
  for (const Row& r : rows) {
    Filled f = fill_in("<< /Fields [10 0 R] >>", objects, "p.a", "On", r.change);
    // Holds for every row, because the target is found before the change is applied; only
    // `written` can tell the rows apart.
    ASSERT_TRUE(f.found) << r.what;
    EXPECT_EQ(f.written, r.written) << r.what;
    EXPECT_TRUE(f.index_kept) << r.what;
    EXPECT_EQ(text_of(f.doc, 22), r.widget_22) << r.what;
    // A refused write must not leave the form asking for new appearances either.
    if (!r.written) {
      EXPECT_EQ(text_of(f.doc, 1).find("NeedAppearances"), std::string::npos) << r.what;
    }
  }
}

TEST(FillField, ButtonStates) {
  struct Row {
    const char* what;
    const char* objects;
    // An empty list differs from none: the list then allows Off alone, whereas none means that the
    // field has no states to choose from.
    std::optional<std::vector<std::string>> on;  // none: any value goes
    bool radio = false;
  };
  // In the radio row widget 21 gives 2, then widget 22 adds 1 from object 24, whose 2 is already
  // listed. Widget 23 shares that dictionary and adds nothing, which leaves {"2", "1"}: first
  // appearance decides the order, without sorting. The last row has a state dictionary but is a
  // text field, so the type decides before the appearances do.
  const Row rows[] = {
      {"check box",
       "{{obj 20 0}} << /T (a) /FT /Btn /AP << /N << /Off 30 0 R /Yes 30 0 R >> >> >> endobj\n",
       std::vector<std::string>{"Yes"}},
      {"radio kids in /Kids order, a shared state dictionary read once",
       "{{obj 20 0}} << /T (a) /FT /Btn /Ff 49152 /Kids [21 0 R 22 0 R 23 0 R] >> endobj\n"
       "{{obj 21 0}} << /Parent 20 0 R /AP << /N << /2 30 0 R /Off 30 0 R >> >> >> endobj\n"
       "{{obj 22 0}} << /Parent 20 0 R /AP << /N 24 0 R >> >> endobj\n"
       "{{obj 23 0}} << /Parent 20 0 R /AP << /N 24 0 R >> >> endobj\n"
       "{{obj 24 0}} << /1 30 0 R /2 30 0 R /Off 30 0 R >> endobj\n",
       std::vector<std::string>{"2", "1"}, true},
      {"only Off", "{{obj 20 0}} << /T (a) /FT /Btn /AP << /N << /Off 30 0 R >> >> >> endobj\n",
       std::vector<std::string>{}},
      {"push button: one appearance",
       "{{obj 20 0}} << /T (a) /FT /Btn /Ff 65536 /AP << /N 30 0 R >> >> endobj\n", std::nullopt},
      {"button without appearances", "{{obj 20 0}} << /T (a) /FT /Btn >> endobj\n", std::nullopt},
      {"text field with states",
       "{{obj 20 0}} << /T (a) /FT /Tx /AP << /N << /On 30 0 R >> >> >> endobj\n", std::nullopt},
  };
  for (const Row& r : rows) {
    // Object 30, an empty stream, is added to each row as the appearance that the state names
    // point to. For the push button it is /N itself: a stream and not a dictionary of states.
    auto parsed = forms_fixture::parse(
        "<< /Fields [20 0 R] >>",
        std::string(r.objects) + "{{obj 30 0}} << /Length 0 >> stream\n\nendstream endobj\n",
        {"[20 0 R]"});
    ASSERT_TRUE(parsed.tree) << r.what;
    auto node = parsed.tree->find_by_name("a");
    ASSERT_TRUE(node) << r.what;
    auto target = fill::fill_target(*parsed.tree, *node);
    ASSERT_TRUE(target) << r.what;
    // Given the same document that the tree was parsed from, because the target's widget ids are
    // looked up in it.
    auto states = fill::button_states(*parsed.pdf, *target);
    ASSERT_EQ(states.has_value(), r.on.has_value()) << r.what;
    // Rows that expect none end here. Since the line above made both sides agree, r.on is known to
    // hold a list when it is dereferenced below.
    if (!states) continue;
    EXPECT_EQ(states->on, *r.on) << r.what;
    EXPECT_EQ(states->radio, r.radio) << r.what;
  }
}
