/*
 * Maps filter names to Filter values and runs one filter over a buffer, turning entries of the
 * parameter dictionary into typed records for the decoders that need them. The general-purpose
 * decoders leave plain bytes in one optional, while the fax, JPEG and JPEG 2000 adapters also
 * report image information. Failures of both groups meet at the end of the dispatcher, which logs
 * them and picks the failure kind. JBIG2 results and outputs stopped at the size limit return
 * earlier, by paths of their own.
 */
#include "pdf-syntax/filter/filter.hpp"

#include <cstdint>

#include "pdf-syntax/filter/ascii_85.hpp"
#include "pdf-syntax/filter/ascii_hex.hpp"
#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/filter/flate.hpp"
#include "pdf-syntax/filter/jbig2.hpp"
#include "pdf-syntax/filter/jpx.hpp"
#include "pdf-syntax/filter/lzw.hpp"
#include "pdf-syntax/filter/run_length.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

struct NameEntry {
  std::string_view name;
  Filter filter;
};

// Searched from the top by exact, case-sensitive comparison, so several spellings may lead to one
// Filter. JBIG2Decode, JPXDecode and Crypt are matched by their full names alone.
constexpr NameEntry kNames[] = {
    {"ASCIIHexDecode", Filter::AsciiHexDecode},
    {"AHx", Filter::AsciiHexDecode},
    {"ASCII85Decode", Filter::Ascii85Decode},
    {"A85", Filter::Ascii85Decode},
    {"LZWDecode", Filter::LzwDecode},
    {"LZW", Filter::LzwDecode},
    {"FlateDecode", Filter::FlateDecode},
    {"Fl", Filter::FlateDecode},
    {"RunLengthDecode", Filter::RunLengthDecode},
    {"RL", Filter::RunLengthDecode},
    {"CCITTFaxDecode", Filter::CcittFaxDecode},
    {"CCF", Filter::CcittFaxDecode},
    {"JBIG2Decode", Filter::Jbig2Decode},
    {"DCTDecode", Filter::DctDecode},
    {"DCT", Filter::DctDecode},
    {"JPXDecode", Filter::JpxDecode},
    {"Crypt", Filter::Crypt},
};

// The bytes an image's last filter inflates to, its rows before any predictor
// is undone; 0 when unknown.
size_t inflated_size(const filter::LzwFlateParams& p, const ImageDecodeOptions& o) {
  // The image's dimensions describe the output of the last filter; an earlier one yields the input
  // of the next filter, whose size they do not tell.
  if (!o.last_filter || o.height == 0) return 0;
  // The factors come from the file and their product can pass 64 bits, so it is formed in 128 bits
  // and compared with the limit before it is narrowed.
  unsigned __int128 row_bits = 0;
  if (p.predictor == 1) {
    if (!o.bits_per_component || !o.num_components) return 0;
    row_bits = static_cast<unsigned __int128>(o.width) * *o.num_components * *o.bits_per_component;
  } else {
    // With a predictor the rows are laid out by the filter's own parameters, not by the image's
    // width and components.
    row_bits = static_cast<unsigned __int128>(p.columns) * p.colors * p.bits_per_component;
  }
  // Rows end on whole bytes, and PNG predictors (10 and up) put one tag byte before each. For 100
  // columns, 3 colours, 8 bits and predictor 15 that is 2400 bits, or 300 bytes plus 1; 50 such
  // rows give 15050.
  const unsigned __int128 row = (row_bits + 7) / 8 + (p.predictor >= 10 ? 1 : 0);
  const unsigned __int128 total = row * o.height;
  // A size past half the address range counts as unknown. The value is a hint for the Flate
  // buffer: output that runs past it still decodes.
  return total > (SIZE_MAX >> 1) ? 0 : static_cast<size_t>(total);
}

}  // namespace

std::optional<Filter> filter_from_name(std::span<const uint8_t> name) {
  const std::string_view text = as_text(name);
  for (const auto& e : kNames)
    if (e.name == text) return e.filter;
  // Bytes that are not valid UTF-8 never reach the log; a fixed placeholder takes their place.
  TW_WARN("pdf_syntax::filter", "unknown filter: {}",
          is_valid_utf8(name) ? text : std::string_view("{non-ascii key}"));
  return std::nullopt;
}

std::optional<Filter> filter_from_name(const Name& name) {
  return filter_from_name(name.as_bytes());
}

