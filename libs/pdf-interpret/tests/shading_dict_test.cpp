// Shadings read from their dictionaries and streams.
#include <gtest/gtest.h>

#include <string>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/shading.hpp"
#include "pdf_fixture.hpp"
#include "support/log.hpp"

namespace pdf_interpret::shading {
namespace {

// A key with its value, to be appended to a dictionary body that is still open. It has one input
// and one output, which suits DeviceGray; the type 1 rows use it as well and expect the shading to
// be made.
const char* kGreyFn = "/Function<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>";

// Takes a plain dictionary or a stream and passes on the dictionary with the stream beside it,
// which the mesh types need. An object that is neither gives the same empty result as a refused
// shading. Each call has a new cache, so nothing carries over between cases.
std::optional<Shading> shading_of(const pdf_syntax::Object& o) {
  auto ds = pdf_syntax::dict_or_stream(o);
  if (!ds) return std::nullopt;
  return Shading::create(ds->first, ds->second, cache::Cache(), nullptr);
}

// Flattens the outcome to one comparable value. Empty is a shading that was made but has nothing
// to paint, whereas None means that none was made.
enum class Kind { None, FunctionBased, RadialAxial, TriangleMesh, Empty };

Kind kind_of(const std::optional<Shading>& s) {
  if (!s) return Kind::None;
  const auto& v = s->shading_type->v;
  if (std::holds_alternative<FunctionBased>(v)) return Kind::FunctionBased;
  if (std::holds_alternative<RadialAxial>(v)) return Kind::RadialAxial;
  if (std::holds_alternative<TriangleMesh>(v)) return Kind::TriangleMesh;
  if (std::holds_alternative<EmptyShading>(v)) return Kind::Empty;
  // Reached when a shading exists but is of a type not listed above, so it would be reported like
  // a refusal.
  return Kind::None;
}

TEST(ShadingDict, Dictionaries) {
  struct Case {
    const char* name;
    std::string body;  // the function is appended
    Kind kind;
  };
  // The first two rows bracket the distance at which an axis counts as a point: 0.003 apart is
  // empty, 0.004 is not. For radial shadings equal centres are fine as long as the radii differ,
  // while radii of 5 and 5.002 count as the same circle. The mesh row has its bit sizes and Decode
  // in place, so it is the absent stream that it tests.
  const Case cases[]{
      {"axial points 0.003 apart", "/ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 0.003 0]",
       Kind::Empty},
      {"axial points 0.004 apart", "/ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 0.004 0]",
       Kind::RadialAxial},
      {"radial radii differ", "/ShadingType 3/ColorSpace/DeviceGray/Coords[10 10 0 10 10 5]",
       Kind::RadialAxial},
      {"radial circles coincide",
       "/ShadingType 3/ColorSpace/DeviceGray/Coords[10 10 5 10 10 5.002]", Kind::Empty},
      {"axial with three coordinates", "/ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 1]",
       Kind::None},
      {"radial with four coordinates", "/ShadingType 3/ColorSpace/DeviceGray/Coords[0 0 1 1]",
       Kind::None},
      {"axial without coordinates", "/ShadingType 2/ColorSpace/DeviceGray", Kind::None},
      {"function-based", "/ShadingType 1/ColorSpace/DeviceGray", Kind::FunctionBased},
      {"no colour space", "/ShadingType 1", Kind::None},
      {"unknown colour space", "/ShadingType 1/ColorSpace/Foo", Kind::None},
      {"type 0", "/ShadingType 0/ColorSpace/DeviceGray", Kind::None},
      {"type above 255", "/ShadingType 300/ColorSpace/DeviceGray", Kind::None},
      {"mesh without a stream",
       "/ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 8/BitsPerComponent 8"
       "/BitsPerFlag 8/Decode[0 1 0 1 0 1]",
       Kind::None},
  };
  // Shared by all rows; it keeps each row's text, so earlier objects stay valid as more are
  // parsed.
  testing::Objects objects;
  for (const Case& c : cases) {
    auto s = shading_of(objects.parse("<<" + c.body + kGreyFn + ">>"));
    EXPECT_EQ(kind_of(s), c.kind) << c.name;
  }
  // No function where one is required.
  EXPECT_FALSE(
      shading_of(objects.parse("<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 1 0]>>")));
}

// An entry of the wrong length is replaced as a whole, not filled up from what is there, and the
// shading is still made.
TEST(ShadingDict, DefaultsReplaceMalformedEntries) {
  testing::Objects objects;
  auto s = shading_of(objects.parse(std::string("<</ShadingType 2/ColorSpace/DeviceGray"
                                                "/Coords[0 0 1 0]/Extend[true]/Domain[1 2 3]") +
                                    kGreyFn + ">>"));
  ASSERT_TRUE(s);
  const auto& ra = std::get<RadialAxial>(s->shading_type->v);
  // The single true in Extend is dropped too: the result is false at both ends, not true at the
  // start.
  EXPECT_EQ(ra.extend, (std::array<bool, 2>{false, false}));
  // Three numbers are not a valid Domain, so it falls back to [0 1] instead of using the first
  // two.
  EXPECT_EQ(ra.domain, (std::array<float, 2>{0, 1}));
  EXPECT_TRUE(ra.axial);
  // An axial shading fills the first four places with its two points; the last two stay zero.
  EXPECT_EQ(ra.coords, (std::array<float, 6>{0, 0, 1, 0, 0, 0}));

  auto f = shading_of(objects.parse(std::string("<</ShadingType 1/ColorSpace/DeviceGray"
                                                "/Matrix[1 2 3]/BBox[10 10 0 0]") +
                                    kGreyFn + ">>"));
  ASSERT_TRUE(f);
  // Three numbers instead of six leave the identity matrix.
  EXPECT_EQ(std::get<FunctionBased>(f->shading_type->v).matrix, support::Affine::identity());
  ASSERT_TRUE(f->clip_path);
  // The BBox becomes the clip path: four corners and a closing element. It was given as [10 10 0
  // 0], with the corners swapped, yet the path starts at (0, 0) and has (10, 10) as its third
  // corner, so the corners were put in order first.
  ASSERT_EQ(f->clip_path->size(), 5u);
  EXPECT_EQ(f->clip_path->elements()[0].pts[0], (support::Point{0, 0}));
  EXPECT_EQ(f->clip_path->elements()[2].pts[0], (support::Point{10, 10}));
}

// A function array needs one function for each colour component, three for DeviceRGB. Two are
// refused with a warning, and three are combined into one function.
TEST(ShadingDict, FunctionArrays) {
  testing::Objects objects;
  const std::string one = "<</FunctionType 2/Domain[0 1]/C0[0]/C1[0.5]/N 1>>";
  // Has two constant outputs, 1 and 0, so that the test can see the second one being ignored.
  const std::string two = "<</FunctionType 2/Domain[0 1]/C0[1 0]/C1[1 0]/N 1>>";
  support::log::CaptureSink sink;
  auto wrong = shading_of(objects.parse(
      "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]/Function[" + one + one + "]>>"));
  EXPECT_FALSE(wrong);
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "function array of shading has wrong size"));

