/*
 * Exposes engine results to Python as small classes with read-only attributes. The wrap_ functions
 * at the end move a C++ value into a boxed object, and the getters, methods and reprs reach it
 * again through unbox. A class is created on the first call of its accessor, which VALUE_CLASS
 * generates from the getter and method tables. For rendered images, the pixels attribute, Pillow,
 * NumPy and file output all take their data from pixels_bytes. That function may give up the
 * canvas on its first run, after which the kept picture in HeldImage is the source for later
 * calls.
 */
#include <fmt/core.h>
#include <sys/mman.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "args.hpp"
#include "py_class.hpp"
#include "reading.hpp"

namespace tarnwick_py {

namespace {

using pdf_engine::BookmarkItem;
using pdf_engine::PageGeometry;
using pdf_engine::TextBlock;
using pdf_engine::TextSpan;
using pdf_engine::render::RenderedPage;
using pdf_render::raster::PageImage;

// The cast through void* lets a function with four parameters sit in a PyMethodDef. The
// interpreter picks the real signature from the flags, so an entry built with this must carry
// METH_FASTCALL | METH_KEYWORDS; other flags would call the function with the wrong arguments.
PyCFunction fastcall(PyObject* (*f)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(f));
}

// Malformed UTF-8 becomes U+FFFD instead of raising, so damaged text in a PDF stays readable from
// Python.
PyObject* str_of(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

PyObject* optional_str(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return str_of(*s);
}

PyObject* rect_tuple(const pdf_syntax::Rect& r) {
  return Py_BuildValue("(dddd)", r.x0, r.y0, r.x1, r.y1);
}

#ifdef MADV_POPULATE_WRITE
// Faults in the pages of [from, to) (page-aligned) by one request, from the
// first one not yet resident: asking for resident pages still walks each of
// them, which for a block the host heap hands out again costs more than the
// look-up.
void populate(std::uintptr_t from, std::uintptr_t to, std::uintptr_t page) {
  // mincore writes one byte for each page, so with 4 KB pages one round looks at up to 4 MB.
  unsigned char resident[1024];
  for (std::uintptr_t at = from; at < to;) {
    const std::uintptr_t n = std::min<std::uintptr_t>((to - at) / page, sizeof resident);
    // A failed look-up just ends the attempt. Nothing depends on it, because the copy that follows
    // faults the pages in by itself.
    if (::mincore(reinterpret_cast<void*>(at), n * page, resident) != 0) break;
    for (std::uintptr_t i = 0; i < n; ++i)
      if (!(resident[i] & 1)) {
        // The request runs from the first missing page to the very end, whatever is resident
        // beyond it. If pages 0 to 9 are in and page 10 is not, it starts at page 10 and the
        // search stops there. The result is ignored, as a refusal only means ordinary faults
        // later.
        at += i * page;
        ::madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE);
        return;
      }
    at += n * page;
  }
}
#endif

// What a RenderedImage holds: the page, and once its canvas has been given
// back while the first picture was written, that picture, which later calls
// copy.
struct HeldImage {
  PageImage image;
  // An owned reference, null until a picture has been written by a path that gives the canvas
  // back.
  PyObject* rgba = nullptr;

