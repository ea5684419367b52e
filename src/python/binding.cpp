/*
 * Sits between CPython calls and the module's function bodies. fastcall_entry hands each call to
 * run_guarded, which opens a CallScope (clearing the netlist interrupt flag and installing
 * poll_signal_handlers), runs the body and turns its PyResult or an escaped C++ exception into a
 * return value or a set exception. Bodies use bind_arguments to match arguments to a Signature,
 * then the convert_* helpers, which call the to_* converters here. Every failure sets a Python
 * exception and returns ErrorSet, and wrappers such as locate_item_error rewrite a TypeError to
 * add where it happened. The only shared state is the thread_local chain of calls in progress and
 * the netlist interrupt flag, both restored when a call ends.
 */
#include "python/binding.hpp"

#include <cstring>
#include <exception>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "netlist/interrupt.hpp"
#include "netlist/utf8.hpp"

namespace zarvo::python {

namespace {

const char* type_name(PyObject* value) { return Py_TYPE(value)->tp_name; }

std::unexpected<ErrorSet> raise_expected(const char* expected, PyObject* got) {
    // "%.200s" caps the type name at 200 bytes.
    PyErr_Format(PyExc_TypeError, "expected %s, not %.200s", expected, type_name(got));
    return error_set();
}

std::unexpected<ErrorSet> raise_utf8(PyObject* type, std::string_view message) {
    // With "replace", invalid bytes become U+FFFD instead of failing. If the decode still fails
    // (for lack of memory), its exception is the one left set, so returning ErrorSet stays
    // correct.
    PyObject* text =
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    return error_set();
}

}  // namespace

PyResult<Ref> to_sequence(PyObject* value) {
    if (PyUnicode_Check(value)) {
        // A str passes the sequence checks, so it is refused first; otherwise "ab" would be read
        // as ['a', 'b'].
        return raise_type_error("a str is not accepted where a list is expected");
    }
    bool sequence = PySequence_Check(value);
    if (!sequence) {
        // For types the interpreter does not count as sequences but that are registered with, or
        // derive from, collections.abc.Sequence. The module is imported on each such call rather
        // than kept.
        Ref abc(PyImport_ImportModule("collections.abc"));
        if (!abc) return error_set();
        Ref sequence_type(PyObject_GetAttrString(abc.get(), "Sequence"));
        if (!sequence_type) return error_set();
        int is = PyObject_IsInstance(value, sequence_type.get());
        // PyObject_IsInstance returns -1 with an exception set when the check itself fails.
        if (is < 0) return error_set();
        sequence = is == 1;
    }
    if (!sequence) return raise_expected("a sequence", value);
    Ref items(PySequence_Tuple(value));
    if (!items) return error_set();
    return items;
}

namespace {

// Prefixes the message of a TypeError set on the thread with the position of
// the item that caused it, so a long list points at the offending entry.
void locate_item_error(Py_ssize_t index) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    // fetch_exception takes the exception off the thread. If str() of it then fails, that
    // failure's exception is left set instead and the original is dropped.
    Ref exception = fetch_exception();
    Ref message(PyObject_Str(exception.get()));
    if (!message) return;
    // For example, "expected str, not int" at index 3 becomes "item 3: expected str, not int".
    // Indexes count from 0.
    PyErr_Format(PyExc_TypeError, "item %zd: %U", index, message.get());
}

template <class T, class Convert>
PyResult<std::vector<T>> convert_items(PyObject* value, Convert&& convert) {
    PyResult<Ref> items = to_sequence(value);
    if (!items) return error_set();
    // items is always a tuple here, so the unchecked tuple macros are sound; each item is a
    // borrowed reference kept alive by items.
    const Py_ssize_t n = PyTuple_GET_SIZE(items->get());
    std::vector<T> out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyResult<T> item = convert(PyTuple_GET_ITEM(items->get(), i));
        if (!item) {
            locate_item_error(i);
            return error_set();
        }
        out.push_back(std::move(*item));
    }
    return out;
}