  auto right = shading_of(objects.parse(
      "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]/Function[" + one + two + one + "]>>"));
  ASSERT_TRUE(right);
  const auto& fn = std::get<RadialAxial>(right->shading_type->v).function;
  auto out = fn.eval(Components{1.0f});
  ASSERT_TRUE(out);
  // At input 1 the three functions give 0.5, (1, 0) and 0.5. Keeping all outputs would make four
  // components; taking the first of each makes the three that RGB needs.
  EXPECT_EQ(*out, (Components{0.5f, 1.0f, 0.5f}));  // first outputs, one per function

  // A failing element fails the whole array.
  EXPECT_FALSE(
      shading_of(objects.parse("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]/Function[" +
                               one + "<</FunctionType 9>>" + one + "]>>")));
}

// Feeds small meshes with one entry missing or zero at a time, so each refusal can be put down to
// that entry. The Decode array maps coordinate bytes to themselves and the grey byte to 0 to 1.
TEST(ShadingDict, MeshEntries) {
  testing::Objects objects;
  // One flag-0 triangle of 8-bit values: flag, x, y, grey.
  const std::string tri("\x00\x00\x00\x00\x00\x0a\x00\x80\x00\x00\x0a\xff", 12);
  // Four vertices of x, y and grey without flags: (0, 0), (10, 0), (0, 10) and (10, 10). With two
  // vertices per row they form a single cell. The length is passed because the data contains zero
  // bytes.
  const std::string lattice("\x00\x00\x00\x0a\x00\x00\x00\x0a\x00\x0a\x0a\x00", 12);
  const std::string bits = "/BitsPerCoordinate 8/BitsPerComponent 8";
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    bool ok;
  };
  const Case cases[]{
      {"free-form",
       "<</ShadingType 4/ColorSpace/DeviceGray" + bits + "/BitsPerFlag 8/Decode[0 255 0 255 0 1]>>",
       tri, true},
      {"free-form without BitsPerFlag",
       "<</ShadingType 4/ColorSpace/DeviceGray" + bits + "/Decode[0 255 0 255 0 1]>>", tri, false},
      {"free-form without Decode",
       "<</ShadingType 4/ColorSpace/DeviceGray" + bits + "/BitsPerFlag 8>>", tri, false},
      {"zero bits per coordinate",
       "<</ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 0/BitsPerComponent 8/BitsPerFlag "
       "8/Decode[0 255 0 255 0 1]>>",
       tri, false},
      {"lattice needs no BitsPerFlag",
       "<</ShadingType 5/ColorSpace/DeviceGray" + bits +
           "/VerticesPerRow 2/Decode[0 255 0 255 0 1]>>",
       lattice, true},
      {"lattice without VerticesPerRow",
       "<</ShadingType 5/ColorSpace/DeviceGray" + bits + "/Decode[0 255 0 255 0 1]>>", lattice,
       false},
      {"lattice with zero vertices per row",
       "<</ShadingType 5/ColorSpace/DeviceGray" + bits +
           "/VerticesPerRow 0/Decode[0 255 0 255 0 1]>>",
       lattice, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shading_of(objects.stream(c.dict, c.data)).has_value(), c.ok) << c.name;

  // Decode entries are read up to the first that is not a number.
  auto s = shading_of(objects.stream("<</ShadingType 4/ColorSpace/DeviceGray" + bits +
                                         "/BitsPerFlag 8/Decode[0 255 0 255 0 1 /Foo 0 1]>>",
                                     tri));
  // The six numbers before /Foo are all that a grey mesh needs: a pair each for x, y and the one
  // component. The entries after the name do no harm.
  ASSERT_TRUE(s);
  const auto& mesh = std::get<TriangleMesh>(s->shading_type->v);
  ASSERT_EQ(mesh.triangles.size(), 1u);
  // The last vertex has grey 0xFF, which Decode maps to 255 / 255 = 1.
  EXPECT_EQ(mesh.triangles[0].third.color, (Components{1.0f}));
  // Without a Function entry the vertex colours are the colour components themselves, not inputs
  // to a function.
  EXPECT_FALSE(mesh.function);
}

