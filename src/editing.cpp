#include "editing.hpp"

#include <fmt/core.h>

#include <span>

#include "args.hpp"
#include "document_state.hpp"
#include "files.hpp"
#include "pdf-manip/encrypt.hpp"

namespace tarnwick_py {

namespace {

using tarnwick_mardo::Document;
using tarnwick_mardo::Error;
using tarnwick_mardo::ErrorKind;

std::string text_of(const Error& e) { return tarnwick_mardo::to_string(e); }

// Serialises the whole document and writes it in one piece.
bool write_document(Document& doc, const std::string& path, const char* prefix) {
  auto bytes = doc.save_to_bytes();
  if (!bytes) {
    // The writer fails only on its sink: show that failure's own text.
    const Error& e = bytes.error();
    const std::string text = e.kind == ErrorKind::IO ? e.io.message : text_of(e);
    raise(os_error(prefix ? fmt::format("{}{}", prefix, text) : text));
    return false;
  }
  return write_file(path, *bytes);
}

// Failures of the security handler, which a password may be at fault for.
bool about_password(const Error& e) {
  return e.kind == ErrorKind::InvalidPassword || e.kind == ErrorKind::Decryption ||
         e.kind == ErrorKind::UnsupportedSecurityHandler;
}

// A fresh editable document of the bytes, decrypted with `password`, its
// Encrypt entry removed; nullopt with an exception set on failure: ValueError
// when the security handler refused, else the error of every writing call
// whose document cannot be loaded.
std::optional<Document> load_decrypted(std::span<const std::uint8_t> bytes,
                                       const std::string& password) {
  auto doc = Document::load_mem_with_password(bytes, password);
  if (!doc) {
    const std::string text = text_of(doc.error());
    raise(about_password(doc.error())
              ? value_error(fmt::format("failed to open with password: {}", text))
              : runtime_error(fmt::format("failed to load PDF for mutation: {}", text)));
    return std::nullopt;
  }
  pdf_manip::encrypt::remove_encryption(*doc);
  return std::move(*doc);
}

// What save writes of the editable document, unencrypted. One encrypt() has
// sealed in place is read back with the password it was sealed with.
std::optional<Document> decrypted_edits(const Document& editable, const EditableSlot& slot) {
  if (!slot.encrypted) {
    Document copy = editable;
    pdf_manip::encrypt::remove_encryption(copy);
    return copy;
  }
  Document sealed = editable;
  auto bytes = sealed.save_to_bytes();
  if (!bytes) {
    raise(runtime_error(fmt::format("decryption failed: {}", text_of(bytes.error()))));
    return std::nullopt;
  }
  return load_decrypted(*bytes, slot.sealed_with);
}

const char* const kSaveParams[] = {"path"};
const Signature kSaveSig{"save", kSaveParams, 1};
const char* const kEncryptParams[] = {"output_path", "password", "owner_password"};
const Signature kEncryptSig{"encrypt", kEncryptParams, 2};
const char* const kDecryptParams[] = {"output_path", "password"};
const Signature kDecryptSig{"decrypt", kDecryptParams, 2};
const char* const kDecryptPdfParams[] = {"input_path", "output_path", "password"};
const Signature kDecryptPdfSig{"decrypt_pdf", kDecryptPdfParams, 3};

PyObject* decrypt_pdf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[3];
    if (!bind_args(kDecryptPdfSig, args, nargs, kw, a)) return nullptr;
    auto input = to_utf8(a[0], "input_path");
    if (!input) return nullptr;
    auto output = to_utf8(a[1], "output_path");
    if (!output) return nullptr;
    auto password = to_utf8(a[2], "password");
    if (!password) return nullptr;
    auto bytes = read_file(*input);
    if (!bytes) return nullptr;
    auto doc = load_decrypted(*bytes, *password);
    if (!doc || !write_document(*doc, *output, nullptr)) return nullptr;
    Py_RETURN_NONE;
  });
}

}  // namespace

EditableSlot& editable_slot(DocumentState& state) {
  if (!state.editable) state.editable = std::make_unique<EditableSlot>();
  return *state.editable;
}

PyObject* raise_poisoned() {
  raise_internal_fault("the editable document was left inconsistent by an earlier internal fault");
  return nullptr;
}

pdf_manip::names::Index& indexed(EditableSlot& slot) {
  if (!slot.names || !slot.names->fits(*slot.document)) slot.names.emplace(*slot.document);
  return *slot.names;
}

bool fill_slot(DocumentState& state, EditableSlot& slot, EditPurpose purpose) {
  if (slot.document) {
    if (purpose == EditPurpose::Change && slot.encrypted) {
      raise(runtime_error("document was encrypted by encrypt(); it can no longer be edited"));
      return false;
    }
    return true;
  }
  const auto& bytes = *state.source_bytes;
  // The engine's open of the same bytes answers what the load asks of the
  // read-only model: the document is held to what this Document shows.
  auto doc = Document::load_mem_beside(bytes, state.password, state.engine->pdf(),
                                       state.password.value_or(""));
  if (!doc) {
    raise(runtime_error(fmt::format("failed to load PDF for mutation: {}", text_of(doc.error()))));
    return false;
  }
  slot.document.emplace(std::move(*doc));
  return true;
}

