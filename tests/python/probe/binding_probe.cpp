// A test-only extension module that exposes each argument conversion of the
// binding layer as a function, so the tests can reach conversions that no
// function of _zarvo uses yet. Built by tests/python/conftest.py.
#include <stdexcept>

#include "python/binding.hpp"

namespace zarvo::python {

namespace {

// The array is taken by reference so its length N reaches Signature along with the names, and
// required says how many of those names a call must supply; a failed bind has already set a Python
// error, which each probe passes on through error_set.
template <size_t N>
PyResult<BoundArguments> bind(const char* function, const char* const (&names)[N],
                              size_t required, const Call& call) {
    return bind_arguments(Signature{function, names, required}, call);
}

// Shared by every single-argument probe, so tests pass the argument positionally or as value=.
constexpr const char* kValue[] = {"value"};

// Builds a fresh list by appending one str per item; PyList_Append takes its own reference, so the
// list keeps each str after the loop's Ref goes out of scope.
Ref text_list(const std::vector<std::string>& items) {
    Ref list(PyList_New(0));
    for (const auto& item : items) {
        Ref s(PyUnicode_FromStringAndSize(item.data(), static_cast<Py_ssize_t>(item.size())));
        PyList_Append(list.get(), s.get());
    }
    return list;
}

// Gives a layer back as an (int, int) tuple, so a spec with layer 1 and datatype 0 becomes (1, 0).
Ref layer_tuple(const shorts::LayerSpec& l) { return Ref(Py_BuildValue("(ii)", l.layer, l.datatype)); }

PyResult<Ref> path(const Call& call) {
    auto args = bind("path", kValue, 1, call);
    if (!args) return error_set();
    auto p = convert_argument("value", (*args)[0], to_path);
    if (!p) return error_set();
    // y# builds bytes of the exact length, keeping any zero bytes in the native form, and O adds a
    // reference to the flag, so tests see both the raw path and whether it was UTF-8.
    return Ref(Py_BuildValue("(y#O)", p->native.data(), static_cast<Py_ssize_t>(p->native.size()),
                             p->utf8 ? Py_True : Py_False));
}

PyResult<Ref> path_as_text(const Call& call) {
    auto args = bind("path_as_text", kValue, 1, call);
    if (!args) return error_set();
    auto p = convert_argument("value", (*args)[0], to_path);
    if (!p) return error_set();
    // Converting to a path and turning it back into text are separate steps, so a path that
    // converts but has no text form fails only here.
    auto text = path_text(*p);
    if (!text) return error_set();
    return new_str(*text);
}

PyResult<Ref> text(const Call& call) {
    auto args = bind("text", kValue, 1, call);
    if (!args) return error_set();
    auto t = convert_argument("value", (*args)[0], to_text);
    if (!t) return error_set();
    return new_str(*t);
}

PyResult<Ref> int64(const Call& call) {
    auto args = bind("int64", kValue, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("value", (*args)[0], to_int64);
    if (!v) return error_set();
    // The converted value goes back as a Python int, so tests can check round trips at the int64
    // limits.
    return Ref(PyLong_FromLongLong(*v));
}

PyResult<Ref> boolean(const Call& call) {
    auto args = bind("boolean", kValue, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("value", (*args)[0], to_bool);
    if (!v) return error_set();
    // True and False are shared singletons, so they are returned as borrowed references instead of
    // new objects.
    return Ref::borrowed(*v ? Py_True : Py_False);
}

PyResult<Ref> texts(const Call& call) {
    auto args = bind("texts", kValue, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("value", (*args)[0], to_text_list);
    if (!v) return error_set();
    return text_list(*v);
}

constexpr const char* kShortLayers[] = {"short_layers"};

PyResult<Ref> layers(const Call& call) {
    // The parameter name here is the one the real functions use, so argument errors name
    // short_layers.
    auto args = bind("layers", kShortLayers, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("short_layers", (*args)[0], to_layer_list);
    if (!v) return error_set();
    Ref list(PyList_New(0));
    for (const auto& l : *v) PyList_Append(list.get(), layer_tuple(l).get());
    return list;
}

constexpr const char* kConnectedLayers[] = {"connected_layers"};

PyResult<Ref> layer_pairs(const Call& call) {
    auto args = bind("layer_pairs", kConnectedLayers, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("connected_layers", (*args)[0], to_layer_pair_list);
    if (!v) return error_set();
    Ref list(PyList_New(0));
    for (const auto& p : *v) {
        Ref a = layer_tuple(p.first);
        Ref b = layer_tuple(p.second);
        // PyTuple_Pack adds its own references to a and b, so both Refs keep theirs.
        Ref pair(PyTuple_Pack(2, a.get(), b.get()));
        PyList_Append(list.get(), pair.get());
    }
    return list;
}

constexpr const char* kEquivalentPorts[] = {"equivalent_ports"};

// A dict comes back as a list of (component, ports) pairs, to show the
// order kept; a str as ("text", value).
PyResult<Ref> equivalent_ports(const Call& call) {
    auto args = bind("equivalent_ports", kEquivalentPorts, 1, call);
    if (!args) return error_set();
    auto v = convert_argument("equivalent_ports", (*args)[0], to_equivalent_ports);
    if (!v) return error_set();
    // The conversion yields either a text form or a dict form; the text form is tagged so tests
    // can tell which branch was taken.
    if (auto* t = std::get_if<EquivalentPortsText>(&*v)) {
        // N hands the released reference to the new tuple without adding another, so the str is
        // owned only by the tuple.
        return Ref(Py_BuildValue("(sN)", "text", new_str(t->text)->release()));
    }
    Ref list(PyList_New(0));
    for (const auto& [component, ports] : std::get<EquivalentPortsDict>(*v).groups) {
        Ref name(PyUnicode_FromStringAndSize(component.data(), static_cast<Py_ssize_t>(component.size())));
        Ref names = text_list(ports);
        Ref pair(PyTuple_Pack(2, name.get(), names.get()));
        PyList_Append(list.get(), pair.get());
    }
    return list;
}

constexpr const char* kOptional[] = {"layout_path", "tolerance_nm", "use_pins", "format"};

// Parameters of the kinds the LVS functions have: required, None default,
// and a default other than None.
PyResult<Ref> optional(const Call& call) {
    // Only layout_path is required; the other three may be left out.
    auto args = bind("optional", kOptional, 1, call);
    if (!args) return error_set();
    auto layout = convert_argument("layout_path", (*args)[0], to_path);
    if (!layout) return error_set();
    // The outer result reports a failed conversion; the inner optional is empty when the parameter
    // took its None default.
    auto tolerance = convert_optional_argument("tolerance_nm", (*args)[1], to_int64);
    if (!tolerance) return error_set();
    auto use_pins = convert_optional_argument("use_pins", (*args)[2], to_bool);
    if (!use_pins) return error_set();
    // When format is left out the result is the text yaml.
    auto format = convert_argument_or("format", (*args)[3], to_text, std::string_view("yaml"));
    if (!format) return error_set();
    // An empty optional comes back as None, so tests can tell a missing tolerance from 0.
    Ref t = *tolerance ? Ref(PyLong_FromLongLong(**tolerance)) : Ref::borrowed(Py_None);
    // Likewise a missing use_pins comes back as None rather than False.
    Ref u = *use_pins ? Ref::borrowed(**use_pins ? Py_True : Py_False) : Ref::borrowed(Py_None);
    Ref f = *new_str(*format);
    return Ref(PyTuple_Pack(3, t.get(), u.get(), f.get()));
}

// Lets tests see how a C++ exception that escapes a binding shows up in Python.
PyResult<Ref> raise_internal(const Call&) { throw std::logic_error("broken invariant"); }

// The entry with a null name ends the table and stops the loop in create.
PyMethodDef methods[] = {
    method_entry<path>("path", nullptr),
    method_entry<path_as_text>("path_as_text", nullptr),
    method_entry<text>("text", nullptr),
    method_entry<int64>("int64", nullptr),
    method_entry<boolean>("boolean", nullptr),
    method_entry<texts>("texts", nullptr),
    method_entry<layers>("layers", nullptr),
    method_entry<layer_pairs>("layer_pairs", nullptr),
    method_entry<equivalent_ports>("equivalent_ports", nullptr),
    method_entry<optional>("optional", nullptr),
    method_entry<raise_internal>("raise_internal", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 means the module keeps no per-module state.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_zarvo_probe", "", -1, nullptr,
                          nullptr, nullptr, nullptr, nullptr};

// The entries are added one by one, bound to the module, as _zarvo does.
PyObject* create() {
    PyObject* module = PyModule_Create(&module_def);
    if (!module) return nullptr;
    for (PyMethodDef* def = methods; def->ml_name; ++def) {
        // Passing the module as self binds each function to it.
        PyObject* func = PyCFunction_NewEx(def, module, nullptr);
        // PyModule_AddObject takes the reference only on success, so on failure func is still ours
        // to drop; Py_XDECREF also covers a null func.
        if (!func || PyModule_AddObject(module, def->ml_name, func) < 0) {
            Py_XDECREF(func);
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}

}  // namespace

}  // namespace zarvo::python

// The init function's name must match the module name _zarvo_probe for import to find it.
PyMODINIT_FUNC PyInit__zarvo_probe(void) { return zarvo::python::create(); }
