// What our RapidJSON readers share: their input stream, their stack's
// allocator and the reading of numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <rapidjson/reader.h>

namespace zarvo::netlist::doc {
// The allocator of our JSON readers' stack; a type of its own so that the
// stack below is ours alone.
struct ReaderStackAllocator : rapidjson::CrtAllocator {};

// The readers take numbers as their text (kParseNumbersAsStringsFlag;
// RapidJSON has already checked the grammar and the range of exponents): its
// own conversion of a zero significand with an exponent counts the leading
// zeros of 0, which is undefined. Integers read as RapidJSON types them
// (non-negative ones unsigned); everything else is the correctly rounded
// double, an infinity or a signed zero beyond the range.
struct JsonNumber {
    enum class Kind : uint8_t { UInt, Int, Float };
    Kind kind;
    uint64_t u;
    int64_t i;
    double f;
};
JsonNumber json_number(std::string_view text);

// A stream over a string_view that may hold NUL bytes (RapidJSON's own
// string stream stops at the first NUL).
struct ViewStream {
    typedef char Ch;
    const char* begin;
    const char* cur;
    const char* end;
    Ch Peek() const { return cur == end ? '\0' : *cur; }
    Ch Take() { return cur == end ? '\0' : *cur++; }
    size_t Tell() const { return static_cast<size_t>(cur - begin); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }
};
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