  explicit HeldImage(PageImage p) : image(std::move(p)) {}
  // The exchange leaves the source with null, so that its destructor does not drop the reference
  // the new object now owns.
  HeldImage(HeldImage&& o) noexcept
      : image(std::move(o.image)), rgba(std::exchange(o.rgba, nullptr)) {}
  // A member-wise copy would share rgba without counting it, and the two destructors would release
  // it twice.
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  // Dropping the reference may free a Python object, so a HeldImage that holds one must be
  // destroyed with the GIL held.
  ~HeldImage() { Py_XDECREF(rgba); }
};

// Blocks past the host allocator's largest mapping threshold are mappings of
// their own, unmapped when freed.
constexpr std::uintptr_t kOwnMapping = std::uintptr_t{32} << 20;

#ifdef MADV_HUGEPAGE
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;

// Asks for huge pages over the whole 2 MB pages of [from, to) when none of
// its memory is resident yet, and says whether it did. First touches of small
// pages cost more than the copy itself (about 3 ms a MB here, against 0.3 for
// huge pages): a first render's 8 MB picture took 8 ms to write, 0.4 ms on
// memory touched before.
bool advise_huge(std::uint8_t* from, std::uint8_t* to) {
  // The start is rounded up and the end down, so that neighbouring heap memory is not touched. A
  // block from 3 MB to 9 MB gives 4 MB to 8 MB; one without a whole aligned 2 MB page gives b <= a
  // and is turned down.
  const auto a = (reinterpret_cast<std::uintptr_t>(from) + kHuge - 1) / kHuge * kHuge;
  const auto b = reinterpret_cast<std::uintptr_t>(to) / kHuge * kHuge;
  if (b <= a) return false;
  // With 4 KB pages, 512 entries cover exactly one huge page per look-up.
  unsigned char resident[512];
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (std::uintptr_t at = a; at < b;) {
    const std::uintptr_t n = std::min<std::uintptr_t>((b - at) / page, sizeof resident);
    // A failed look-up counts as a no, and the picture is then written on pages of the usual size.
    if (::mincore(reinterpret_cast<void*>(at), n * page, resident) != 0) return false;
    for (std::uintptr_t i = 0; i < n; ++i)
      if (resident[i] & 1) return false;
    at += n * page;
  }
  // True only if the kernel took the advice. The caller uses this to decide whether there is
  // anything to withdraw after the write.
  return ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE) == 0;
}

// Takes the advice back from a written block the heap may hand out again
// (one under the mapping threshold), so that it does not outlive the bytes
// object: the pages already in keep their size.
void unadvise_huge(std::uint8_t* from, std::uint8_t* to) {
  // A larger block is unmapped when it is freed and its advice goes with it. A block of exactly 32
  // MB still has the advice withdrawn.
  if (std::uintptr_t(to - from) > kOwnMapping) return;
  // The rounding must stay the same as in advise_huge, so that exactly the advised range is taken
  // back.
  const auto a = (reinterpret_cast<std::uintptr_t>(from) + kHuge - 1) / kHuge * kHuge;
  const auto b = reinterpret_cast<std::uintptr_t>(to) / kHuge * kHuge;
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_NOHUGEPAGE);
}
#else
// Answering false tells pixels_bytes that no advice was given, so it needs no conditional code of
// its own.
bool advise_huge(std::uint8_t*, std::uint8_t*) { return false; }
void unadvise_huge(std::uint8_t*, std::uint8_t*) {}
#endif

// Faults in the pages of [from, to) by one request, rather than one fault at
// a time as a copy reaches them: a new bytes object's memory is often fresh
// from the system.
void prefault(std::uint8_t* from, std::uint8_t* to) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages inside the block are requested; the partial ones at either end are left to
  // the copy.
  const auto a = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
  const auto b = reinterpret_cast<std::uintptr_t>(to) / page * page;
  // Ranges of 1 MB or less are not worth the system calls. In a tiny block a can lie past b, and
  // adding to a rather than computing b - a keeps the unsigned arithmetic from wrapping to a huge
  // size.
  if (b > a + (std::uintptr_t{1} << 20)) populate(a, b, page);
#else
  (void)from;
  (void)to;
#endif
}

// A new bytes object each call. The first is written straight from the
// canvas, which goes back to the system as it is read (the canvas and the
// picture never both whole); later ones copy the first.
PyObject* pixels_bytes(HeldImage& held) {
  const PageImage& p = held.image;
  // The bytes start out uninitialised, so every path below has to fill all of them before the
  // object reaches Python.
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(p.byte_size()));
  if (!out) return nullptr;
  auto* dst = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out));
  std::uint8_t* const end = dst + p.byte_size();
  // A first picture that big lands in a fresh mapping, each of whose pages
  // would cost a first touch (over 1 ms a MB here): the canvas hands its
  // pages over instead of being copied.
  if (!held.rgba && p.byte_size() > kOwnMapping && held.image.move_rgba_to(dst)) {
    // The canvas has given its pages away, so this picture is now the source for later calls. It
    // therefore carries two references, one for the caller and one for held. Sharing it is sound
    // because bytes objects are immutable.
    Py_INCREF(out);
    held.rgba = out;
    return out;
  }
  // This has to come before anything is written: the advice shapes how pages are first brought in,
  // and advise_huge declines once any of them is resident.
  const bool huge = advise_huge(dst, end);
  if (held.image.releasable()) {
    // prefault is passed along instead of being called on the whole range first, which would make
    // the entire picture resident while the canvas is still complete.
    held.image.write_rgba_releasing(dst, prefault);
    Py_INCREF(out);
    // Without this reference the pixels would survive only in the caller's object, since the
    // canvas has been released.
    held.rgba = out;
  } else {
    // The canvas stays as it is on this path, so the new object is not kept. The source is the
    // kept picture if there is one, otherwise the canvas.
    prefault(dst, end);
    if (held.rgba)
      std::memcpy(dst, PyBytes_AS_STRING(held.rgba), p.byte_size());
    else
      p.write_rgba(dst);
  }
  // Withdrawn only after the write, because the advice has to be in force while the pages are
  // touched for the first time.
  if (huge) unadvise_huge(dst, end);
  return out;
}