PyObject* document_save(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[1];
    if (!bind_args(kSaveSig, args, nargs, kw, a)) return nullptr;
    auto path = to_utf8(a[0], "path");
    if (!path) return nullptr;
    DocumentState& state = document_state(self);
    EditableSlot& slot = editable_slot(state);
    SlotGuard guard(slot);
    if (slot.poisoned) return raise_poisoned();
    const bool written = slot.changed ? write_document(*slot.document, *path, "save failed: ")
                                      : write_file(*path, *state.source_bytes);
    if (!written) return nullptr;
    Py_RETURN_NONE;
  });
}

PyObject* document_encrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[3];
    if (!bind_args(kEncryptSig, args, nargs, kw, a)) return nullptr;
    auto output = to_utf8(a[0], "output_path");
    if (!output) return nullptr;
    auto password = to_utf8(a[1], "password");
    if (!password) return nullptr;
    auto owner =
        optional_arg<std::string>(a[2], [](PyObject* o) { return to_utf8(o, "owner_password"); });
    if (!owner) return nullptr;
    return with_editable(self, EditPurpose::Encrypt, [&](Document& doc, EditableSlot& slot) {
      if (auto r = doc.encrypt_with_passwords(*password, *owner); !r) {
        // The set-up and the "already encrypted" check fail before anything
        // changes; a failure past them may have sealed part of the document,
        // which then no longer is the file as opened, nor fits the index.
        const bool untouched =
            r.error().setup || r.error().error.kind == ErrorKind::AlreadyEncrypted;
        if (!untouched) {
          slot.changed = true;
          slot.names.reset();
        }
        const char* stage = r.error().setup ? "encryption setup failed" : "encryption failed";
        return raise(runtime_error(fmt::format("{}: {}", stage, text_of(r.error().error))));
      }
      // Sealed objects can no longer be edited, so nothing needs the index.
      slot.names.reset();
      slot.changed = true;
      slot.encrypted = true;
      slot.sealed_with = *password;
      if (!write_document(doc, *output, nullptr)) return static_cast<PyObject*>(nullptr);
      Py_RETURN_NONE;
    });
  });
}

PyObject* document_decrypt(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return guarded([&]() -> PyObject* {
    PyObject* a[2];
    if (!bind_args(kDecryptSig, args, nargs, kw, a)) return nullptr;
    auto output = to_utf8(a[0], "output_path");
    if (!output) return nullptr;
    auto password = to_utf8(a[1], "password");
    if (!password) return nullptr;
    DocumentState& state = document_state(self);
    EditableSlot& slot = editable_slot(state);
    SlotGuard guard(slot);
    if (slot.poisoned) return raise_poisoned();
    // The password is checked against the file as opened, whatever the edits.
    auto doc = load_decrypted(*state.source_bytes, *password);
    if (!doc) return nullptr;
    // Once an editing call has changed the editable document, its edits are
    // what save writes, and so what a plain copy must hold.
    if (slot.changed) {
      auto edited = decrypted_edits(*slot.document, slot);
      if (!edited) return nullptr;
      doc = std::move(*edited);
    }
    if (!write_document(*doc, *output, nullptr)) return nullptr;
    Py_RETURN_NONE;
  });
}

const char* const kSaveDoc =
    "save($self, path)\n--\n\nSave the PDF to a file path.\n\nIf the document has been mutated "
    "(form fill, annotations, redactions,\n\xe2\x80\xa6) the mutated state is written. Otherwise "
    "the original bytes are\ncopied verbatim.";

const char* const kEncryptDoc =
    "encrypt($self, output_path, password, owner_password=None)\n--\n\nSave an encrypted "
    "(password-protected) copy of the document.\n\nParameters\n----------\noutput_path : str\n"
    "    Destination file path.\npassword : str\n    User password (required to open).\n"
    "owner_password : str or None\n    Owner password (for permissions). Defaults to "
    "``password``.";

const char* const kDecryptDoc =
    "decrypt($self, output_path, password)\n--\n\nSave a decrypted copy of an encrypted "
    "document.\n\nParameters\n----------\noutput_path : str\n    Destination file path for the "
    "decrypted PDF.\npassword : str\n    User or owner password.";

PyMethodDef kDecryptPdfDef = {
    "decrypt_pdf", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&decrypt_pdf)),
    METH_FASTCALL | METH_KEYWORDS,
    "decrypt_pdf(input_path, output_path, password)\n--\n\nDecrypt a password-protected PDF and "
    "write the decrypted copy to a file.\n\nParameters\n----------\ninput_path : str\n    Path to "
    "the encrypted PDF.\noutput_path : str\n    Destination path for the decrypted PDF.\n"
    "password : str\n    User or owner password."};

}  // namespace tarnwick_py
