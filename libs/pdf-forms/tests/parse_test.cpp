// The field tree read from /AcroForm: structure, names, node entries, the
// calculation order and page assignment, and the guards on hostile trees.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "pdf-syntax/object/object.hpp"

using namespace tarnwick_forms::parse;
using namespace tarnwick_forms::tree;
using forms_fixture::parse;

namespace {

std::vector<std::string> terminal_names(const FieldTree& t) {
  std::vector<std::string> out;
  for (size_t i : t.terminal_fields()) out.push_back(t.fully_qualified_name(i));
  return out;
}

// The single node read from the field dictionary `body` (object 20).
FieldNode one_node(const std::string& body) {
  auto p = parse("<< /Fields [20 0 R] >>", "{{obj 20 0}} " + body + " endobj\n");
  EXPECT_TRUE(p.tree && p.tree->nodes.size() == 1) << body;
  if (!p.tree || p.tree->nodes.empty()) return {};
  return p.tree->nodes[0];
}

}  // namespace

TEST(ParseAcroform, PresenceOfTheForm) {
  EXPECT_FALSE(parse("", "").tree);
  EXPECT_FALSE(parse("(not a dictionary)", "").tree);
  auto p = parse("<< /DA (/Helv 0 Tf 0 g) /Q 2 /NeedAppearances true /SigFlags 3 >>", "");
  ASSERT_TRUE(p.tree);
  EXPECT_TRUE(p.tree->nodes.empty());
  EXPECT_EQ(p.tree->default_appearance, "/Helv 0 Tf 0 g");
  EXPECT_EQ(p.tree->quadding, 2);
  EXPECT_TRUE(p.tree->need_appearances);
  EXPECT_EQ(p.tree->signature_flags, 3u);
  auto bare = parse("20 0 R", "{{obj 20 0}} << /Q 9 >> endobj\n");
  ASSERT_TRUE(bare.tree);
  EXPECT_EQ(bare.tree->quadding, 0);
  EXPECT_FALSE(bare.tree->need_appearances);
  EXPECT_EQ(bare.tree->signature_flags, 0u);
  EXPECT_FALSE(bare.tree->default_appearance);
}

TEST(ParseAcroform, NamesOfNestedWidgets) {
  auto p = parse("<< /Fields [20 0 R] >>",
                 "{{obj 20 0}} << /T (address) /FT /Tx /Kids [21 0 R 22 0 R] >> endobj\n"
                 "{{obj 21 0}} << /T (street) /Parent 20 0 R /V (Main) /Kids [23 0 R 24 0 R] >> "
                 "endobj\n"
                 "{{obj 22 0}} << /T (city) /Parent 20 0 R /V (Oslo) /Kids [25 0 R 26 0 R] >> "
                 "endobj\n"
                 "{{obj 23 0}} << /Subtype /Widget /Parent 21 0 R >> endobj\n"
                 "{{obj 24 0}} << /Subtype /Widget /Parent 21 0 R >> endobj\n"
                 "{{obj 25 0}} << /Subtype /Widget /Parent 22 0 R >> endobj\n"
                 "{{obj 26 0}} << /Subtype /Widget /Parent 22 0 R >> endobj\n");
  ASSERT_TRUE(p.tree);
  const FieldTree& t = *p.tree;
  ASSERT_EQ(t.nodes.size(), 7u);
  EXPECT_EQ(t.terminal_fields(), (std::vector<size_t>{2, 3, 5, 6}));
  EXPECT_EQ(terminal_names(t), (std::vector<std::string>{"address.street", "address.street",
                                                         "address.city", "address.city"}));
  EXPECT_EQ(t.nodes[4].kids, (std::vector<size_t>{5, 6}));
  EXPECT_EQ(t.nodes[5].parent, 4u);
  EXPECT_EQ(t.nodes[5].object_id, (pdf_syntax::ObjectIdentifier{25, 0}));
  // The first city widget, not the field above it that holds /V; nothing is
  // inherited, so the widget has neither type nor value.
  EXPECT_EQ(t.find_by_name("address.city"), 5u);
  EXPECT_EQ(t.nodes[5].field_type, FieldType::Unknown);
  EXPECT_FALSE(t.nodes[5].value);
  EXPECT_FALSE(t.find_by_name("address"));
  EXPECT_FALSE(t.find_by_name("city"));
  EXPECT_EQ(t.fully_qualified_name(0), "address");
  // The map of every name finds what find_by_name finds: the first widget of
  // a repeated name, and no node that has kids.
  const auto by_name = t.terminals_by_name();
  EXPECT_EQ(by_name,
            (std::unordered_map<std::string, size_t>{{"address.street", 2}, {"address.city", 5}}));
}

