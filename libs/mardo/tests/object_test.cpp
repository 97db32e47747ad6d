/*
 * Fixes how Dictionary orders, finds and removes its entries, and how Object converts and copies
 * values. Order is checked by joining the keys into one string, or by position in entries() once
 * there are many. It matters because removal fills the gap with the last entry instead of shifting
 * the rest.
 */
#include "mardo/object.hpp"

#include <gtest/gtest.h>

namespace tarnwick_mardo {
namespace {

std::string keys(const Dictionary& d) {
  std::string out;
  for (const auto& [k, v] : d) out += k;
  return out;
}

// Keys are single letters from A and values count from 0, so a joined string such as "ADC" shows
// the order directly.
Dictionary abcd(int n = 4) {
  Dictionary d;
  for (int i = 0; i < n; ++i) d.set(std::string(1, static_cast<char>('A' + i)), i);
  return d;
}

TEST(Dictionary, OrderFollowsSetAndSwapRemoval) {
  Dictionary d = abcd();
  // D, the last entry, moves into B's place.
  ASSERT_TRUE(d.remove("B"));
  EXPECT_EQ(keys(d), "ADC");
  d = abcd();
  d.remove("D");
  EXPECT_EQ(keys(d), "ABC");
  EXPECT_FALSE(d.remove("Z"));
  EXPECT_EQ(keys(d), "ABC");
  // Setting an existing key changes the value in place. A new key goes to the end.
  d.set("B", 9);
  EXPECT_EQ(keys(d), "ABC");
  EXPECT_EQ(*(*d.get("B"))->integer(), 9);
  d.set("E", "Page");
  EXPECT_EQ(keys(d), "ABCE");
  // A text value becomes a Name.
  EXPECT_EQ((*d.get("E"))->kind(), Object::Kind::Name);
}

TEST(Dictionary, LargeDictionariesKeepOrderAndLookups) {
  // Past the size where a hash index is kept, removal must keep index and order in step.
  // Keys appended in place: `"K" + std::string` trips a false overlap warning of g++ 12 at -O3.
  const auto key = [](int i) {
    std::string k = "K";
    k += std::to_string(i);
    return k;
  };
  Dictionary d;
  for (int i = 0; i < 40; ++i) d.set(key(i), i);
  d.remove("K3");
  // K39 was last and fills the slot of K3, so its lookup has to follow it there.
  EXPECT_EQ(d.entries()[3].first, "K39");
  EXPECT_EQ(*(*d.get("K39"))->integer(), 39);
  EXPECT_FALSE(d.has("K3"));
  Dictionary copy = d;
  // Changing the copy must leave the original's value alone.
  copy.set("K39", 1);
  EXPECT_EQ(*(*copy.get("K39"))->integer(), 1);
  EXPECT_EQ(*(*d.get("K39"))->integer(), 39);
  for (int i = 0; i < 40; ++i) {
    if (i != 3) {
      EXPECT_TRUE(d.has(key(i))) << i;
    }
  }
}

TEST(Dictionary, TypeLookups) {
  Dictionary pages;
  pages.set("Type", "Pages");
  pages.set("Linearized", 1);
  // /Type wins over /Linearized when both are present.
  EXPECT_EQ(*pages.get_type(), "Pages");
  EXPECT_FALSE(pages.has_type("Page"));

  Dictionary lin;
  lin.set("Linearized", 1);
  EXPECT_EQ(*lin.get_type(), "Linearized");
  EXPECT_FALSE(lin.has_type("Page"));

  Dictionary str_type;
  // A string is not a Name, so the lookup falls through to /Linearized, and that is the key
  // reported as missing.
  str_type.set("Type", Object::string("Page"));
  const auto r = str_type.get_type();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::DictKey);
  EXPECT_EQ(r.error().text, "Linearized");
  EXPECT_FALSE(str_type.has_type("Page"));

  const auto t = Object(5).type_name();
  ASSERT_FALSE(t);
  EXPECT_EQ(to_string(t.error()),
            "object has wrong type; expected type Dictionary or Stream but found type Integer");
  Dictionary x;
  x.set("Type", "XObject");
  EXPECT_EQ(*Object(Stream::make(x, {})).type_name(), "XObject");
}

TEST(Dictionary, MissingKeyTextIsLossyUtf8) {
  Dictionary d;
  const auto r = d.get(std::string_view("a\xFF\xC3", 3));
  ASSERT_FALSE(r);
  // Each of the two invalid bytes becomes its own U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(r.error().text, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Object, ViewsAndCopies) {
  EXPECT_EQ(Object(0.1f), Object(static_cast<float>(0.1)));
  // Reals are held as float, so widening 0.1f does not give the double 0.1.
  EXPECT_NE(static_cast<double>(*Object(0.1f).real()), 0.1);
  const auto s = Object(7).as_str();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().expected, "String");
  EXPECT_EQ(s.error().found, "Integer");
  EXPECT_EQ(Object(Name{"X"}).as_name().value(), "X");
  Stream st = Stream::make(Dictionary{}, {1, 2, 3});
  // Set to the opposite of the default, so a copy that dropped the flag would be noticed.
  st.allows_compression = false;
  const Object original(st);
  Object copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_FALSE(copy.stream()->allows_compression);
  EXPECT_TRUE(Stream::make(Dictionary{}, {}).allows_compression);
  // Stream::make writes the content's size into the dictionary by itself.
  EXPECT_EQ(*(*st.dict.get("Length"))->integer(), 3);
}

}  // namespace
}  // namespace tarnwick_mardo
