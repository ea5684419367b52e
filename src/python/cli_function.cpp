// cli: the zarvo command line run inside Python.
#include "cli/cli_run.hpp"
#include "python/functions.hpp"

namespace zarvo::python {

namespace {

constexpr const char* const kCliParameters[] = {"args"};
constexpr Signature kCliSignature{"cli", kCliParameters, 1};

}  // namespace

PyResult<Ref> cli(const Call& call) {
    PyResult<BoundArguments> bound = bind_arguments(kCliSignature, call);
    if (!bound) return error_set();
    PyResult<std::vector<std::string>> args = convert_argument("args", (*bound)[0], to_text_list);
    if (!args) return error_set();
    // The system would cut an argument at its first null byte and go on with
    // another one than given; the other functions refuse it the same way.
    for (const std::string& arg : *args) {
        if (arg.find('\0') != std::string::npos) return raise_value_error("embedded null byte");
    }
    zarvo::cli::cli(*args);
    return Ref::borrowed(Py_None);
}

}  // namespace zarvo::python
