// What a Python Document holds: the read-only engine document, the bytes as
// opened, and the editable document built on the first editing call.
#pragma once

#include <Python.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "errors.hpp"
#include "mardo/document.hpp"
#include "pdf-forms/tree.hpp"
#include "pdf-manip/names.hpp"
#include "reading.hpp"

namespace tarnwick_py {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct EditableSlot {
  std::mutex lock;
  std::optional<tarnwick_mardo::Document> document;  // never emptied once filled
  // Set by encrypt(): the document now holds ciphertext, and edits that would
  // add plaintext objects to it are refused.
  bool encrypted = false;
  // The user password encrypt() sealed it with: decrypt() reads the edits
  // back through it.
  std::string sealed_with;
  // An internal fault ended a call that held the lock; nothing resets it.
  bool poisoned = false;
  // Whether the document differs from the bytes as opened. Set by a call that
  // changed it; a call that changed nothing (it found nothing, or failed and
  // put back what it touched) leaves it as it was. While false, save, encrypt
  // and decrypt write what they would before any editing call: a signed
  // file stays byte for byte what was signed.
  bool changed = false;
  // What editing calls know of the whole document (its pages, who names
  // what), made by the first call that needs it (indexed). Every call keeps
  // it up to date with what it changes, or drops it.
  std::optional<pdf_manip::names::Index> names;
};

struct DocumentState {
  EnginePtr engine;
  Bytes source_bytes;
  // The password the Document was opened with; the editable load uses it too.
  std::optional<std::string> password;
  std::unique_ptr<EditableSlot> editable;  // made on first use
  // The form as the engine reads it, parsed on first use (none: no form).
  // The engine's document never changes, so neither does this.
  std::optional<std::optional<tarnwick_forms::tree::FieldTree>> form;
  // Its terminal fields by full name, made by the first set_form_field.
  std::optional<std::unordered_map<std::string, std::size_t>> field_names;
};

DocumentState& document_state(PyObject* self);

// Holds a slot's lock; a C++ exception leaving the holder poisons the slot.
class SlotGuard {
 public:
  explicit SlotGuard(EditableSlot& slot)
      : slot_(slot), held_(slot.lock), unwinding_(std::uncaught_exceptions()) {}
  ~SlotGuard() {
    if (std::uncaught_exceptions() > unwinding_) slot_.poisoned = true;
  }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  EditableSlot& slot_;
  std::lock_guard<std::mutex> held_;
  int unwinding_;
};

// The slot, created with its lock on first use.
EditableSlot& editable_slot(DocumentState& state);

// The internal-fault exception for a poisoned slot; returns nullptr.
PyObject* raise_poisoned();

enum class EditPurpose {
  Encrypt,  // encrypt() itself: reaches the model's own "already encrypted" check
  Change,   // every other editing call: refused once the document is encrypted
};

// Fills the slot when empty: the bytes as opened, loaded with the Document's
// password. False with a Python exception set on failure (slot left empty).
bool fill_slot(DocumentState& state, EditableSlot& slot, EditPurpose purpose);

// Runs `body(document, slot)` holding the slot's lock with the slot filled;
// the lock is released on every way out. The body sets `slot.changed` when
// it changed the document, and keeps `slot.names` fitting it.
template <typename F>
PyObject* with_editable(PyObject* self, EditPurpose purpose, F&& body) {
  DocumentState& state = document_state(self);
  EditableSlot& slot = editable_slot(state);
  SlotGuard guard(slot);
  if (slot.poisoned) return raise_poisoned();
  if (!fill_slot(state, slot, purpose)) return nullptr;
  return body(*slot.document, slot);
}

// The slot's index, made on first use, and made again when objects were
// added or removed behind its back.
pdf_manip::names::Index& indexed(EditableSlot& slot);

}  // namespace tarnwick_py
