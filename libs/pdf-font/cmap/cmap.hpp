// The in-memory CMap: code-to-CID and code-to-Unicode tables, metadata and an
// optional base CMap. Built once by a reader (text or binary) and never changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pdf_font::cmap {

// A code range with CIDs. In CID tables `cid` is the CID of `start` and code c
// maps to cid + (c - start); in notdef tables every code of the range maps to `cid`.
struct CidRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  std::uint32_t cid = 0;
  bool operator==(const CidRange&) const = default;
};

// Four range tables, one per code length of 1 to 4 bytes.
struct PartitionedRanges {
  std::array<std::vector<CidRange>, 4> ranges;

  // Appends under `code_length` (1 to 4); other lengths are dropped silently.
  void push(std::uint8_t code_length, CidRange range);
  // Stable sort of each table by `start`.
  void sort();
  bool empty() const;
  bool operator==(const PartitionedRanges&) const = default;
};

// A code range with Unicode text: `dst` (UTF-16 units) is the text of `start`;
// code c maps to `dst` with its last unit increased by c - start.
struct BfRange {
  std::vector<std::uint16_t> dst;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive
  bool operator==(const BfRange&) const = default;
};

// The Unicode text of one ToUnicode lookup: one scalar, or a string of two or more.
struct BfValue {
  enum class Kind : std::uint8_t { Char, String };
  Kind kind = Kind::Char;
  char32_t ch = 0;      // Kind::Char
  std::u32string text;  // Kind::String

  static BfValue make_char(char32_t c) { return {Kind::Char, c, {}}; }
  static BfValue make_string(std::u32string s) { return {Kind::String, 0, std::move(s)}; }
  bool operator==(const BfValue&) const = default;
};

// The character collection's registry and ordering.
struct CidFamily {
  enum class Kind : std::uint8_t {
    AdobeJapan1,
    AdobeGB1,
    AdobeCNS1,
    AdobeKorea1,
    AdobeIdentity,
    Custom,
  };
  Kind kind = Kind::AdobeIdentity;
  // Custom only: copies of the registry and ordering bytes.
  std::vector<std::uint8_t> registry;
  std::vector<std::uint8_t> ordering;

  static CidFamily from_registry_ordering(std::span<const std::uint8_t> registry,
                                          std::span<const std::uint8_t> ordering);
  bool operator==(const CidFamily&) const = default;
};

struct CharacterCollection {
  CidFamily family;
  std::int32_t supplement = 0;
  bool operator==(const CharacterCollection&) const = default;
};

enum class WritingMode : std::uint8_t { Horizontal = 0, Vertical = 1 };

struct CodespaceRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint8_t byte_count = 0;  // 1 to 4
  bool operator==(const CodespaceRange&) const = default;
};

struct Metadata {
  std::optional<CharacterCollection> character_collection;
  std::optional<std::vector<std::uint8_t>> name;
  // Absent: the CMap declared no writing mode, or one other than 0 and 1.
  std::optional<WritingMode> writing_mode;
  bool operator==(const Metadata&) const = default;
};

class CMap {
 public:
  Metadata metadata;
  std::vector<CodespaceRange> codespace_ranges;  // reading order, never consulted by lookups
  PartitionedRanges cid_ranges;
  PartitionedRanges notdef_ranges;
  std::vector<BfRange> bf_ranges;  // all code lengths together, sorted by start
  std::unique_ptr<CMap> base;      // the usecmap parent

  CMap() = default;
  CMap(CMap&&) = default;
  CMap& operator=(CMap&&) = default;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  // Deep copy, base chain included.
  CMap clone() const;

  static CMap identity(WritingMode mode);
  static CMap identity_h() { return identity(WritingMode::Horizontal); }
  static CMap identity_v() { return identity(WritingMode::Vertical); }

  // The CID of a code written with `code_length` bytes (1 to 4): CID ranges,
  // then notdef ranges, then a single-character Unicode mapping, then the base.
  std::optional<std::uint32_t> lookup_cid_code(std::uint32_t code, std::uint8_t code_length) const;
  // The Unicode text of a code: this map's bf ranges, else the base's.
  std::optional<BfValue> lookup_bf_string(std::uint32_t code) const;

  // Number of CMaps in the chain starting here (1 without a base).
  std::size_t chain_length() const;
};

}  // namespace pdf_font::cmap
