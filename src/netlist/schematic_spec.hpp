// One schematic file to load, with the component name to store a
// single-netlist file under.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zarvo::netlist {

struct SchematicSpec {
    std::optional<std::string> name;
    std::filesystem::path path;

    bool operator==(const SchematicSpec&) const = default;
};

}  // namespace zarvo::netlist