// ---- RenderedImage

PyObject* image_width(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(unbox<HeldImage>(self).image.width());
}
PyObject* image_height(PyObject* self, void*) {
  return PyLong_FromUnsignedLong(unbox<HeldImage>(self).image.height());
}
PyObject* image_pixels(PyObject* self, void*) { return pixels_bytes(unbox<HeldImage>(self)); }

// Pillow is imported before the pixels are produced, so a missing installation raises its import
// error without the cost of a picture or the loss of the canvas.
PyObject* to_pil_impl(PyObject* self) {
  HeldImage& held = unbox<HeldImage>(self);
  const PageImage& p = held.image;
  PyObject* module = PyImport_ImportModule("PIL.Image");
  if (!module) return nullptr;
  PyObject* data = pixels_bytes(held);
  PyObject* result = nullptr;
  if (data) {
    // Pillow expects the size as (width, height), the reverse of the NumPy shape. The k format
    // reads an unsigned long from the variadic arguments, which is why both values are cast.
    result = PyObject_CallMethod(module, "frombytes", "s(kk)O", "RGBA",
                                 static_cast<unsigned long>(p.width()),
                                 static_cast<unsigned long>(p.height()), data);
    Py_DECREF(data);
  }
  Py_DECREF(module);
  return result;
}

// C++ has no arrays of length zero, so a dummy entry gives the span an address while its length of
// 0 says there are no parameters.
const char* const kNoParams[] = {""};
const Signature kToPil{"to_pil", std::span<const char* const>(kNoParams, 0), 0};
const Signature kToNumpy{"to_numpy", std::span<const char* const>(kNoParams, 0), 0};

PyObject* image_to_pil(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // guarded turns a C++ exception into a pending Python one and a null result, so none unwinds
  // through the interpreter's C frames.
  return guarded([&]() -> PyObject* {
    if (!bind_args(kToPil, args, nargs, kw, nullptr)) return nullptr;
    return to_pil_impl(self);
  });
}

PyObject* image_to_numpy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    if (!bind_args(kToNumpy, args, nargs, kw, nullptr)) return nullptr;
    HeldImage& held = unbox<HeldImage>(self);
    const PageImage& p = held.image;
    PyObject* numpy = PyImport_ImportModule("numpy");
    if (!numpy) return nullptr;
    PyObject* data = pixels_bytes(held);
    // frombuffer makes a flat view over the bytes without copying them. The array keeps its own
    // reference to the bytes, so data can be released right after. It is also read-only, because
    // bytes are immutable.
    PyObject* flat = data ? PyObject_CallMethod(numpy, "frombuffer", "Os", data, "uint8") : nullptr;
    Py_XDECREF(data);
    Py_DECREF(numpy);
    if (!flat) return nullptr;
    // Rows come first, then columns, then the four channels, matching the row-major layout. A 200
    // wide and 100 high image has the shape (100, 200, 4).
    PyObject* shaped =
        PyObject_CallMethod(flat, "reshape", "((kki))", static_cast<unsigned long>(p.height()),
                            static_cast<unsigned long>(p.width()), 4);
    Py_DECREF(flat);
    return shaped;
  });
}

const char* const kSaveParams[] = {"path"};
const Signature kSave{"save", kSaveParams, 1};

// Formats Pillow writes without an alpha channel.
constexpr std::string_view kOpaqueFormats[] = {"JPEG", "MPO", "PCX", "EPS", "PDF"};

