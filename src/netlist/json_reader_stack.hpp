// The stack allocator of our RapidJSON readers.
#pragma once

#include <cstddef>

#include <rapidjson/reader.h>

namespace zarvo::netlist::doc {
// The allocator of our JSON readers' stack; a type of its own so that the
// stack below is ours alone.
struct ReaderStackAllocator : rapidjson::CrtAllocator {};
}  // namespace zarvo::netlist::doc

namespace rapidjson::internal {
// RapidJSON 1.1 allocates its reader stack on the first push and tests for
// room by adding the size to the top pointer, which is null before that:
// undefined behaviour on the first number or string of every document. Our
// readers' stack tests the distance instead.
template <>
template <typename T>
void Stack<zarvo::netlist::doc::ReaderStackAllocator>::Reserve(size_t count) {
    if (stack_ == nullptr || static_cast<size_t>(stackEnd_ - stackTop_) < sizeof(T) * count) Expand<T>(count);
}
}  // namespace rapidjson::internal
