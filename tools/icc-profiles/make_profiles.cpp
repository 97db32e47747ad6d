// Build-time generator of the two embedded ICC profiles, written as a C++
// source with byte arrays:
//  - a CMYK input profile (v2, Lab PCS, A2B0 as a 16-bit table on a 6-point
//    grid) modelled on the published characterisation of offset printing on
//    coated paper (ISO 12647-2, paper type 1/2): the Lab values of paper, the
//    primaries and their two- and three-colour overprints, combined by a
//    Yule-Nielsen modified Neugebauer model with a 14 % mid-tone value increase;
//  - an identity Lab abstract profile (v4) from lcms2's own constructor.
// Usage: make_profiles <output.cpp>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

std::array<double, 3> lab_to_xyz(double L, double a, double b) {
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inv = [](double t) {
    return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
  };
  return {kD50[0] * inv(fx), kD50[1] * inv(fy), kD50[2] * inv(fz)};
}

std::array<double, 3> xyz_to_lab(const std::array<double, 3>& xyz) {
  auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Lab (D50) of the eight ink combinations without black, indexed by bits C=1, M=2, Y=4.
constexpr double kPrimaries[8][3] = {
    {95, 0, -2},     // paper
    {55, -37, -50},  // C
    {48, 74, -3},    // M
    {24, 22, -46},   // C+M
    {89, -5, 93},    // Y
    {50, -65, 27},   // C+Y
    {47, 68, 48},    // M+Y
    {23, 0, 0},      // C+M+Y
};
constexpr double kBlack[3] = {16, 0, 0};
constexpr double kYuleNielsen = 2.0;

struct Model {
  std::array<double, 3> paper;
  std::array<std::array<double, 3>, 16> xyz_root;  // XYZ^(1/n) of the 16 primaries
};

Model make_model() {
  Model m{};
  const auto paper = lab_to_xyz(kPrimaries[0][0], kPrimaries[0][1], kPrimaries[0][2]);
  m.paper = paper;
  const auto black = lab_to_xyz(kBlack[0], kBlack[1], kBlack[2]);
  for (int i = 0; i < 16; ++i) {
    const auto& p = kPrimaries[i & 7];
    auto xyz = lab_to_xyz(p[0], p[1], p[2]);
    if (i & 8) {
      // Black over other inks: multiply by black's transmittance over paper.
      for (int c = 0; c < 3; ++c) xyz[c] *= black[c] / paper[c];
    }
    for (int c = 0; c < 3; ++c) m.xyz_root[i][c] = std::pow(xyz[c], 1 / kYuleNielsen);
  }
  return m;
}

double dot_gain(double t) { return t + 0.56 * t * (1 - t); }

int sample_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* m = static_cast<const Model*>(cargo);
  double a[4];
  for (int i = 0; i < 4; ++i) a[i] = dot_gain(in[i] / 65535.0);
  std::array<double, 3> acc{0, 0, 0};
  for (int s = 0; s < 16; ++s) {
    double w = 1;
    for (int i = 0; i < 4; ++i) w *= (s >> i & 1) ? a[i] : 1 - a[i];
    for (int c = 0; c < 3; ++c) acc[c] += w * m->xyz_root[s][c];
  }
  for (auto& v : acc) v = std::pow(v, kYuleNielsen);
  // Media-relative colorimetry: the paper is the PCS white.
  for (int c = 0; c < 3; ++c) acc[c] *= kD50[c] / m->paper[c];
  const auto lab = xyz_to_lab(acc);
  const cmsCIELab cl{lab[0], lab[1], lab[2]};
  cmsFloat2LabEncodedV2(out, &cl);
  return 1;
}

void set_text(cmsHPROFILE h, cmsTagSignature sig, const wchar_t* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetWide(mlu, "en", "US", text);
  cmsWriteTag(h, sig, mlu);
  cmsMLUfree(mlu);
}

std::vector<unsigned char> save(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(h, nullptr, &size)) return {};
  std::vector<unsigned char> bytes(size);
  if (!cmsSaveProfileToMem(h, bytes.data(), &size)) return {};
  return bytes;
}

std::vector<unsigned char> make_cmyk() {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
  set_text(h, cmsSigProfileDescriptionTag, L"tarnwick coated offset CMYK");
  set_text(h, cmsSigCopyrightTag, L"No copyright, use freely");
  const auto paper = lab_to_xyz(kPrimaries[0][0], kPrimaries[0][1], kPrimaries[0][2]);
  const cmsCIEXYZ white{paper[0], paper[1], paper[2]};
  cmsWriteTag(h, cmsSigMediaWhitePointTag, &white);

  static const Model model = make_model();
  cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 6, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sample_cmyk, const_cast<Model*>(&model), 0);
  cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut);
  cmsWriteTag(h, cmsSigAToB0Tag, pipe);
  cmsPipelineFree(pipe);
  auto bytes = save(h);
  cmsCloseProfile(h);
  return bytes;
}

std::vector<unsigned char> make_lab() {
  cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
  auto bytes = save(h);
  cmsCloseProfile(h);
  return bytes;
}

void write_array(FILE* f, const char* name, const std::vector<unsigned char>& bytes) {
  std::fprintf(f, "extern const unsigned char %s[] = {", name);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(f, "%s%u,", i % 20 == 0 ? "\n" : "", bytes[i]);
  std::fprintf(f, "\n};\nextern const unsigned long %s_size = %zu;\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
    return 2;
  }
  const auto cmyk = make_cmyk();
  const auto lab = make_lab();
  if (cmyk.empty() || lab.empty()) {
    std::fprintf(stderr, "make_profiles: profile creation failed\n");
    return 1;
  }
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  std::fprintf(
      f, "// Generated by tools/icc-profiles; do not edit.\nnamespace pdf_interpret::color {\n");
  write_array(f, "kCmykProfile", cmyk);
  write_array(f, "kLabProfile", lab);
  std::fprintf(f, "}  // namespace pdf_interpret::color\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