// Whether Pillow, choosing the format by the extension of `path` as its save
// does, writes one of kOpaqueFormats; -1 with an exception set.
int opaque_format(PyObject* pil, PyObject* path) {
  PyObject* os_path = PyImport_ImportModule("os.path");
  if (!os_path) return -1;
  PyObject* split = PyObject_CallMethod(os_path, "splitext", "O", path);
  Py_DECREF(os_path);
  if (!split) return -1;
  // Lower-casing makes ".JPG" find the same entry as ".jpg", which Pillow maps to "JPEG".
  PyObject* ext = PyTuple_Check(split) && PyTuple_GET_SIZE(split) == 2
                      ? PyObject_CallMethod(PyTuple_GET_ITEM(split, 1), "lower", nullptr)
                      : nullptr;
  Py_DECREF(split);
  // A null here has two causes: lower() raised, which is passed on, or splitext gave no pair,
  // which sets no exception and counts as not opaque.
  if (!ext) return PyErr_Occurred() ? -1 : 0;
  // Asking through this function also makes Pillow load its plugins; before that its table of
  // extensions can be incomplete.
  PyObject* known = PyObject_CallMethod(pil, "registered_extensions", nullptr);
  PyObject* format = known ? PyObject_GetItem(known, ext) : nullptr;
  Py_XDECREF(known);
  Py_DECREF(ext);
  if (!format) {
    // An extension Pillow does not know: its save says so.
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) return -1;
    PyErr_Clear();
    return 0;
  }
  // The text belongs to format, so the comparison has to be finished before that reference is
  // dropped.
  const char* name = PyUnicode_Check(format) ? PyUnicode_AsUTF8(format) : nullptr;
  const bool opaque = name && std::find(std::begin(kOpaqueFormats), std::end(kOpaqueFormats),
                                        std::string_view(name)) != std::end(kOpaqueFormats);
  Py_DECREF(format);
  return opaque ? 1 : 0;
}

// The picture composited onto white, as a Pillow image in mode RGB: the
// pixels are premultiplied, so each channel gains what the alpha leaves
// uncovered (an opaque pixel keeps its colour).
PyObject* opaque_pil(PyObject* pil, HeldImage& held) {
  const PageImage& p = held.image;
  PyObject* rgba = pixels_bytes(held);
  if (!rgba) return nullptr;
  // The product is formed in size_t, so a large picture does not wrap at 32 bits.
  const auto count = static_cast<std::size_t>(p.width()) * p.height();
  PyObject* rgb = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * 3));
  if (rgb) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(rgba));
    auto* dst = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(rgb));
    for (std::size_t i = 0; i < count; ++i, src += 4, dst += 3) {
      // A half-covered red pixel stored as (128, 0, 0, 128) leaves 127 uncovered and becomes (255,
      // 127, 127). A fully transparent one becomes white. The cap at 255 keeps a channel larger
      // than its alpha from wrapping round to a dark value.
      const int uncovered = 255 - src[3];
      for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<std::uint8_t>(std::min(255, src[c] + uncovered));
    }
  }
  // The source is released before the check, so a failed allocation of rgb does not leak it.
  Py_DECREF(rgba);
  if (!rgb) return nullptr;
  PyObject* image =
      PyObject_CallMethod(pil, "frombytes", "s(kk)O", "RGB", static_cast<unsigned long>(p.width()),
                          static_cast<unsigned long>(p.height()), rgb);
  Py_DECREF(rgb);
  return image;
}

PyObject* image_save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kSave, args, nargs, kw, a)) return nullptr;
    // Used purely as a check: an unsuitable path raises here, before Pillow is imported or any
    // pixels are produced. The original object is what gets passed on.
    if (!to_utf8(a[0], "path")) return nullptr;
    PyObject* pil = PyImport_ImportModule("PIL.Image");
    if (!pil) return nullptr;
    // Three outcomes follow: negative means an exception is already set, positive takes the white
    // background, and zero keeps the alpha channel.
    const int opaque = opaque_format(pil, a[0]);
    PyObject* image = opaque < 0   ? nullptr
                      : opaque > 0 ? opaque_pil(pil, unbox<HeldImage>(self))
                                   : to_pil_impl(self);
    Py_DECREF(pil);
    if (!image) return nullptr;
    // Pillow receives the same path that opaque_format examined, so both choose the format from
    // the same extension.
    PyObject* r = PyObject_CallMethod(image, "save", "O", a[0]);
    Py_DECREF(image);
    if (!r) return nullptr;
    Py_DECREF(r);
    Py_RETURN_NONE;
  });
}

