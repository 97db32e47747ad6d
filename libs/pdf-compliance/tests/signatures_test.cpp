// Signature checks over the form's field tree and the catalog's /Perms.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

const std::string kPacket = pdfa_fixture::packet("2", "B");

// A form whose one field (object 10) is a signature field with dictionary
// `sig` (object 11).
std::string signed_doc(std::string_view sig, std::string_view catalog_extra = "") {
  // Four braces come out of fmt::format as two, which leaves the {{obj}} marks for
  // fixture::expand. The braces inside `sig` are left alone because it is an argument and not part
  // of the format.
  std::string objects = fmt::format(
      "{{{{obj 10 0}}}}\n<< /FT /Sig /T (s) /V 11 0 R >>\nendobj\n{{{{obj 11 0}}}}\n{}\nendobj\n",
      sig);
  return pdfa_fixture::document(kPacket, objects,
                                "/AcroForm << /Fields [10 0 R] >> " + std::string(catalog_extra));
}

// The bytes must already be expanded. ByteRangeCoversTheWholeFile depends on that, as it needs the
// final file size before the checks run.
Lines all_checks(const std::string& bytes, L level = L::A2b) {
  return pdfa_fixture::run_check_bytes(bytes, level, [&](RunContext& r) {
    check::check_signature_restrictions(r);
    check::check_sig_byterange_coverage(r);
    // The two /Perms checks are not called at part 1, which is why the A1b expectation at the end
    // of this file is empty.
    if (part_of(level) >= 2) {
      check::check_docmdp_signature_restriction(r);
      check::check_perms_dict(r, part_of(level));
    }
  });
}