TEST(ShadingDict, Backgrounds) {
  testing::Doc doc({{3,
                     "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]/Background 4 0 R"
                     "/Function<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 1 1]/N 1>>>>"},
                    {4, "[0 1 0]"}});
  // The Background here is a reference to object 4, so this needs a document; the cases below are
  // parsed without one.
  auto by_ref = shading_of(doc.get(3));
  ASSERT_TRUE(by_ref);
  EXPECT_EQ(by_ref->background, (Components{0.0f, 1.0f, 0.0f}));

  testing::Objects objects;
  const std::string rgb =
      "<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 1 0]"
      "/Function<</FunctionType 2/Domain[0 1]/C0[0 0 0]/C1[1 1 1]/N 1>>";
  EXPECT_EQ(shading_of(objects.parse(rgb + "/Background[1 0 0]>>"))->background,
            (Components{1.0f, 0.0f, 0.0f}));
  // A Background that is not an array counts as absent and does not cost the shading. An empty
  // array, checked next, is different: the background is present with no components.
  EXPECT_FALSE(shading_of(objects.parse(rgb + "/Background 5>>"))->background);
  EXPECT_EQ(shading_of(objects.parse(rgb + "/Background[]>>"))->background, Components{});
}

// Type 8 is refused in any case, so the result alone says nothing about order. The warning about
// the colour space shows that it was read before the type was rejected.
TEST(ShadingDict, ColourSpaceIsReadBeforeTheTypeIsChecked) {
  testing::Objects objects;
  support::log::CaptureSink sink;
  EXPECT_FALSE(
      shading_of(objects.parse(std::string("<</ShadingType 8/ColorSpace[/Foo]") + kGreyFn + ">>")));
  EXPECT_TRUE(sink.contains(support::log::Level::Warn, "unsupported color space: Foo"));
}

// Compares the results of ctx.shading with each other to see whether a shading was reused or built
// again.
TEST(ShadingDict, ContextKeepsTheLastFewDictionaryShadings) {
  testing::Objects objects;
  // An empty map is enough, since Doc adds a catalog and a page tree. The document comes before
  // the context, which takes its cross-reference table, and so outlives it.
  testing::Doc doc(std::map<int, std::string>{});
  ASSERT_TRUE(doc.pdf());
  context::Context ctx(support::Affine{}, support::Rect{0, 0, 10, 10}, doc.pdf()->xref(),
                       interpret::InterpreterSettings{});
  // Parses a new object at each call, so a match in the context has to come from the content and
  // not from the object being the same. The end point `x1` makes the dictionaries differ.
  auto axial = [&](int x1) {
    return objects.parse("<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 " + std::to_string(x1) +
                         " 0]" + kGreyFn + ">>");
  };
  const auto first = ctx.shading(axial(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(ctx.shading(axial(1)), first);  // the same text: built once
  // Enough others push it out: what is kept stays bounded.
  for (int x1 = 2; x1 < 40; ++x1) EXPECT_NE(ctx.shading(axial(x1)), first);
  // The 38 other shadings have displaced the first one, so equal text now gives a new shading. The
  // test does not fix how many are kept, only that it is fewer than that.
  const auto again = ctx.shading(axial(1));
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  // Without Coords nothing can be built, and the context passes that on as an empty result.
  EXPECT_FALSE(ctx.shading(objects.parse("<</ShadingType 2/ColorSpace/DeviceGray>>")));
  // Meshes are built each time.
  const std::string tri("\x00\x00\x00\x00\x00\x0a\x00\x80\x00\x00\x0a\xff", 12);
  const auto mesh = objects.stream(
      "<</ShadingType 4/ColorSpace/DeviceGray/BitsPerCoordinate 8/BitsPerComponent 8"
      "/BitsPerFlag 8/Decode[0 255 0 255 0 1]>>",
      tri);
  const auto m = ctx.shading(mesh);
  ASSERT_TRUE(m);
  // The very same object is passed twice here, and still the second result is a different shading.
  EXPECT_NE(ctx.shading(mesh), m);
}

}  // namespace
}  // namespace pdf_interpret::shading