PyObject* image_repr(PyObject* self) {
  const PageImage& p = unbox<HeldImage>(self).image;
  return str_of(fmt::format("RenderedImage(width={}, height={})", p.width(), p.height()));
}

// The null in the third column is the missing setter, which makes an attribute read-only. The row
// of nulls ends the table, as CPython takes no length.
PyGetSetDef kImageGetset[] = {
    {"width", image_width, nullptr, "Image width in pixels.", nullptr},
    {"height", image_height, nullptr, "Image height in pixels.", nullptr},
    {"pixels", image_pixels, nullptr,
     "Raw RGBA pixel data as bytes (4 bytes per pixel, row-major).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// In each text, CPython splits off the part up to the "--" line as the signature shown by help()
// and inspect. Changing that marker or the leading name would leave it in the visible
// documentation.
PyMethodDef kImageMethods[] = {
    {"to_pil", fastcall(image_to_pil), METH_FASTCALL | METH_KEYWORDS,
     "to_pil($self)\n--\n\nConvert to a PIL/Pillow Image.\n\nRequires Pillow to be "
     "installed.\n\nReturns:\n    PIL.Image.Image in mode RGBA."},
    {"to_numpy", fastcall(image_to_numpy), METH_FASTCALL | METH_KEYWORDS,
     "to_numpy($self)\n--\n\nConvert to a NumPy array (H x W x 4, dtype=uint8).\n\nRequires "
     "NumPy to be installed.\n\nReturns:\n    numpy.ndarray of shape (height, width, 4)."},
    {"save", fastcall(image_save), METH_FASTCALL | METH_KEYWORDS,
     "save($self, path)\n--\n\nSave to a file (PNG, JPEG, etc. via PIL).\n\nRequires Pillow to "
     "be installed; the format follows the path's extension. A format without an alpha channel "
     "(JPEG) gets the picture composited onto white."},
    {nullptr, nullptr, 0, nullptr}};

// ---- TextSpan and TextBlock

PyObject* span_text(PyObject* self, void*) { return str_of(unbox<TextSpan>(self).text); }
PyObject* span_x(PyObject* self, void*) { return PyFloat_FromDouble(unbox<TextSpan>(self).x); }
PyObject* span_y(PyObject* self, void*) { return PyFloat_FromDouble(unbox<TextSpan>(self).y); }
PyObject* span_font_size(PyObject* self, void*) {
  return PyFloat_FromDouble(unbox<TextSpan>(self).font_size);
}
// A span with the text Hi at (72, 700.5) in size 12 reads TextSpan("Hi", x=72.0, y=700.5,
// size=12.0).
PyObject* span_repr(PyObject* self) {
  const TextSpan& s = unbox<TextSpan>(self);
  return str_of(fmt::format("TextSpan({}, x={}, y={}, size={})", quoted(s.text), one_decimal(s.x),
                            one_decimal(s.y), one_decimal(s.font_size)));
}

PyGetSetDef kSpanGetset[] = {
    {"text", span_text, nullptr, "The text content.", nullptr},
    {"x", span_x, nullptr, "X position in PDF user space.", nullptr},
    {"y", span_y, nullptr, "Y position in PDF user space.", nullptr},
    {"font_size", span_font_size, nullptr, "Approximate font size.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject* block_text(PyObject* self, void*) { return str_of(unbox<TextBlock>(self).text()); }
PyObject* block_str(PyObject* self) { return block_text(self, nullptr); }
PyObject* block_spans(PyObject* self, void*) {
  const auto& spans = unbox<TextBlock>(self).spans;
  // Fetched once before the list is built, so a class that could not be created fails here and not
  // on an element.
  PyTypeObject* type = text_span_type();
  if (!type) return nullptr;
  return build_list(spans.size(), [&](std::size_t i) { return box(type, spans[i]); });
}
PyObject* block_repr(PyObject* self) {
  std::string text = unbox<TextBlock>(self).text();
  // Cut after 50 code points; continuation bytes do not start one.
  std::size_t points = 0, cut = text.size();
  // The cut falls on the first byte of the 51st code point, so no UTF-8 sequence is split. Sixty
  // ASCII letters are cut at byte 50, and 51 two-byte letters at byte 100. A text of exactly 50
  // code points ends the loop with cut unchanged and gets no dots.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (points == 50) {
      cut = i;
      break;
    }
    ++points;
  }
  if (cut < text.size()) text = text.substr(0, cut) + "...";
  // Quoting comes after the cut. The other order could break an escape in half and would count its
  // characters towards the 50.
  return str_of(fmt::format("TextBlock({})", quoted(text)));
}

PyGetSetDef kBlockGetset[] = {
    {"text", block_text, nullptr, "Concatenated text of all spans in this block.", nullptr},
    {"spans", block_spans, nullptr, "Individual text spans.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---- DocumentInfo

template <std::optional<std::string> pdf_engine::DocumentInfo::*Field>
PyObject* info_field(PyObject* self, void*) {
  // The member pointer is a template argument, so each field gets a plain function of its own that
  // fits the getter column.
  return optional_str(unbox<pdf_engine::DocumentInfo>(self).*Field);
}
PyObject* info_repr(PyObject* self) {
  // A missing title shows as "<untitled>" in the repr only; the title attribute itself gives None.
  const auto& title = unbox<pdf_engine::DocumentInfo>(self).title;
  return str_of(fmt::format("DocumentInfo(title={})", quoted(title ? *title : "<untitled>")));
}

using pdf_engine::DocumentInfo;
PyGetSetDef kInfoGetset[] = {
    {"title", info_field<&DocumentInfo::title>, nullptr, nullptr, nullptr},
    {"author", info_field<&DocumentInfo::author>, nullptr, nullptr, nullptr},
    {"subject", info_field<&DocumentInfo::subject>, nullptr, nullptr, nullptr},
    {"keywords", info_field<&DocumentInfo::keywords>, nullptr, nullptr, nullptr},
    {"creator", info_field<&DocumentInfo::creator>, nullptr, nullptr, nullptr},
    {"producer", info_field<&DocumentInfo::producer>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---- Bookmark

PyObject* bookmark_title(PyObject* self, void*) { return str_of(unbox<BookmarkItem>(self).title); }
PyObject* bookmark_page(PyObject* self, void*) {
  const auto& page = unbox<BookmarkItem>(self).page;
  // The test is for presence, not for the value, because 0 is a valid target: the first page.
  if (!page) Py_RETURN_NONE;
  return PyLong_FromSize_t(*page);
}
PyObject* bookmark_children(PyObject* self, void*) {
  const auto& children = unbox<BookmarkItem>(self).children;
  // wrap_bookmark takes its item by value, so a child is copied together with its whole subtree.
  // Each access builds new Python objects, which stay valid after the parent is gone.
  return build_list(children.size(), [&](std::size_t i) { return wrap_bookmark(children[i]); });
}
PyObject* bookmark_repr(PyObject* self) {
  return str_of(fmt::format("Bookmark({})", quoted(unbox<BookmarkItem>(self).title)));
}

PyGetSetDef kBookmarkGetset[] = {
    {"title", bookmark_title, nullptr, "Bookmark title.", nullptr},
    {"page", bookmark_page, nullptr, "Target page index (0-based), or None.", nullptr},
    {"children", bookmark_children, nullptr, "Child bookmarks.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// ---- PageGeometry

PyObject* geometry_media(PyObject* self, void*) {
  return rect_tuple(unbox<PageGeometry>(self).media_box);
}
PyObject* geometry_crop(PyObject* self, void*) {
  return rect_tuple(unbox<PageGeometry>(self).crop_box);
}
PyObject* geometry_rotation(PyObject* self, void*) {
  // The stored value counts quarter turns, so 3 becomes 270 degrees.
  return PyLong_FromLong(static_cast<long>(unbox<PageGeometry>(self).rotation) * 90);
}
PyObject* geometry_width(PyObject* self, void*) {
  return PyFloat_FromDouble(effective_size(unbox<PageGeometry>(self)).first);
}
PyObject* geometry_height(PyObject* self, void*) {
  return PyFloat_FromDouble(effective_size(unbox<PageGeometry>(self)).second);
}
PyObject* geometry_repr(PyObject* self) {
  const PageGeometry& g = unbox<PageGeometry>(self);
  const auto [w, h] = effective_size(g);
  return str_of(fmt::format("PageGeometry(width={}, height={}, rotation={})", one_decimal(w),
                            one_decimal(h), static_cast<int>(g.rotation) * 90));
}

// Rounds up so that a partly covered pixel still counts: a side of 595.276 at scale 1 gives 596.
std::uint32_t pixel_side(double scale, double side) {
  const double v = std::ceil(scale * side);
  // NaN needs its own test, since it fails both comparisons and would reach the cast. Converting a
  // value outside the target's range is undefined in C++, so this line and the next bring every
  // input into range first; infinity becomes the largest value.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

const char* const kDpiParams[] = {"dpi"};
const Signature kPixelDimensions{"pixel_dimensions", kDpiParams, 1};

PyObject* geometry_pixel_dimensions(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kPixelDimensions, args, nargs, kw, a)) return nullptr;
    auto dpi = to_double(a[0], "dpi");
    if (!dpi) return nullptr;
    const auto [w, h] = effective_size(unbox<PageGeometry>(self));
    // PDF user space has 72 points to the inch by default, so 144 dpi gives a scale of 2 and a
    // side of 612 points becomes 1224 pixels.
    const double scale = *dpi / 72.0;
    return Py_BuildValue("(kk)", static_cast<unsigned long>(pixel_side(scale, w)),
                         static_cast<unsigned long>(pixel_side(scale, h)));
  });
}

PyGetSetDef kGeometryGetset[] = {
    {"media_box", geometry_media, nullptr, "MediaBox as (x0, y0, x1, y1).", nullptr},
    {"crop_box", geometry_crop, nullptr, "CropBox as (x0, y0, x1, y1).", nullptr},
    {"rotation", geometry_rotation, nullptr, "Rotation in degrees.", nullptr},
    {"width", geometry_width, nullptr, "Effective width in points (accounting for rotation).",
     nullptr},
    {"height", geometry_height, nullptr, "Effective height in points (accounting for rotation).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef kGeometryMethods[] = {
    {"pixel_dimensions", fastcall(geometry_pixel_dimensions), METH_FASTCALL | METH_KEYWORDS,
     "pixel_dimensions($self, dpi)\n--\n\nPixel dimensions at the given DPI."},
    {nullptr, nullptr, 0, nullptr}};

// The accessor's static pointer keeps its own reference and the caller gets another. A null from a
// failed class creation passes through unchanged.
PyObject* new_ref(PyTypeObject* t) {
  Py_XINCREF(t);
  return reinterpret_cast<PyObject*>(t);
}

}  // namespace

// Measures the crop box, not the media box. The absolute values allow for corners given in either
// order, and an odd number of quarter turns swaps the sides: a 612 by 792 box with rotation 1
// gives 792 by 612.
std::pair<double, double> effective_size(const PageGeometry& g) {
  const double w = std::abs(g.crop_box.x1 - g.crop_box.x0);
  const double h = std::abs(g.crop_box.y1 - g.crop_box.y0);
  const int q = static_cast<int>(g.rotation);
  if (q == 1 || q == 3) return {h, w};
  return {w, h};
}

std::string one_decimal(double v) {
  // The formatter would write nan in lower case.
  if (std::isnan(v)) return "NaN";
  return fmt::format("{:.1f}", v);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    // U8_NEXT moves i past the whole sequence, so the start is kept for copying the original bytes
    // further down.
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    // A negative code point marks malformed UTF-8. It is shown as a visible escape, and since i
    // has already moved on, the loop cannot stall on the bad bytes.
    if (c < 0) {
      out += "\\u{fffd}";
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case 0:
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      // The ordinary space belongs to the same category as the no-break space, which is escaped
      // below, so it has to be let through before the category is looked up.
      case ' ':
        out += ' ';
        continue;
      default:
        break;
    }
    const auto cat = static_cast<UCharCategory>(u_charType(c));
    // These are characters that cannot be seen or told apart in print, along with marks that would
    // attach themselves to the character before, such as the opening quote. Letters and symbols
    // outside ASCII are left alone.
    const bool escape = cat == U_CONTROL_CHAR || cat == U_FORMAT_CHAR || cat == U_SURROGATE ||
                        cat == U_PRIVATE_USE_CHAR || cat == U_UNASSIGNED ||
                        cat == U_LINE_SEPARATOR || cat == U_PARAGRAPH_SEPARATOR ||
                        cat == U_SPACE_SEPARATOR || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    if (escape)
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  out += '"';
  return out;
}

// The function-local static creates the class on the first call and hands out the same pointer
// afterwards, including a null if creation failed, so callers test for it. T sets both the object
// size and the destructor, and has to match the type that the getters pass to unbox. The slots
// come last because their braces contain commas, which only the variadic part can take in.
#define VALUE_CLASS(fn, T, pyname, docstr, methods, getset, ...)                              \
  PyTypeObject* fn() {                                                                        \
    static PyTypeObject* type = create_class(ClassSpec{                                       \
        pyname, docstr, sizeof(Boxed<T>), boxed_dealloc<T>, methods, getset, {__VA_ARGS__}}); \
    return type;                                                                              \
  }

VALUE_CLASS(rendered_image_type, HeldImage, "RenderedImage",
            "A rendered page as RGBA pixel data.\n\nUse to_pil() for a Pillow image or to_numpy() "
            "for a NumPy array.",
            kImageMethods, kImageGetset,
            PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&image_repr)})
VALUE_CLASS(text_block_type, TextBlock, "TextBlock",
            "A block of text from a page (grouped by vertical proximity).", nullptr, kBlockGetset,
            PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&block_repr)},
            PyType_Slot{Py_tp_str, reinterpret_cast<void*>(&block_str)})
VALUE_CLASS(text_span_type, TextSpan, "TextSpan", "A single text span at a specific position.",
            nullptr, kSpanGetset, PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&span_repr)})