TEST(Signatures, HandlersAndByteRange) {
  const std::string handler = "6.10|Signature handler 'ACME.Sign' may not be standard(w)";
  const std::string missing = "6.10|Signature value missing /ByteRange";
  // An array of any length, even an empty one, counts as a /ByteRange, while the number 5 counts
  // as missing. Arrays that are not four integers bring no coverage finding, and a signature
  // without /Filter brings no handler finding.
  struct Row {
    std::string sig;
    Lines want;
  } rows[] = {
      {"<< /Filter /Adobe.PPKLite /ByteRange [0 1 2] >>", {}},
      {"<< /Filter /ACME.Sign /ByteRange [] >>", {handler}},
      {"<< /Filter /Adobe.PPKMS >>", {missing}},
      {"<< /Filter /ACME.Sign /ByteRange 5 >>", {handler, missing}},
      {"<< /ByteRange [0 1 2 /x] >>", {}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(all_checks(fixture::expand(signed_doc(r.sig))), r.want) << r.sig;
}

TEST(Signatures, ByteRangeCoversTheWholeFile) {
  // /ByteRange [b1 840 960 l2], l2 chosen so that b2 + l2 is the file size
  // plus `extra`.
  auto with_range = [](int b1, int extra, L level = L::A2b) {
    // The ten letters hold the place of l2. The size isn't known until the document is expanded,
    // and the number that replaces them must not move any offset.
    std::string bytes = fixture::expand(signed_doc(
        fmt::format("<< /Filter /Adobe.PPKLite /ByteRange [{} 840 960 LLLLLLLLLL] >>", b1)));
    // With b2 fixed at 960, this makes b2 + l2 equal the size plus `extra`. For a file of 5,000
    // bytes and an extra of -1, l2 is 4,039 and the sum 4,999.
    int l2 = int(bytes.size()) - 960 + extra;
    // Zero padding to ten digits keeps the file's length, so the size just measured stays true.
    bytes.replace(bytes.find("LLLLLLLLLL"), 10, fmt::format("{:010}", l2));
    return std::pair{all_checks(bytes, level), bytes.size()};
  };
  // Parts 2 and 3 say what the range covers; parts 1 and 4 do not.
  EXPECT_EQ(with_range(10, 4000, L::A4).first, Lines{});
  // Both the start of 10 and the 4,000 bytes too many are wrong, yet neither is reported at these
  // parts.
  EXPECT_EQ(with_range(10, 4000, L::A1b).first, Lines{});
  EXPECT_EQ(with_range(0, 0).first, Lines{});
  // One byte short is enough for a finding, and the wrong start is reported separately and first.
  auto [lines, size] = with_range(10, -1);
  EXPECT_EQ(lines, (Lines{"6.4.3|Signature ByteRange does not start at 0 (starts at 10)",
                          fmt::format("6.4.3|Signature ByteRange does not cover entire file: "
                                      "b2+l2={} but file_size={}",
                                      size - 1, size)}));
}

TEST(Signatures, FieldWalkDepth) {
  // A signature field at the end of a /Kids chain `depth` levels below the top.
  auto nested = [](int depth) {
    std::string objects;
    // Each object names the next as its only kid, so object 100 is the top field and object 100 +
    // depth the signature.
    for (int i = 0; i < depth; ++i)
      objects +=
          fmt::format("{{{{obj {} 0}}}}\n<< /T (n) /Kids [{} 0 R] >>\nendobj\n", 100 + i, 101 + i);
    objects +=
        fmt::format("{{{{obj {} 0}}}}\n<< /FT /Sig /V << /Filter /X >> >>\nendobj\n", 100 + depth);
    return fixture::expand(
        pdfa_fixture::document(kPacket, objects, "/AcroForm << /Fields [100 0 R] >>"));
  };
  const Lines found = {"6.10|Signature handler 'X' may not be standard(w)",
                       "6.10|Signature value missing /ByteRange"};
  // Fifty levels are still walked, down to object 150. One level more is passed over in silence,
  // with no finding about the depth itself.
  EXPECT_EQ(all_checks(nested(50)), found);
  EXPECT_EQ(all_checks(nested(51)), Lines{});
  // A /Kids cycle does not resolve inside itself.
  std::string cycle = fixture::expand(pdfa_fixture::document(
      kPacket,
      "{{obj 100 0}}\n<< /FT /Sig /V << /Filter /X /ByteRange [] >> /Kids [100 0 R] >>\nendobj\n",
      "/AcroForm << /Fields [100 0 R] >>"));
  // The empty /ByteRange leaves the handler warning as the only finding. A second visit to the
  // same field would report it twice.
  EXPECT_EQ(all_checks(cycle).size(), 1u);
  // Shared kids (2^40 paths within the depth bound) are bench/pdfa/pdfa_hostile.py's.
}

TEST(Signatures, PermsAndDocMdpReferences) {
  // The 5 in /Reference is no dictionary and must be skipped without hiding the entry after it.
  const std::string refs =
      "<< /Filter /Adobe.PPKLite /ByteRange [0 1 2] /Reference [5 << /DigestMethod /MD5 "
      "/DigestValue (x) /DigestLocation [1 2] >>] >>";
  // The expected order is location, method, value, which differs from the order the dictionary
  // writes them in.
  const Lines docmdp = {
      "6.1.12|Signature Reference dict contains /DigestLocation with DocMDP present",
      "6.1.12|Signature Reference dict contains /DigestMethod with DocMDP present",
      "6.1.12|Signature Reference dict contains /DigestValue with DocMDP present"};
  EXPECT_EQ(all_checks(fixture::expand(signed_doc(refs, "/Perms << /DocMDP 11 0 R >>"))), docmdp);
  // A /DocMDP that points to a missing object counts as absent, so the same references bring no
  // finding.
  EXPECT_EQ(all_checks(fixture::expand(signed_doc(refs, "/Perms << /DocMDP 99 0 R >>"))), Lines{});
  EXPECT_EQ(all_checks(fixture::expand(signed_doc(refs))), Lines{});

  // This signature has no /Reference and a plain handler, which leaves the keys of /Perms as the
  // only source of findings.
  const std::string sig = "<< /Filter /Adobe.PPKLite /ByteRange [0 1 2] >>";
  auto perms = [&](std::string_view p, L level) {
    return all_checks(fixture::expand(signed_doc(sig, p)), level);
  };
  const std::string invalid = "Catalog /Perms contains invalid key /Foo (only /DocMDP allowed)";
  // /UR3 is accepted with or without /DocMDP, although the message names only /DocMDP.
  EXPECT_EQ(perms("/Perms << /UR3 11 0 R >>", L::A2b), Lines{});
  EXPECT_EQ(perms("/Perms << /UR3 11 0 R /DocMDP 11 0 R >>", L::A4), Lines{});
  // The rule id depends on the part, 6.1.12 at part 3 and 6.1.11 at part 4, while the message
  // stays the same. A valid /DocMDP beside the bad key doesn't excuse it.
  EXPECT_EQ(perms("/Perms << /Foo 1 /DocMDP 11 0 R >>", L::A3b), Lines{"6.1.12|" + invalid});
  EXPECT_EQ(perms("/Perms << /Foo 1 >>", L::A4e), Lines{"6.1.11|" + invalid});
  EXPECT_EQ(perms("/Perms << /Foo 1 >>", L::A1b), Lines{});
}

}  // namespace