// A tuple (subclasses too) of exactly `length` items.
PyResult<PyObject*> fixed_tuple(PyObject* value, Py_ssize_t length) {
    // PyTuple_Check also accepts tuple subclasses.
    if (!PyTuple_Check(value)) return raise_expected("tuple", value);
    const Py_ssize_t n = PyTuple_GET_SIZE(value);
    if (n != length) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length %zd, but got tuple of length %zd",
                     length, n);
        return error_set();
    }
    return value;
}

PyResult<int32_t> to_int32(PyObject* value) {
    // PyLong_AsLong goes through __index__ and returns -1 both as a value and as its failure mark,
    // hence the PyErr_Occurred test.
    const long v = PyLong_AsLong(value);
    if (v == -1 && PyErr_Occurred()) return error_set();
    // Where long is 64 bits, this check rejects values such as 2**31, giving "2147483648 does not
    // fit a signed 32-bit integer".
    if (v < INT32_MIN || v > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "%ld does not fit a signed 32-bit integer", v);
        return error_set();
    }
    return static_cast<int32_t>(v);
}

PyResult<shorts::LayerSpec> to_layer(PyObject* value) {
    PyResult<PyObject*> tuple = fixed_tuple(value, 2);
    if (!tuple) return error_set();
    PyResult<int32_t> layer = to_int32(PyTuple_GET_ITEM(*tuple, 0));
    if (!layer) return error_set();
    PyResult<int32_t> datatype = to_int32(PyTuple_GET_ITEM(*tuple, 1));
    if (!datatype) return error_set();
    return shorts::LayerSpec{*layer, *datatype};
}

PyResult<shorts::LayerPair> to_layer_pair(PyObject* value) {
    PyResult<PyObject*> tuple = fixed_tuple(value, 2);
    if (!tuple) return error_set();
    PyResult<shorts::LayerSpec> first = to_layer(PyTuple_GET_ITEM(*tuple, 0));
    if (!first) return error_set();
    PyResult<shorts::LayerSpec> second = to_layer(PyTuple_GET_ITEM(*tuple, 1));
    if (!second) return error_set();
    return shorts::LayerPair{*first, *second};
}

PyResult<std::string> to_owned_text(PyObject* value) {
    PyResult<std::string_view> text = to_text(value);
    if (!text) return error_set();
    return std::string(*text);
}

PyResult<EquivalentPortsDict> to_port_groups(PyObject* value) {
    if (!PyDict_Check(value)) return raise_expected("dict", value);
    // A snapshot of the entries, safe against changes from another thread.
    Ref entries(PyDict_Items(value));
    if (!entries) return error_set();
    // PyDict_Items gives a list of 2-tuples (key, value) in the dict's insertion order, so the
    // unchecked macros apply and the borrowed key and value live as long as entries.
    const Py_ssize_t n = PyList_GET_SIZE(entries.get());
    EquivalentPortsDict out;
    out.groups.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* entry = PyList_GET_ITEM(entries.get(), i);
        PyObject* key = PyTuple_GET_ITEM(entry, 0);
        PyResult<std::string> component = to_owned_text(key);
        if (!component) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                Ref exception = fetch_exception();
                Ref message(PyObject_Str(exception.get()));
                // Only TypeErrors are prefixed; for example, a key 5 gives "key: expected str, not
                // int".
                if (message) PyErr_Format(PyExc_TypeError, "key: %U", message.get());
            }
            return error_set();
        }
        PyResult<std::vector<std::string>> ports = to_text_list(PyTuple_GET_ITEM(entry, 1));
        if (!ports) {
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                Ref exception = fetch_exception();
                Ref message(PyObject_Str(exception.get()));
                if (message) {
                    // Combined with locate_item_error this reads, for example, "value of 'R1':
                    // item 1: expected str, not int"; %R shows the key's repr.
                    PyErr_Format(PyExc_TypeError, "value of %R: %U", key, message.get());
                }
            }
            return error_set();
        }
        out.groups.emplace_back(std::move(*component), std::move(*ports));
    }
    return out;
}

