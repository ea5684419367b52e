// Configuration text: zarvo.toml, and pyproject.toml with its [tool.zarvo] table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/zarvo_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)zarvo::config::read_zarvo_toml(text);
    (void)zarvo::config::read_pyproject_toml(text);
    return 0;
}
