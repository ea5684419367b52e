// The small layer between the CPython API and the module's functions:
// owned references, argument matching by position or keyword, the value
// conversions every function shares, and the translation of failures into
// Python exceptions.
//
// Nothing here keeps state between calls, so the module can run on a
// free-threaded interpreter without locks of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/shorts/layer_spec.hpp"

namespace zarvo::python {

// An owned (strong) reference; null when empty.
class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (which may be null).
    explicit Ref(PyObject* owned) noexcept : object_(owned) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = other.release();
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    static Ref borrowed(PyObject* object) noexcept { return Ref(Py_XNewRef(object)); }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// Marks a failure whose Python exception is already set on the thread.
struct ErrorSet {};

template <class T>
using PyResult = std::expected<T, ErrorSet>;

inline std::unexpected<ErrorSet> error_set() { return std::unexpected(ErrorSet{}); }

// Takes the exception set on the thread (normalised, with its traceback);
// empty when none is set.
Ref fetch_exception();
// Sets `exception` (an exception instance) as the thread's exception again.
void restore_exception(Ref exception);

// Raise an exception with a UTF-8 message (invalid bytes are replaced).
std::unexpected<ErrorSet> raise_value_error(std::string_view message);
std::unexpected<ErrorSet> raise_type_error(std::string_view message);

// warnings.warn(message) as a UserWarning, attributed to the caller's line;
// fails when a warnings filter turns it into an exception.
PyResult<void> warn(std::string_view message);

// A new str from UTF-8 text.
PyResult<Ref> new_str(std::string_view text);

// ---------------------------------------------------------------------------
// Arguments

// One fast call as the interpreter hands it over.
struct Call {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;  // tuple of keyword names, or null
};

inline constexpr size_t kMaxParameters = 12;

// A function's parameters in signature order; the first `required` have no default.
struct Signature {
    const char* function;
    std::span<const char* const> parameters;
    size_t required;
};

// The arguments matched to parameters: borrowed references, null when a
// parameter was not passed.
struct BoundArguments {
    PyObject* values[kMaxParameters] = {};
    PyObject* operator[](size_t index) const { return values[index]; }
};

// Matches positional and keyword arguments to the signature. Missing,
// surplus, repeated or unknown arguments raise TypeError in the wording the
// interpreter uses for its own functions.
PyResult<BoundArguments> bind_arguments(const Signature& signature, const Call& call);

// A TypeError set on the thread becomes TypeError "argument '{name}': {message}"
// keeping the original's cause; any other exception is left as it is.
void wrap_argument_error(const char* name);

// Converts one argument, naming the parameter when the conversion fails with
// a TypeError.
template <class Convert>
auto convert_argument(const char* name, PyObject* value, Convert&& convert)
    -> decltype(convert(value)) {
    auto result = convert(value);
    if (!result) wrap_argument_error(name);
    return result;
}

// For a parameter with a default other than None: the default when the
// argument was not passed; an explicit None goes through the conversion
// (which refuses it).
template <class Convert, class T>
auto convert_argument_or(const char* name, PyObject* value, Convert&& convert, T&& fallback)
    -> decltype(convert(value)) {
    if (!value) return std::forward<T>(fallback);
    return convert_argument(name, value, std::forward<Convert>(convert));
}

// For a parameter whose default is None: not passed and None both give nullopt.
template <class Convert>
auto convert_optional_argument(const char* name, PyObject* value, Convert&& convert)
    -> PyResult<std::optional<typename decltype(convert(value))::value_type>> {
    if (!value || value == Py_None) return std::nullopt;
    auto result = convert_argument(name, value, std::forward<Convert>(convert));
    if (!result) return error_set();
    return std::optional(std::move(*result));
}

// ---------------------------------------------------------------------------
// Conversions. Each returns the value or sets the exception; TypeErrors say
// what was expected and what was given.

// A path as os.fspath gives it (a str; bytes are refused), in the file-system
// encoding. A str with unpaired surrogates is accepted; `utf8` says whether
// the path is valid UTF-8 text. A null byte in the path raises ValueError
// "embedded null byte".
struct PathArg {
    std::string native;
    bool utf8 = true;
};
PyResult<PathArg> to_path(PyObject* value);

// The path as UTF-8 text, or ValueError "path contains invalid UTF-8".
PyResult<std::string_view> path_text(const PathArg& path);

// A str (subclasses too) as UTF-8. The view lives as long as the object.
// A str with unpaired surrogates raises the codec's UnicodeEncodeError.
PyResult<std::string_view> to_text(PyObject* value);

// An int, or anything with __index__, in the signed 64-bit range
// (OverflowError outside it).
PyResult<int64_t> to_int64(PyObject* value);

// A bool, or a numpy bool (numpy is not imported to tell).
PyResult<bool> to_bool(PyObject* value);

// The items of a sequence (a list, a tuple, anything the interpreter or
// collections.abc.Sequence counts as one; never a single str) as a tuple we
// own: a tuple as it is, anything else copied, so that another thread
// changing the caller's list cannot pull items away while we read them.
PyResult<Ref> to_sequence(PyObject* value);

// A sequence of str (never a single str), in order.
PyResult<std::vector<std::string>> to_text_list(PyObject* value);

// Sequences (never a str) of (layer, datatype) tuples of two signed 32-bit
// ints, or of pairs of such tuples. A tuple of another length raises
// ValueError "expected tuple of length {}, but got tuple of length {}", an
// int outside the 32-bit range OverflowError.
PyResult<std::vector<shorts::LayerSpec>> to_layer_list(PyObject* value);
PyResult<std::vector<shorts::LayerPair>> to_layer_pair_list(PyObject* value);

// The equivalent_ports value: a dict of component name to port names (in the
// dict's order), or else any str.
struct EquivalentPortsDict {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
};
struct EquivalentPortsText {
    std::string text;
};
using EquivalentPortsArg = std::variant<EquivalentPortsDict, EquivalentPortsText>;
PyResult<EquivalentPortsArg> to_equivalent_ports(PyObject* value);

// ---------------------------------------------------------------------------
// Entry points

using PyCFunctionFastKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using FunctionBody = PyResult<Ref> (*)(const Call&);

// Runs a body, turning an escaped C++ exception into a Python exception: a
// failed allocation into MemoryError, anything else into an internal error
// derived from BaseException.
PyObject* run_guarded(FunctionBody body, const Call& call) noexcept;

// The fast-call entry of one function; all are alike.
template <FunctionBody Body>
PyObject* fastcall_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) noexcept {
    return run_guarded(Body, Call{args, nargs, kwnames});
}

// A method-table entry for a body. Without METH_STATIC: a function created
// with the module as its self is bound to it (`__self__` is the module), as
// module functions are.
template <FunctionBody Body>
PyMethodDef method_entry(const char* name, const char* doc) {
    PyCFunctionFastKeywords entry = &fastcall_entry<Body>;
    return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                       METH_FASTCALL | METH_KEYWORDS, doc};
}

}  // namespace zarvo::python
