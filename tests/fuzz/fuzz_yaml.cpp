// YAML netlist text, as .pic.yml files and `zarvo convert` / `simplify` give it.
#include <cstddef>
#include <cstdint>

#include "netlist_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_netlist_text(std::string_view(reinterpret_cast<const char*>(data), size), false);
    return 0;
}
