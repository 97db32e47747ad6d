// Decoding a stream through its /Filter chain.
#include "mardo/filters/filters.hpp"
#include "mardo/filters/names.hpp"

namespace tarnwick_mardo {

namespace {

enum class Filter { RunLength, AsciiHex, Ccitt, Dct, Jpx, Lzw, Flate, Jbig2, Ascii85, Unknown };

// Abbreviated names are those of inline images; other readers accept them on
// streams too, so a stream under one decodes here as it reads there.
Filter filter_of(std::string_view name) {
  static constexpr std::pair<std::string_view, Filter> kNames[] = {
      {"DCTDecode", Filter::Dct},
      {"JPXDecode", Filter::Jpx},
      {"LZWDecode", Filter::Lzw},
      {"FlateDecode", Filter::Flate},
      {"JBIG2Decode", Filter::Jbig2},
      {"ASCII85Decode", Filter::Ascii85},
      {"ASCIIHexDecode", Filter::AsciiHex},
      {"CCITTFaxDecode", Filter::Ccitt},
      {"RunLengthDecode", Filter::RunLength}};
  // Expanding first lets the table hold the full spellings alone.
  name = full_filter_name(name);
  for (const auto& [n, f] : kNames) {
    if (n == name) return f;
  }
  return Filter::Unknown;
}

// Applies one filter of the chain. Only Flate and LZW pass through the predictor, after
// decompression, because prediction was applied before compressing.
Result<Bytes> run_filter(std::string_view name, std::span<const std::uint8_t> in,
                         const Dictionary* params) {
  using namespace filters;
  switch (filter_of(name)) {
    case Filter::Flate: {
      MARDO_TRY(out, flate_decode(in));
      return decompress_predictor(std::move(out), params);
    }
    case Filter::Lzw: {
      MARDO_TRY(out, lzw_decode(in, params));
      return decompress_predictor(std::move(out), params);
    }
    case Filter::Ascii85:
      return ascii85_decode(in);
    case Filter::AsciiHex:
      return ascii_hex_decode(in);
    case Filter::RunLength:
      return run_length_decode(in);
    case Filter::Ccitt:
      return ccitt_fax_decode(in, params);
    case Filter::Jbig2:
      return jbig2_decode(in);
    case Filter::Jpx:
      return jpx_decode(in);
    case Filter::Dct:
      // The JPEG data is copied through still encoded, so the result is not image samples.
      return Bytes(in.begin(), in.end());
    case Filter::Unknown:
      break;
  }
  return std::unexpected(Error::unimplemented("decompression algorithms"));
}

}  // namespace

// A missing /Filter is an error here, not an empty list. A reference in place of a name or array
// is not followed but refused as a wrong type. The views stay valid only while the dictionary's
// entries are unchanged.
Result<std::vector<std::string_view>> Stream::filters() const {
  MARDO_TRY(filter, dict.get("Filter"));
  std::vector<std::string_view> out;
  if (const Name* n = filter->name()) {
    out.push_back(n->bytes);
  } else if (const Array* a = filter->array()) {
    out.reserve(a->size());
    for (const Object& o : *a) {
      const Name* n = o.name();
      if (!n) return std::unexpected(Error::object_type("Name", o.kind_name()));
      out.push_back(n->bytes);
    }
  } else {
    return std::unexpected(Error::object_type("Name or Array", filter->kind_name()));
  }
  return out;
}

Result<Bytes> Stream::decompressed_content() const {
  // One dictionary serves every filter; an array gives each filter its own entry.
  const Object* parms = dict.find("DecodeParms");
  const Dictionary* shared = parms ? parms->dict() : nullptr;
  const Array* per_filter = parms ? parms->array() : nullptr;
  MARDO_TRY(names, filters());
  // Reached with an empty /Filter array; a stream without /Filter has already returned the error
  // from filters().
  if (names.empty()) return content;
  Bytes data;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Dictionary* params = shared;
    // An array shorter than the filter list, or an entry that is not a dictionary, leaves that
    // filter without parameters.
    if (per_filter) params = i < per_filter->size() ? (*per_filter)[i].dict() : nullptr;
    // The first filter reads the stored bytes in place and later ones read the previous output,
    // which is replaced only once the filter has returned.
    const std::span<const std::uint8_t> in = i == 0 ? std::span<const std::uint8_t>(content) : data;
    MARDO_TRY(out, run_filter(names[i], in, params));
    data = std::move(out);
  }
  return data;
}

// A stream without /Filter also takes the fallback, since decoding it reports an error, and so
// yields its content unchanged.
Bytes Stream::decoded_or_stored() const {
  auto decoded = decompressed_content();
  return decoded ? std::move(*decoded) : content;
}

Result<void> Stream::decompress() {
  MARDO_TRY(data, decompressed_content());
  // Runs only after decoding succeeded, so a failure leaves dictionary and content as they were.
  // set_content updates /Length alone, hence the explicit removals.
  dict.remove("DecodeParms");
  dict.remove("Filter");
  set_content(std::move(data));
  return {};
}

}  // namespace tarnwick_mardo