TEST(ParseAcroform, NodeEntries) {
  FieldNode n = one_node(
      "<< /T (name) /FT /Ch /Ff 131072 /Rect [100 50 10 5] /AS /Off /TU (tip) /TM /map "
      "/DA (/Helv 12 Tf) /MaxLen 40 /TI 3 /AA << >> /MK << /BC [1 0 /X 0] /BG [] /CA (c) "
      "/RC /r /AC 7 /TP 1 /R 90 >> /BS << /W 2 /S /D >> /V [(a) (b) 3] /DV /Yes >>");
  EXPECT_EQ(n.partial_name, "name");
  EXPECT_EQ(n.field_type, FieldType::Choice);
  EXPECT_EQ(n.flags, 131072u);
  EXPECT_EQ(n.rect, (std::array<float, 4>{10, 5, 100, 50}));
  EXPECT_EQ(n.appearance_state, "Off");
  EXPECT_EQ(n.tooltip, "tip");
  EXPECT_EQ(n.mapping_name, "map");
  EXPECT_EQ(n.default_appearance, "/Helv 12 Tf");
  EXPECT_EQ(n.max_length, 40u);
  EXPECT_EQ(n.top_index, 3u);
  EXPECT_TRUE(n.has_additional_actions);
  ASSERT_TRUE(n.appearance_characteristics);
  const MkDict& mk = *n.appearance_characteristics;
  EXPECT_EQ(mk.bc, (std::vector<float>{1, 0}));
  EXPECT_FALSE(mk.bg);
  EXPECT_EQ(mk.ca, "c");
  EXPECT_EQ(mk.rc, "r");
  EXPECT_FALSE(mk.ac);
  EXPECT_EQ(mk.tp, 1u);
  EXPECT_EQ(mk.r, 90u);
  ASSERT_TRUE(n.border_style);
  EXPECT_EQ(n.border_style->width, 2.0f);
  EXPECT_EQ(n.border_style->style, 'D');
  EXPECT_EQ(n.value, (FieldValue{std::vector<std::string>{"a", "b"}}));
  EXPECT_EQ(n.default_value, FieldValue{"Yes"});

  FieldNode bare = one_node("<< /BS << /W /thick /S / >> /AS (Off) /Ff -1 >>");
  EXPECT_EQ(bare.partial_name, "");
  EXPECT_EQ(bare.field_type, FieldType::Unknown);
  EXPECT_EQ(bare.flags, 0u);            // a negative number is no flag set
  EXPECT_FALSE(bare.appearance_state);  // /AS must be a name
  EXPECT_FALSE(bare.has_additional_actions);
  EXPECT_FALSE(bare.appearance_characteristics);
  ASSERT_TRUE(bare.border_style);
  EXPECT_EQ(bare.border_style->width, 1.0f);
  EXPECT_EQ(bare.border_style->style, 'S');
}

TEST(ParseAcroform, ValuesQuaddingAndTypes) {
  struct Row {
    std::string entries;
    std::optional<FieldValue> value;
    std::optional<uint8_t> quadding;
    FieldType type;
  };
  const Row rows[] = {
      {"/V /Yes /FT /Btn", FieldValue{"Yes"}, std::nullopt, FieldType::Button},
      {"/V (text) /FT /Tx /Q 1", FieldValue{"text"}, 1, FieldType::Text},
      {"/V 5 /FT /Sig /Q 7", std::nullopt, 0, FieldType::Signature},
      {"/V << >> /FT (Tx) /Q -1", std::nullopt, std::nullopt, FieldType::Unknown},
      {"/V 30 0 R /FT /tx /Q 0", FieldValue{"indirect"}, 0, FieldType::Unknown},
      {"/V [(a) 31 0 R (b)]", FieldValue{std::vector<std::string>{"a"}}, std::nullopt,
       FieldType::Unknown},
      {"/V []", FieldValue{std::vector<std::string>{}}, std::nullopt, FieldType::Unknown},
  };
  for (const Row& r : rows) {
    auto p = parse("<< /Fields [20 0 R] >>",
                   "{{obj 20 0}} << " + r.entries + " >> endobj\n{{obj 30 0}} (indirect) endobj\n");
    ASSERT_TRUE(p.tree && p.tree->nodes.size() == 1) << r.entries;
    const FieldNode& n = p.tree->nodes[0];
    EXPECT_EQ(n.value, r.value) << r.entries;
    EXPECT_EQ(n.quadding, r.quadding) << r.entries;
    EXPECT_EQ(n.field_type, r.type) << r.entries;
  }
}

