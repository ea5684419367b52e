// JSON netlist text, as the Python functions take it (get_netlist() dumped).
#include <cstddef>
#include <cstdint>

#include "netlist_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::check_netlist_text(std::string_view(reinterpret_cast<const char*>(data), size), true);
    return 0;
}
