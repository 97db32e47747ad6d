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
  // What add_annotation knows of the whole document, kept by it between
  // calls; every other editing call drops it (with_editable).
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
// the lock is released on every way out. The body may change anything, so
// the slot's index goes first.
template <typename F>
PyObject* with_editable(PyObject* self, EditPurpose purpose, F&& body) {
  DocumentState& state = document_state(self);
  EditableSlot& slot = editable_slot(state);
  SlotGuard guard(slot);
  if (slot.poisoned) return raise_poisoned();
  if (!fill_slot(state, slot, purpose)) return nullptr;
  slot.names.reset();
  return body(*slot.document, slot);
}

// As with_editable, for a body that keeps `index` up to date with every
// change it makes: the index is made on first use and kept while the body
// succeeds.
template <typename F>
PyObject* with_indexed_editable(PyObject* self, F&& body) {
  DocumentState& state = document_state(self);
  EditableSlot& slot = editable_slot(state);
  SlotGuard guard(slot);
  if (slot.poisoned) return raise_poisoned();
  if (!fill_slot(state, slot, EditPurpose::Change)) return nullptr;
  if (!slot.names || !slot.names->fits(*slot.document)) slot.names.emplace(*slot.document);
  PyObject* r = body(*slot.document, *slot.names);
  // A failure may have left objects the index has not counted.
  if (!r) slot.names.reset();
  return r;
}

}  // namespace tarnwick_py