// "TypeError: message" for an exception, as the enum failure lists it.
Ref describe_exception(PyObject* exception) {
    Ref message(PyObject_Str(exception));
    // When str() of the exception fails, that failure is cleared and a fixed placeholder is used.
    // The result is empty only when even that allocation fails, and then its exception is set.
    if (!message) {
        PyErr_Clear();
        message = Ref(PyUnicode_FromString("<unprintable>"));
        if (!message) return Ref();
    }
    // tp_name of the exception's type, for example "TypeError: expected dict, not list".
    return Ref(PyUnicode_FromFormat("%s: %U", type_name(exception), message.get()));
}

void raise_internal_error(const char* what) {
    // Made on the spot so that the module keeps no state; it derives from
    // BaseException so that a broad `except Exception` does not swallow it.
    Ref type(PyErr_NewException("_zarvo.InternalError", PyExc_BaseException, nullptr));
    // If the class cannot be made, the exception from PyErr_NewException stays set instead.
    if (!type) return;
    PyErr_Format(type.get(), "internal error: %s", what);
}

}  // namespace

// ---------------------------------------------------------------------------

Ref fetch_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    // From Python 3.12 the thread's exception is one object carrying its own traceback.
    return Ref(PyErr_GetRaisedException());
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return Ref();
    // Before 3.12 the value may be unnormalised (for example, a bare string or null); normalising
    // turns it into an instance of type.
    PyErr_NormalizeException(&type, &value, &traceback);
    // The traceback is attached to the instance so that the single returned object carries it.
    // SetTraceback does not steal it, so it is still released below.
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return Ref(value);
#endif
}

void restore_exception(Ref exception) {
    if (!exception) return;
#if PY_VERSION_HEX >= 0x030C0000
    // SetRaisedException steals the reference, hence release().
    PyErr_SetRaisedException(exception.release());
#else
    PyObject* value = exception.release();
    // PyErr_Restore steals all three references: the type gets a new one, and
    // PyException_GetTraceback already returns a new reference (or null).
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value,
                  PyException_GetTraceback(value));
#endif
}

std::unexpected<ErrorSet> raise_value_error(std::string_view message) {
    return raise_utf8(PyExc_ValueError, message);
}

std::unexpected<ErrorSet> raise_type_error(std::string_view message) {
    return raise_utf8(PyExc_TypeError, message);
}

PyResult<void> warn(std::string_view message) {
    // Invalid bytes become U+FFFD. Passing the text through "%U" keeps any '%' in the message from
    // being read as a format directive.
    Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (!text) return error_set();
    // A filter may turn the warning into an exception; it is then this call's.
    if (PyErr_WarnFormat(PyExc_UserWarning, 1, "%U", text.get()) != 0) return error_set();
    return {};
}

PyResult<Ref> new_str(std::string_view text) {
    // A null error handler means strict decoding, so invalid UTF-8 raises UnicodeDecodeError here,
    // unlike in the raise_* helpers.
    Ref str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
    if (!str) return error_set();
    return str;
}

// ---------------------------------------------------------------------------
// Arguments

namespace {

bool keyword_is(PyObject* keyword, const char* name) {
    return PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, name) == 0;
}

std::unexpected<ErrorSet> raise_too_many_positional(const Signature& s, Py_ssize_t given) {
    const size_t most = s.parameters.size();
    const char* was = given == 1 ? "was" : "were";
    // For example, with one parameter, all required, and two given: "f() takes 1 positional
    // argument but 2 were given".
    if (s.required == most) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given",
                     s.function, most, most == 1 ? "" : "s", given, was);
    } else {
        // For example, with 2 required of 3 and 4 given: "f() takes from 2 to 3 positional
        // arguments but 4 were given".
        PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                     s.function, s.required, most, given, was);
    }
    return error_set();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's own listing.