std::expected<FilterResult, DecodeFailure> filter_apply(Filter f, Bytes input, const Dict& params,
                                                        const ImageDecodeOptions& options) {
  // Stays empty until a decoder succeeds; a case that breaks with it empty ends in the warning and
  // failure at the bottom.
  std::optional<std::vector<uint8_t>> out;
  switch (f) {
    case Filter::AsciiHexDecode:
    case Filter::Ascii85Decode:
      out = filter::decode_general(f, input, {});
      break;
    case Filter::RunLengthDecode:
    case Filter::LzwDecode:
    case Filter::FlateDecode: {
      // The stream's limit is the decoders' cap: output stopped there passes the limit.
      bool reached = false;
      // Run-length data goes straight to its decoder, because decode_general passes no output cap
      // on to it.
      if (f == Filter::RunLengthDecode) {
        if (!options.max_output) {
          out = filter::run_length::decode(input);
        } else if ((out = filter::run_length::decode(input, options.max_output))) {
          // Reaching the cap already counts as too much, since the cap is one more than the
          // allowed size: with max_output 1001, 1000 bytes pass and 1001 do not.
          reached = out->size() >= options.max_output;
        }
      } else {
        filter::LzwFlateParams p = filter::read_lzw_flate_params(params);
        p.max_output = options.max_output;
        // Points at a local, so it is valid only during the decode call below.
        p.reached_max_output = &reached;
        if (f == Filter::FlateDecode) p.expected_output = inflated_size(p, options);
        out = filter::decode_general(f, input, p);
      }
      // Must come before the result is used: Flate returns an empty vector, not a failure, when it
      // stops at the cap, and that would otherwise pass as a successful decode.
      if (reached) {
        TW_WARN("pdf_syntax::filter", "decoded stream passes {} bytes, stopping decode",
                options.max_output - 1);
        return std::unexpected(DecodeFailure{DecodeFailure::Kind::SizeLimitExceeded,
                                             options.max_output, options.max_output - 1});
      }
    } break;
    case Filter::Jbig2Decode: {
      // A globals stream that does not decode is left out; the page may not need it. One
      // over the decode limit is reported as the image's own data would be.
      std::optional<std::vector<uint8_t>> globals;
      if (auto stream = params.get<Stream>("JBIG2Globals")) {
        auto g = stream->decoded_image(ImageDecodeOptions{});
        if (g)
          globals = std::move(g->data);
        else if (g.error().kind == DecodeFailure::Kind::SizeLimitExceeded)
          return std::unexpected(g.error());
      }
      // Only a view, so the vector above has to outlive the decode call. It stays empty when there
      // are no usable globals, which differs from globals of zero length.
      std::optional<Bytes> globals_view;
      if (globals) globals_view = Bytes(*globals);
      if (auto page = filter::jbig2::decode(input, globals_view))
        return FilterResult{std::move(*page), std::nullopt};
      // No warning for JBIG2.
      return std::unexpected(DecodeFailure{DecodeFailure::Kind::ImageDecode});
    }
    case Filter::CcittFaxDecode:
    case Filter::DctDecode:
    case Filter::JpxDecode: {
      std::optional<filter::DecodedImage> image;
      if (f == Filter::CcittFaxDecode)
        image = filter::ccitt::decode(input, filter::read_fax_params(params), options);
      else if (f == Filter::DctDecode)
        image = filter::dct::decode(input, {params.get<uint8_t>("ColorTransform")}, options);
      else
        image = filter::jpx::decode(input, options);
      if (image) return FilterResult{std::move(image->data), std::move(image->info)};
      break;
    }
    case Filter::Crypt:
      // The stream layer decrypted the data with the filter this entry names.
      out.emplace(input.begin(), input.end());
      break;
  }
  // Tests whether there is a result, not its size: a stream that decodes to zero bytes is a
  // success.
  if (out) return FilterResult{std::move(*out), std::nullopt};
  TW_WARN("pdf_syntax::filter", "failed to apply filter {}", log_name(f));
  return std::unexpected(DecodeFailure{is_image_filter(f) ? DecodeFailure::Kind::ImageDecode
                                                          : DecodeFailure::Kind::StreamDecode});
}

std::string_view log_name(Filter filter) {
  switch (filter) {
    case Filter::AsciiHexDecode:
      return "ascii_hex";
    case Filter::Ascii85Decode:
      return "ascii_85";
    case Filter::LzwDecode:
      return "lzw";
    case Filter::FlateDecode:
      return "flate";
    case Filter::RunLengthDecode:
      return "run-length";
    case Filter::CcittFaxDecode:
      return "ccit_fax";
    case Filter::Jbig2Decode:
      return "jbig2";
    case Filter::DctDecode:
      return "dct";
    case Filter::JpxDecode:
      return "jpx";
    case Filter::Crypt:
      return "crypt";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers can
  // point out an enumerator that lacks a name.
  return "unknown";
}

bool is_image_filter(Filter filter) {
  return filter == Filter::CcittFaxDecode || filter == Filter::Jbig2Decode ||
         filter == Filter::DctDecode || filter == Filter::JpxDecode;
}

namespace filter {

ccitt::FaxParams read_fax_params(const Dict& params) {
  ccitt::FaxParams p;
  p.k = params.get<int32_t>("K");
  if (auto columns = params.get<size_t>("Columns")) p.columns = static_cast<uint32_t>(*columns);
  p.rows = params.get<uint32_t>("Rows");
  p.end_of_block = params.get<bool>("EndOfBlock");
  p.end_of_line = params.get<bool>("EndOfLine");
  p.encoded_byte_align = params.get<bool>("EncodedByteAlign");
  p.black_is_1 = params.get<bool>("BlackIs1");
  return p;
}

// Fills only what the dictionary can say; the output cap, its flag and the expected size are left
// for filter_apply to set.
LzwFlateParams read_lzw_flate_params(const Dict& params) {
  LzwFlateParams p;
  if (auto v = params.get<uint8_t>("Predictor")) p.predictor = *v;
  if (auto v = params.get<uint8_t>("Colors")) p.colors = *v;
  if (auto v = params.get<uint8_t>("BitsPerComponent")) p.bits_per_component = *v;
  if (auto v = params.get<size_t>("Columns")) p.columns = *v;
  if (auto v = params.get<uint8_t>("EarlyChange")) p.early_change = *v != 0;
  return p;
}

std::optional<std::vector<uint8_t>> decode_general(Filter f, std::span<const uint8_t> data,
                                                   const LzwFlateParams& params) {
  switch (f) {
    case Filter::AsciiHexDecode:
      return ascii_hex::decode(data);
    case Filter::Ascii85Decode:
      return ascii_85::decode(data);
    case Filter::RunLengthDecode:
      // The parameters are not used here, so a caller that needs a cap has to call the run-length
      // decoder itself.
      return run_length::decode(data);
    case Filter::LzwDecode:
      return lzw::decode(data, params);
    case Filter::FlateDecode:
      return flate::decode(data, params);
    default:
      return std::nullopt;
  }
}

}  // namespace filter
}  // namespace pdf_syntax
