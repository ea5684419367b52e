// How much memory a run may take, for work whose size grows far beyond its
// input (flattening a hierarchy): such work is refused up front when what it
// will cost exceeds what there is, instead of exhausting the machine.
#pragma once

#include <cstdint>
#include <string>

namespace zarvo::netlist {

// The bytes this process can still have: the smallest of the memory the
// machine has available now, the memory limit of its control group and what
// its address-space limit leaves beyond what is mapped now.
uint64_t memory_budget();

// Bytes as a person reads them: "1.5 GB", "820 MB" (decimal units).
std::string byte_size_text(uint64_t bytes);

}  // namespace zarvo::netlist
