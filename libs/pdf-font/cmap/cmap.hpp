// The in-memory CMap: code-to-CID and code-to-Unicode tables, metadata and an
// optional base CMap. Built once by a reader (text or binary) and never changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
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

// The UTF-16 units of one bf destination. Almost every destination is one or
// two units, and the built-in maps hold tens of thousands of them: short ones
// live inline so building a map does not allocate once per range.
class Utf16Units {
 public:
  Utf16Units() = default;
  Utf16Units(std::initializer_list<std::uint16_t> units) { assign(units.begin(), units.end()); }
  explicit Utf16Units(std::span<const std::uint16_t> units) {
    assign(units.data(), units.data() + units.size());
  }
  Utf16Units(const std::vector<std::uint16_t>& units) : Utf16Units(std::span(units)) {}
  Utf16Units(const Utf16Units& o) : Utf16Units(std::span(o.data(), o.size())) {}
  Utf16Units(Utf16Units&& o) noexcept : size_(o.size_), store_(o.store_) { o.size_ = 0; }
  Utf16Units& operator=(const Utf16Units& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  Utf16Units& operator=(Utf16Units&& o) noexcept {
    if (this != &o) {
      release();
      size_ = o.size_;
      store_ = o.store_;
      o.size_ = 0;
    }
    return *this;
  }
  ~Utf16Units() { release(); }

  // Replaces the contents with [first, last), which must not lie in this object.
  void assign(const std::uint16_t* first, const std::uint16_t* last) {
    const std::size_t n = std::size_t(last - first);
    Store next{};
    if (n > kInline) next.heap = new std::uint16_t[n];
    std::copy(first, last, n > kInline ? next.heap : next.inline_units);
    release();
    store_ = next;
    size_ = n;
  }

  const std::uint16_t* data() const { return size_ > kInline ? store_.heap : store_.inline_units; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint16_t* begin() const { return data(); }
  const std::uint16_t* end() const { return data() + size_; }
  std::uint16_t operator[](std::size_t i) const { return data()[i]; }
  std::uint16_t back() const { return data()[size_ - 1]; }

  friend bool operator==(const Utf16Units& a, const Utf16Units& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const Utf16Units& a, const std::vector<std::uint16_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::size_t kInline = 4;
  void release() {
    if (size_ > kInline) delete[] store_.heap;
    size_ = 0;
  }
  std::size_t size_ = 0;
  union Store {
    std::uint16_t inline_units[kInline];
    std::uint16_t* heap;
  } store_{};
};

// A code range with Unicode text: `dst` (UTF-16 units) is the text of `start`;
// code c maps to `dst` with its last unit increased by c - start.
struct BfRange {
  Utf16Units dst;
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

// Roughly the bytes a map holds, its base chain included, for callers that
// keep maps under a budget.
std::size_t bytes_held(const CMap& cmap);

}  // namespace pdf_font::cmap
