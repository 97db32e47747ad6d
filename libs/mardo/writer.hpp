// Serialisation of objects and whole documents.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "mardo/object.hpp"
#include "mardo/xref.hpp"

namespace tarnwick_mardo {

using IoResult = std::expected<void, IoError>;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult write_all(std::span<const std::uint8_t> bytes) = 0;
  virtual IoResult flush() { return {}; }
};

class MemorySink final : public ByteSink {
 public:
  Bytes data;
  IoResult write_all(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return {};
  }
};

// Counts the bytes passed on and gathers small writes into blocks of 8192 bytes,
// so that offsets come from the running count and nothing is read back.
class CountingWrite {
 public:
  // The buffer grows as written: most writers are small (an appearance
  // stream, one object's bytes), and a block reserved up front for each
  // costs more than the writing.
  explicit CountingWrite(ByteSink& inner) : inner_(inner) {}
  ~CountingWrite() { (void)flush(); }

  std::uint64_t position = 0;

  void put(std::string_view s) {
    position += s.size();
    pending_.append(s);
    if (pending_.size() >= kBlock) drain();
  }
  void put(char c) {
    ++position;
    pending_.push_back(c);
  }
  void put_bytes(std::span<const std::uint8_t> b);
  // The first failure of the sink, if any; nothing is written after one.
  const IoResult& status() const { return status_; }
  IoResult flush();

 private:
  static constexpr std::size_t kBlock = 8192;
  void drain();
  ByteSink& inner_;
  std::string pending_;
  IoResult status_{};
};

namespace writer {
void write_object(CountingWrite& out, const Object& object);
void write_dictionary(CountingWrite& out, const Dictionary& dict);
void write_indirect_object(CountingWrite& out, std::uint32_t number, std::uint16_t generation,
                           const Object& object, Xref& xref);
IoResult write_binary_mark(CountingWrite& out, std::span<const std::uint8_t> mark);
void write_xref(CountingWrite& out, const Xref& xref);
// The data of a cross-reference stream and its /Index array.
std::pair<Bytes, Object> create_xref_steam(const Xref& xref);
// One object as bytes, as the content encoder and tests use it.
std::string object_bytes(const Object& object);
}  // namespace writer

struct XrefSection {
  std::uint32_t first_id = 0;
  std::vector<XrefEntry> entries;
  void write_xref_section(CountingWrite& out) const;
};

}  // namespace tarnwick_mardo
