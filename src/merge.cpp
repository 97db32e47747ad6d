/*
 * Gives Python merge_pdfs, which joins several PDF files into one. The arguments are converted
 * first, then the editing library merges the inputs, and only a successful merge leads on to
 * writing, where FdSink carries the writer's bytes into the descriptor supplied by
 * write_file_atomic. A failing step ends the call with a null result.
 */
#include "merge.hpp"

#include <fmt/core.h>

#include <string>
#include <vector>

#include "args.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "mardo/writer.hpp"
#include "pdf-manip/pages.hpp"

namespace tarnwick_py {

namespace {

const char* const kMergeParams[] = {"input_paths", "output_path"};
// The 2 counts the required parameters, so neither path may be left out.
const Signature kMergeSig{"merge_pdfs", kMergeParams, 2};

// The writer's output straight into the file being written.
class FdSink final : public tarnwick_mardo::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  tarnwick_mardo::IoResult write_all(std::span<const std::uint8_t> bytes) override {
    // The text is present only on failure. The qualified name reaches the namespace's function,
    // which this member's own name hides.
    if (auto text = tarnwick_py::write_all(fd_, bytes))
      return std::unexpected(tarnwick_mardo::IoError{tarnwick_mardo::IoError::Kind::Other, *text});
    return {};
  }

 private:
  int fd_;
};

PyObject* merge_pdfs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_args(kMergeSig, args, nargs, kw, a)) return nullptr;
    auto inputs = to_utf8_list(a[0], "input_paths");
    if (!inputs) return nullptr;
    auto output = to_utf8(a[1], "output_path");
    if (!output) return nullptr;
    if (inputs->empty()) return raise(value_error("input_paths must not be empty"));
    auto merged = pdf_manip::pages::merge(*inputs);
    if (!merged) {
      // Named by its path, as opening a document names it.
      const auto& failure = merged.error();
      // The failure carries the index of the input that caused it.
      const std::string& path = (*inputs)[failure.input];
      if (failure.file_system)
        return raise(os_error(fmt::format("{}: {}", path, failure.error.pdf.io.message)));
      return raise(
          runtime_error(fmt::format("{}: {}", path, pdf_manip::error::to_string(failure.error))));
    }
    // The callback answers with an error text, or nullopt once the document is saved.
    const bool written = write_file_atomic(*output, [&](int fd) -> std::optional<std::string> {
      FdSink sink(fd);
      auto r = merged->save_internal(sink);
      if (r) return std::nullopt;
      const tarnwick_mardo::Error& e = r.error();
      return e.kind == tarnwick_mardo::ErrorKind::IO ? e.io.message : tarnwick_mardo::to_string(e);
    });
    if (!written) return nullptr;
    Py_RETURN_NONE;
  });
}

}  // namespace

// The cast through void* fits a four-parameter function into PyCFunction's type; the METH flags
// tell the interpreter how to call it.
PyMethodDef kMergePdfsDef = {
    "merge_pdfs", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&merge_pdfs)),
    METH_FASTCALL | METH_KEYWORDS,
    "merge_pdfs(input_paths, output_path)\n--\n\nMerge multiple PDF files into a single output "
    "file.\n\nParameters\n----------\ninput_paths : list[str]\n    Ordered list of PDF paths to "
    "merge.\noutput_path : str\n    Destination path for the merged PDF.\n\nExamples\n--------\n"
    ">>> merge_pdfs([\"a.pdf\", \"b.pdf\"], \"merged.pdf\")"};

}  // namespace tarnwick_py
