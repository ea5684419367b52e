// cli: the zarvo command line run inside Python.
#include <stdexcept>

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
    auto run = zarvo::cli::cli(*args);
    // A standard stream that cannot be written leaves nowhere to report to:
    // the guard around every body turns this into the internal-failure exception.
    if (!run) throw std::runtime_error(run.error().message);
    return Ref::borrowed(Py_None);
}

}  // namespace zarvo::python