TEST(ParseAcroform, ChoiceOptions) {
  FieldNode n = one_node("<< /Opt [(x) [(1) (One)] [(2)] /N [/e 4 (extra)] 3] >>");
  EXPECT_EQ(n.options, (std::vector<ChoiceOption>{{"x", "x"}, {"1", "One"}, {"e", ""}}));
  EXPECT_TRUE(one_node("<< /Opt (x) >>").options.empty());
}

TEST(ParseAcroform, FieldTextEncodings) {
  struct Row {
    const char* what;
    std::string t;
    std::string text;
  };
  const Row rows[] = {
      {"UTF-16BE", "<FEFF0041>", "A"},
      {"UTF-16BE pair", "<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},
      {"UTF-8 mark", "<EFBBBF41C3A9>", "A\xC3\xA9"},
      {"UTF-8 without mark", "<C3A9>", "\xC3\xA9"},
      {"Latin-1 byte as PDFDocEncoding", "<E9>", "\xC3\xA9"},
      {"PDFDocEncoding high table", "<8041>",
       "\xE2\x80\xA2"
       "A"},
      {"ASCII", "(plain)", "plain"},
      {"name with escapes", "/a#20b", "a b"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(one_node("<< /T " + r.t + " >>").partial_name, r.text) << r.what;

  // Values, options and captions read the same way, and find_by_name compares
  // the decoded text.
  auto p = parse("<< /Fields [20 0 R] >>",
                 "{{obj 20 0}} << /T <FEFF00C9> /V <FEFF00E9> /Opt [[<E9> <FEFF00E9>]] "
                 "/MK << /CA <FEFF00E9> >> >> endobj\n");
  ASSERT_TRUE(p.tree);
  const FieldNode& n = p.tree->nodes[0];
  EXPECT_EQ(n.value, FieldValue{"\xC3\xA9"});
  EXPECT_EQ(n.options, (std::vector<ChoiceOption>{{"\xC3\xA9", "\xC3\xA9"}}));
  EXPECT_EQ(n.appearance_characteristics->ca, "\xC3\xA9");
  EXPECT_EQ(p.tree->find_by_name("\xC3\x89"), 0u);
}

TEST(ParseAcroform, FieldsStopAtFirstNonDictionary) {
  auto p = parse("<< /Fields [20 0 R 5 (oops) 21 0 R] >>",
                 "{{obj 20 0}} << /T (a) >> endobj\n{{obj 21 0}} << /T (b) >> endobj\n");
  ASSERT_TRUE(p.tree);
  EXPECT_EQ(terminal_names(*p.tree), (std::vector<std::string>{"a"}));
  auto missing = parse("<< /Fields [20 0 R 99 0 R 21 0 R] >>",
                       "{{obj 20 0}} << /T (a) /Kids [22 0 R 7 22 0 R] >> endobj\n"
                       "{{obj 21 0}} << /T (b) >> endobj\n{{obj 22 0}} << /T (k) >> endobj\n");
  ASSERT_TRUE(missing.tree);
  EXPECT_EQ(terminal_names(*missing.tree), (std::vector<std::string>{"a.k"}));
}

TEST(ParseAcroform, InlineFieldsHaveNoObject) {
  // An inline dictionary belongs to the object around it: changing "that
  // object" for it would write into the wrong dictionary.
  auto p = parse("<< /Fields [<< /T (top) /Kids [<< /T (kid) >> 20 0 R] >>] >>",
                 "{{obj 20 0}} << /T (w) >> endobj\n");
  ASSERT_TRUE(p.tree);
  ASSERT_EQ(p.tree->nodes.size(), 3u);
  EXPECT_FALSE(p.tree->nodes[0].object_id);
  EXPECT_FALSE(p.tree->nodes[1].object_id);
  EXPECT_EQ(p.tree->nodes[2].object_id, (pdf_syntax::ObjectIdentifier{20, 0}));
  EXPECT_EQ(terminal_names(*p.tree), (std::vector<std::string>{"top.kid", "top.w"}));
}

TEST(ParseAcroform, PagesAndCalculationOrder) {
  auto p = parse(
      "<< /Fields [20 0 R 21 0 R 22 0 R] /CO [22 0 R 7 << /T (x) >> 20 0 R 22 0 R "
      "23 0 R 99 0 R 20 0 R] >>",
      "{{obj 20 0}} << /T (a) >> endobj\n{{obj 21 0}} << /T (b) >> endobj\n"
      "{{obj 22 0}} << /T (c) >> endobj\n{{obj 23 0}} << /T (not a field) >> endobj\n",
      {"[20 0 R]", "", "[21 0 R 20 0 R]", "[22 0 R 99 0 R 21 0 R]", "", "[5 20 0 R]"});
  ASSERT_TRUE(p.tree);
  const FieldTree& t = *p.tree;
  // The reference to a missing object ends the walk of /CO; page 3's /Annots
  // is read past it.
  EXPECT_EQ(t.calculation_order, (std::vector<size_t>{2, 0, 2}));
  EXPECT_EQ(t.nodes[0].page, 5u);  // the last page that lists it wins
  EXPECT_EQ(t.nodes[1].page, 3u);
  EXPECT_EQ(t.nodes[2].page, 3u);
}

TEST(ParseAcroform, KidsCyclesEnd) {
  auto p = parse("<< /Fields [20 0 R] >>",
                 "{{obj 20 0}} << /T (a) /Kids [21 0 R 20 0 R] >> endobj\n"
                 "{{obj 21 0}} << /T (b) /Kids [20 0 R 21 0 R 22 0 R] >> endobj\n"
                 "{{obj 22 0}} << /T (c) /Kids [20 0 R] >> endobj\n");
  ASSERT_TRUE(p.tree);
  // Each repeated dictionary is passed over; the kids after it are still read.
  EXPECT_EQ(terminal_names(*p.tree), (std::vector<std::string>{"a.b.c"}));
  EXPECT_EQ(p.tree->nodes.size(), 3u);

  // A chain deeper than the bound is cut; no node is lost above the cut.
  std::string chain;
  for (int i = 0; i < 300; ++i)
    chain += "{{obj " + std::to_string(20 + i) + " 0}} << /T (n) /Kids [" + std::to_string(21 + i) +
             " 0 R] >> endobj\n";
  auto deep = parse("<< /Fields [20 0 R] >>", chain);
  ASSERT_TRUE(deep.tree);
  EXPECT_EQ(deep.tree->nodes.size(), kMaxFieldDepth + 1);
}

TEST(ParseAcroform, SharedKidsCannotMultiplyTheTree) {
  // Each level names the next one twice: 2^40 paths from 40 small objects.
  std::string objects;
  for (int i = 0; i < 40; ++i) {
    const std::string next = std::to_string(21 + i) + " 0 R";
    objects +=
        "{{obj " + std::to_string(20 + i) + " 0}} << /Kids [" + next + " " + next + "] >> endobj\n";
  }
  auto p = parse("<< /Fields [20 0 R] >>", objects);
  ASSERT_TRUE(p.tree);
  // Work counted as nodes made, not timed: the walk stops at the bound with every node made
  // linked once under a parent listing at most its two kids (walking the 2^40 paths instead
  // would outlast the test's timeout).
  EXPECT_EQ(p.tree->nodes.size(), kMaxFieldNodes);
  std::size_t listed = 0;
  for (const auto& node : p.tree->nodes) {
    EXPECT_LE(node.kids.size(), 2u);
    listed += node.kids.size();
  }
  EXPECT_EQ(listed, kMaxFieldNodes - 1);
}

TEST(ParseFieldRecursive, HangsUnderAGivenParent) {
  auto pdf = fixture::open(forms_fixture::document(
      "", "{{obj 20 0}} << /T (kid) /Kids [21 0 R] >> endobj\n{{obj 21 0}} << /T (w) >> endobj\n"));
  ASSERT_TRUE(pdf);
  auto kid = pdf->xref().get<pdf_syntax::Dict>({20, 0});
  ASSERT_TRUE(kid);
  FieldTree t;
  FieldNode top;
  top.partial_name = "top";
  top.object_id = pdf_syntax::ObjectIdentifier{21, 0};
  t.nodes.push_back(top);
  parse_field_recursive(*kid, t, 0, pdf_syntax::ObjectIdentifier{20, 0});
  // 21 is the parent's object: reading it again below would be a cycle.
  EXPECT_EQ(terminal_names(t), (std::vector<std::string>{"top.kid"}));
  parse_field_recursive(*kid, t, 1, pdf_syntax::ObjectIdentifier{20, 0});
  EXPECT_EQ(t.nodes.size(), 2u);
}