std::unexpected<ErrorSet> raise_missing(const Signature& s, const BoundArguments& bound) {
    std::vector<const char*> missing;
    // Only the first `required` slots are checked; every missing one is listed, not just the
    // first.
    for (size_t i = 0; i < s.required; ++i) {
        if (!bound[i]) missing.push_back(s.parameters[i]);
    }
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) {
        // Two names join with " and "; three or more use ", " and a final ", and ", so three give
        // "'a', 'b', and 'c'".
        if (i > 0) names += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
        names += '\'';
        names += missing[i];
        names += '\'';
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s",
                 s.function, missing.size(), missing.size() == 1 ? "" : "s", names.c_str());
    return error_set();
}

}  // namespace

// Binds positional arguments first, then keywords, then checks required ones. values has
// kMaxParameters slots, so a Signature must not list more parameters than that.
PyResult<BoundArguments> bind_arguments(const Signature& s, const Call& call) {
    BoundArguments bound;
    const size_t count = s.parameters.size();
    if (call.nargs > static_cast<Py_ssize_t>(count)) return raise_too_many_positional(s, call.nargs);
    // In the fast-call layout, args holds the positional values followed by one value for each
    // name in kwnames.
    for (Py_ssize_t i = 0; i < call.nargs; ++i) bound.values[i] = call.args[i];

    if (call.kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(call.kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(call.kwnames, k);
            // count stands for "no such parameter"; the search is linear and compares by exact
            // ASCII name.
            size_t index = count;
            for (size_t i = 0; i < count; ++i) {
                if (keyword_is(keyword, s.parameters[i])) {
                    index = i;
                    break;
                }
            }
            if (index == count) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'",
                             s.function, keyword);
                return error_set();
            }
            // A slot already filled by position or by an earlier keyword is a second value for the
            // same parameter.
            if (bound.values[index]) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'",
                             s.function, s.parameters[index]);
                return error_set();
            }
            // Keyword k's value sits after all positional values, at nargs + k.
            bound.values[index] = call.args[call.nargs + k];
        }
    }
    for (size_t i = 0; i < s.required; ++i) {
        // Any missing required slot makes raise_missing report all of them together.
        if (!bound[i]) return raise_missing(s, bound);
    }
    return bound;
}

void wrap_argument_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    // The original is taken off the thread first so that PyErr_Format can raise the replacement;
    // if str() of it fails, that failure is left set instead.
    Ref exception = fetch_exception();
    Ref message(PyObject_Str(exception.get()));
    if (!message) return;
    // The cause is read before the replacement is raised; GetCause returns a new reference or
    // null.
    Ref cause(PyException_GetCause(exception.get()));
    PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, message.get());
    if (cause) {
        Ref wrapped = fetch_exception();
        // The replacement is fetched only to attach the cause (SetCause steals it, hence
        // release()) and is then set again.
        PyException_SetCause(wrapped.get(), cause.release());
        restore_exception(std::move(wrapped));
    }
}

// ---------------------------------------------------------------------------
// Conversions

