// Bare words in a file's objects (a stray byte, a number run into letters, a
// word where a key or a value belongs): one table of rows that both document
// models are tested on, so that they pass the same words over and refuse the
// same dictionaries.
#pragma once

#include <optional>
#include <string_view>

namespace test_support {

struct BareWordDict {
  std::string_view dict;  // as a file's object holds it, outside content streams
  // The keys read, in byte order, one space apart; none: no dictionary.
  std::optional<std::string_view> keys;
};

inline constexpr BareWordDict kBareWordDicts[] = {
    {"<</Length 40>>", "Length"},
    {"<<\xa1/Length 40>>", "Length"},                                  // a stray byte
    {"<</ x/Length 40>>", "Length"},                                   // an empty name keys a word
    {"<</BaseFont /Arial,Unicode MS /Type /Font>>", "BaseFont Type"},  // a name with a space
    {"<</Type/Catalog/Pages 2      junk 15 0 R/Outlines 9 0 R>>", "Outlines Pages Type"},
    {"<<(s) 4 [1] <<>> /A 1>>", "A"},
    {"<< /Length 221\x17 /N 8 /F 4x9 >>", "N"},  // values run into a stray byte, into letters
    {"<</A \x9f/B junk/C 1>>", "A B C"},         // a value that reads as a keyword: null
    // A stream stands only as an object's own value: here "stream", its data
    // and "endstream" are words where keys belong.
    {"<</A <</Length 2>>stream\nab\nendstream/B 1>>", "A B"},
    // What reads as one object where a key belongs and cannot: no dictionary.
    {"<</A/B 3 0R/C 1>>", std::nullopt},
    {"<</A/B 1x/C 1>>", std::nullopt},
    {"<</A/B nul/C 1>>", std::nullopt},
    {"<</A 1 endobj", std::nullopt},
    {"<</A>>", std::nullopt},
    {"<</A 1 ) /B 2>>", std::nullopt},
};

struct BareWordArray {
  std::string_view array;
  // The elements, one space apart: integers in digits, "null", "<<>>" for a
  // dictionary, and references as "n g R". A bare word is a null in its place.
  std::string_view elements;
};

inline constexpr BareWordArray kBareWordArrays[] = {
    {"[1 4x9 2]", "1 null 2"},
    {"[1 \x17 2 0 R x]", "1 null 2 0 R null"},
    {"[4x9]", "null"},
    {"[3 R4 00 R 5 0 R]", "3 null 0 null 5 0 R"},
    {"[\x15jEOF%EOF\n3 0 R]", "null 3 0 R"},
    {"[333 40? 500 1-2 7]", "333 null 500 1 7"},
    // No stream among the elements: a dictionary, then bare words.
    {"[1 <</Length 2>>stream\nab\nendstream 2]", "1 <<>> null null null 2"},
};

}  // namespace test_support
