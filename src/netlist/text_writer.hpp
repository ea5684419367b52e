// Our YAML and JSON writers behind one event interface, so a record writes
// its fields once for every output form.
//
// Containers are opened with their entry count, which lets the YAML writer
// lay out empty containers inline ("{}", "[]") without looking ahead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/core_error.hpp"

namespace zarvo::netlist {

enum class OutputStyle : uint8_t { Yaml, JsonPretty, JsonCompact };

struct TextWriter {
    explicit TextWriter(OutputStyle style, size_t reserve = 128);

    void begin_mapping(size_t count);
    void end_mapping();
    void begin_sequence(size_t count);
    void end_sequence();
    // A mapping key; the next call writes its value.
    void key(std::string_view text);

    void string(std::string_view text);
    void u64(uint64_t value);
    void i64(int64_t value);
    // Non-finite: ".nan", ".inf", "-.inf" in YAML, null in JSON.
    void f64(double value);
    void f32(float value);
    void boolean(bool value);
    void null();

    // The text (YAML ends with a newline), or the first writer error
    // (a text that is not valid UTF-8) as SerializationError.
    Result<std::string> finish() &&;

    OutputStyle style;

   private:
    struct Frame {
        bool mapping;
        bool first = true;
        bool inline_next = false;  // YAML: next entry continues the current line
        int indent = 0;
        size_t count = 0;
    };
    std::string out_;
    std::vector<Frame> stack_;
    bool after_key_ = false;     // a key was written; its value comes next
    bool explicit_key_ = false;  // YAML: that key was written in "? " form
    std::string error_;

    void json_before_value();
    void json_newline_indent(size_t depth);
    void yaml_scalar(std::string_view rendered);
    void bare_scalar(std::string_view text);
    void close(char bracket);
    void non_finite(double value);
    void yaml_open(bool mapping, size_t count);
    void yaml_entry_marker();
    void fail(std::string message);
};

// Appends `text` as a JSON string literal; false when it is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view text);
// Appends `text` as a YAML scalar that reads back as the same string under
// both YAML 1.2 and 1.1 readers; false when it is not valid UTF-8.
bool append_yaml_string(std::string& out, std::string_view text);

}  // namespace zarvo::netlist