PyResult<PathArg> to_path(PyObject* value) {
    // PyOS_FSPath accepts str, bytes or os.PathLike; a bytes result is refused just below, for
    // example as "expected a str path, not bytes".
    Ref fspath(PyOS_FSPath(value));
    if (!fspath) return error_set();
    if (!PyUnicode_Check(fspath.get())) return raise_expected("a str path", fspath.get());
    // The file-system encoding, with surrogate escapes for bytes that were not
    // decodable; a lone surrogate that is no such escape is kept as its
    // three bytes, so such a path still arrives and is refused as text later.
    Ref bytes(PyUnicode_EncodeFSDefault(fspath.get()));
    if (!bytes) {
        // Only an encoding failure falls back to surrogatepass; any other failure is passed on as
        // it is.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return error_set();
        PyErr_Clear();
        bytes = Ref(PyUnicode_AsEncodedString(fspath.get(), "utf-8", "surrogatepass"));
        if (!bytes) return error_set();
    }
    PathArg path;
    // The copy uses the explicit size, so any null byte inside is kept for the check below to
    // find.
    path.native.assign(PyBytes_AS_STRING(bytes.get()),
                       static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
    // The system would take the path to end at the first null byte and open
    // another file than the one named; Python's own file functions refuse it too.
    if (path.native.find('\0') != std::string::npos) return raise_value_error("embedded null byte");
    // native is always kept for opening files; utf8 is false when the file-system encoding or
    // surrogate escapes produced bytes that are not valid UTF-8.
    path.utf8 = netlist::is_valid_utf8(path.native);
    return path;
}

PyResult<std::string_view> path_text(const PathArg& path) {
    if (!path.utf8) return raise_value_error("path contains invalid UTF-8");
    return std::string_view(path.native);
}

PyResult<std::string_view> to_text(PyObject* value) {
    if (!PyUnicode_Check(value)) return raise_expected("str", value);
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str object, and this returns null with the codec's exception
    // set when the str cannot be encoded.
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (!data) return error_set();
    return std::string_view(data, static_cast<size_t>(size));
}

PyResult<int64_t> to_int64(PyObject* value) {
    static_assert(sizeof(long long) == sizeof(int64_t));
    const long long v = PyLong_AsLongLong(value);
    // -1 is both a value and the failure mark, hence the PyErr_Occurred test; a value outside the
    // signed 64-bit range raises OverflowError.
    if (v == -1 && PyErr_Occurred()) return error_set();
    return static_cast<int64_t>(v);
}

PyResult<bool> to_bool(PyObject* value) {
    // bool cannot be subclassed, so this matches only True and False; an int such as 1 is refused.
    if (PyBool_Check(value)) return value == Py_True;
    // numpy's scalar bool: "numpy.bool" since numpy 2, "numpy.bool_" before.
    const char* name = type_name(value);
    // Matched by type name so that numpy need not be imported; PyObject_IsTrue returns -1 on
    // failure.
    if (std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0) {
        const int truth = PyObject_IsTrue(value);
        if (truth < 0) return error_set();
        return truth == 1;
    }
    return raise_expected("bool", value);
}

PyResult<std::vector<std::string>> to_text_list(PyObject* value) {
    return convert_items<std::string>(value, to_owned_text);
}

PyResult<std::vector<shorts::LayerSpec>> to_layer_list(PyObject* value) {
    return convert_items<shorts::LayerSpec>(value, to_layer);
}

PyResult<std::vector<shorts::LayerPair>> to_layer_pair_list(PyObject* value) {
    return convert_items<shorts::LayerPair>(value, to_layer_pair);
}

PyResult<EquivalentPortsArg> to_equivalent_ports(PyObject* value) {
    PyResult<EquivalentPortsDict> groups = to_port_groups(value);
    if (groups) return EquivalentPortsArg(std::move(*groups));
    // The dict attempt's exception is taken off the thread so that the str attempt starts with
    // none set; if the str attempt succeeds, it is simply discarded.
    Ref dict_failure = fetch_exception();
    PyResult<std::string> text = to_owned_text(value);
    if (text) return EquivalentPortsArg(EquivalentPortsText{std::move(*text)});
    Ref text_failure = fetch_exception();

    Ref dict_reason = describe_exception(dict_failure.get());
    // describe_exception is empty only when allocation failed, and then its exception is set.
    if (!dict_reason) return error_set();
    Ref text_reason = describe_exception(text_failure.get());
    if (!text_reason) return error_set();
    // For a list argument, for example, this gives "- variant Dict: TypeError: expected dict, not
    // list" and "- variant Auto: TypeError: expected str, not list".
    PyErr_Format(PyExc_TypeError,
                 "failed to extract EquivalentPortsArg (Dict | Auto)\n"
                 "- variant Dict: %U\n"
                 "- variant Auto: %U",
                 dict_reason.get(), text_reason.get());
    return error_set();
}

// ---------------------------------------------------------------------------

namespace {

// A large run frees hundreds of megabytes in small blocks that the allocator
// keeps; the next run then fits its blocks around them and the process peak
// climbs call after call. Handing the free pages back after a call that left
// much free memory keeps the peak of repeated calls that of one.
void release_free_memory() noexcept {
#if defined(__GLIBC__)
    // size_t{64} << 20 is 67,108,864 bytes (64 MiB) of free memory tolerated before trimming.
    constexpr size_t kKeptFreeBytes = size_t{64} << 20;
    // fordblks is the total free bytes the allocator holds; malloc_trim(0) hands free pages back
    // to the system.
    if (mallinfo2().fordblks > kKeptFreeBytes) malloc_trim(0);
#endif
}

// A call in progress on this thread, and what a signal handler raised in it.
struct CallInProgress {
    // raised holds the first exception a signal handler raised during this call; outer links
    // nested calls into a stack.
    Ref raised;
    CallInProgress* outer = nullptr;
};

// thread_local: each thread has its own chain of calls, so polls on one thread never see another
// thread's call.
thread_local CallInProgress* current_call = nullptr;

// The interpreter's signal handlers run here, in the long stages of a call
// (the interpreter itself runs them only between its own instructions): the
// default one for SIGINT raises KeyboardInterrupt. What a handler raises
// stops the call and is raised when it returns, whatever the call made of
// its stopping.
bool poll_signal_handlers() noexcept {
    CallInProgress* call = current_call;
    // Handlers run only inside a call, only until one has raised, and never while an exception is
    // already set on the thread.
    if (!call || call->raised || PyErr_Occurred()) return false;
    if (PyErr_CheckSignals() == 0) return false;
    // The exception is taken off the thread so the interrupted code sees none; run_guarded raises
    // it when the body returns. Returning true reports the interruption to the caller of the poll.
    call->raised = fetch_exception();
    return true;
}

// Each call starts uninterrupted; a call made inside another (from a
// filter_rdb predicate, say) leaves the outer call's state as it found it.
class CallScope {
public:
    // The outer call's flag is saved and cleared before anything runs, so this call starts
    // uninterrupted.
    CallScope() noexcept : outer_interrupted_(netlist::exchange_interrupted(false)) {
        netlist::set_interrupt_poll(&poll_signal_handlers);
        call_.outer = current_call;
        // Pushes this call on the thread's chain; the destructor pops it and restores the flag in
        // reverse order.
        current_call = &call_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() {
        current_call = call_.outer;
        netlist::exchange_interrupted(outer_interrupted_);
    }
    // Moving out leaves raised empty, so a second take returns nothing.
    Ref take_raised() noexcept { return std::move(call_.raised); }

private:
    CallInProgress call_;
    bool outer_interrupted_;
};

}  // namespace

PyObject* run_guarded(FunctionBody body, const Call& call) noexcept {
    struct ReleaseAfter {
        ~ReleaseAfter() { release_free_memory(); }
    } release_after;
    CallScope scope;
    try {
        PyResult<Ref> result = body(call);
        // An exception raised by a signal handler wins over whatever the body produced. Assigning
        // result = {} first drops any returned object, and PyErr_Clear drops any exception the
        // body set.
        if (Ref raised = scope.take_raised()) {
            result = {};
            PyErr_Clear();
            restore_exception(std::move(raised));
            return nullptr;
        }
        if (!result) {
            // A failure with no exception set would return null with nothing raised, so an
            // internal error is raised instead.
            if (!PyErr_Occurred()) raise_internal_error("a failure was reported without an exception");
            return nullptr;
        }
        // release() hands the new reference to the interpreter.
        return result->release();
    } catch (const std::bad_alloc&) {
        // PyErr_NoMemory sets MemoryError.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_error(e.what());
    } catch (...) {
        raise_internal_error("unknown C++ exception");
    }
    // Here too, an exception raised by a signal handler replaces the one set for the C++
    // exception.
    if (Ref raised = scope.take_raised()) {
        PyErr_Clear();
        restore_exception(std::move(raised));
    }
    return nullptr;
}

}  // namespace zarvo::python