VALUE_CLASS(document_info_type, DocumentInfo, "DocumentInfo",
            "Document metadata (title, author, subject, etc.).", nullptr, kInfoGetset,
            PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&info_repr)})
VALUE_CLASS(bookmark_type, BookmarkItem, "Bookmark", "A bookmark (outline item) in the document.",
            nullptr, kBookmarkGetset,
            PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&bookmark_repr)})
VALUE_CLASS(page_geometry_type, PageGeometry, "PageGeometry",
            "Full page geometry (boxes, rotation).", kGeometryMethods, kGeometryGetset,
            PyType_Slot{Py_tp_repr, reinterpret_cast<void*>(&geometry_repr)})

PyObject* make_rendered_image_class() { return new_ref(rendered_image_type()); }
PyObject* make_text_block_class() { return new_ref(text_block_type()); }
PyObject* make_text_span_class() { return new_ref(text_span_type()); }
PyObject* make_document_info_class() { return new_ref(document_info_type()); }
PyObject* make_bookmark_class() { return new_ref(bookmark_type()); }
PyObject* make_page_geometry_class() { return new_ref(page_geometry_type()); }

namespace {
template <typename T>
PyObject* wrap(PyTypeObject* type, T value) {
  // A null type means that the class could not be created, so there is nothing to box the value
  // into.
  if (!type) return nullptr;
  return box(type, std::move(value));
}
}  // namespace

PyObject* wrap_rendered(PageImage page) {
  // The holder starts without a kept picture, so the first request for pixels reads the canvas.
  return wrap(rendered_image_type(), HeldImage(std::move(page)));
}
PyObject* wrap_rendered(RenderedPage page) {
  // The pixel buffer is moved, not copied, into a Pixmap, and from there the page takes the same
  // route as a PageImage.
  return wrap_rendered(
      PageImage(pdf_render::raster::Pixmap(page.width, page.height, std::move(page.pixels))));
}
PyObject* wrap_text_block(TextBlock block) { return wrap(text_block_type(), std::move(block)); }
PyObject* wrap_document_info(DocumentInfo info) {
  return wrap(document_info_type(), std::move(info));
}
// Serves the children getter as well, which is how a tree of outlines is unfolded one level at a
// time.
PyObject* wrap_bookmark(BookmarkItem item) { return wrap(bookmark_type(), std::move(item)); }
PyObject* wrap_page_geometry(PageGeometry geometry) {
  return wrap(page_geometry_type(), std::move(geometry));
}

}  // namespace tarnwick_py
