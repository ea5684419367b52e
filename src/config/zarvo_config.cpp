/*
 * Finds and reads zarvo's configuration. A walk up from a start directory looks in each directory
 * for zarvo.toml, then for the [tool.zarvo] table of pyproject.toml, and takes the first one found
 * whole. Either file is checked as UTF-8, parsed as TOML, and matched key by key against the six
 * settings in file order, so the first bad entry is the one reported. Messages name the line, the
 * key, the form expected and the value found, shortened and escaped by shown and printable;
 * unknown keys suggest the setting they resemble. Warnings gathered along the walk travel back in
 * FoundConfig.
 */
#include "config/zarvo_config.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "config/toml.hpp"
#include "netlist/file_io.hpp"
#include "netlist/utf8.hpp"

namespace zarvo::config {

namespace {

using shorts::LayerPair;
using shorts::LayerSpec;

// The accepted keys, in the order the unknown-key message lists them; meant_key searches this list
// too.
constexpr std::array<std::string_view, 6> kKeys = {"tolerance",        "top-cell",         "short-layers",
                                                   "connected-layers", "equivalent-ports", "use-pins"};

// A text with its quotes and backslashes escaped and control characters
// blanked, as a message can show it.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        // a"b becomes a\"b, and a tab or newline becomes a space, so a message stays on one line.
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out;
}

// A value as the file writes it, shortened, for "got ..." in a message.
std::string shown(const toml::node& node) {
    std::string out;
    if (const auto* s = node.as_string()) {
        out = '"' + printable(s->get()) + '"';
    } else if (const auto* i = node.as_integer()) {
        out = std::to_string(i->get());
    } else if (const auto* f = node.as_floating_point()) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f->get());
        // If the conversion fails, the text stays empty instead of holding buffer bytes that were
        // never written.
        out.assign(buf, ec == std::errc{} ? end : buf);
        // A whole float would look like an integer, so 5.0 prints as "5" and gets ".0" appended.
        // "1e+20", "nan" and "inf" are left as they are.
        if (out.find_first_of(".en") == std::string::npos) out += ".0";
    } else if (const auto* b = node.as_boolean()) {
        out = b->get() ? "true" : "false";
    } else if (const auto* a = node.as_array()) {
        out = "[";
        // Stops adding elements once the text reaches 60 characters. Text of up to 70 characters
        // is then kept as it is; longer text is cut to 60 characters plus "...".
        for (size_t k = 0; k < a->size() && out.size() < 60; ++k) {
            if (k) out += ", ";
            out += shown((*a)[k]);
        }
        out += ']';
    } else if (node.is_table()) {
        out = "a table";
    } else {
        out = "a date or time";
    }
    if (out.size() > 70) out = out.substr(0, 60) + "...";
    return out;
}

// A table's entries in the file's order (toml++ keeps them sorted by key).
std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(const toml::table& t) {
    std::vector<std::pair<toml::source_position, std::pair<std::string_view, const toml::node*>>> keyed;
    // Each entry's place in the file is the start of its key, not of its value.
    for (const auto& [key, value] : t) keyed.push_back({key.source().begin, {key.str(), &value}});
    // Entries compare by line and then by column, so keys on one line, as in an inline table, keep
    // their left-to-right order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.line != b.first.line ? a.first.line < b.first.line : a.first.column < b.first.column;
    });
    std::vector<std::pair<std::string_view, const toml::node*>> out;
    for (auto& [pos, entry] : keyed) out.push_back(entry);
    return out;
}

// "line N: 'key' must be ...; got ..." at the value's place in the file.
ConfigTextError wrong_value(const toml::node& node, std::string_view key, std::string_view expected) {
    std::string out = "line " + std::to_string(node.source().begin.line) + ": '" + std::string(key) + "' must be ";
    out += expected;
    out += "; got ";
    out += shown(node);
    return out;
}

constexpr std::string_view kLayerForm =
    "an array of [layer, datatype] arrays of whole numbers from 0 to 65535, e.g. [[1, 0], [49, 0]]";
constexpr std::string_view kPairForm =
    "an array of layer pairs, each [[layer, datatype], [layer, datatype]] with whole numbers from 0 to 65535, "
    "e.g. [[[47, 0], [49, 0]]]";

// [layer, datatype], nothing more: a third number read past would leave the
// layer meant unchecked.
std::optional<LayerSpec> read_layer(const toml::node& node) {
    const toml::array* a = node.as_array();
    // Exactly two integers are accepted: [1], [1, 0, 0] and [1.0, 0] all fail.
    if (!a || a->size() != 2) return std::nullopt;
    const auto* layer = (*a)[0].as_integer();
    const auto* datatype = (*a)[1].as_integer();
    if (!layer || !datatype) return std::nullopt;
    int64_t l = layer->get(), d = datatype->get();
    // The range is checked on the 64-bit values before the cast to 32 bits.
    if (!is_gds_layer_number(l) || !is_gds_layer_number(d)) return std::nullopt;
    return LayerSpec{static_cast<int32_t>(l), static_cast<int32_t>(d)};
}

std::expected<std::vector<LayerSpec>, ConfigTextError> read_layers(const toml::node& node, std::string_view key) {
    const toml::array* a = node.as_array();
    if (!a) return std::unexpected(wrong_value(node, key, kLayerForm));
    std::vector<LayerSpec> out;
    for (const toml::node& item : *a) {
        auto layer = read_layer(item);
        // The message points at the line of the whole array and shows the whole array, not the bad
        // item.
        if (!layer) return std::unexpected(wrong_value(node, key, kLayerForm));
        out.push_back(*layer);
    }
    return out;
}

std::expected<std::vector<LayerPair>, ConfigTextError> read_pairs(const toml::node& node, std::string_view key) {
    const toml::array* a = node.as_array();
    if (!a) return std::unexpected(wrong_value(node, key, kPairForm));
    std::vector<LayerPair> out;
    for (const toml::node& item : *a) {
        const toml::array* pair = item.as_array();
        std::optional<LayerSpec> first, second;
        // A pair is an array of exactly two layer arrays, as in [[47, 0], [49, 0]]; any other
        // shape leaves first or second empty.
        if (pair && pair->size() == 2) {
            first = read_layer((*pair)[0]);
            second = read_layer((*pair)[1]);
        }
        if (!first || !second) return std::unexpected(wrong_value(node, key, kPairForm));
        out.push_back({*first, *second});
    }
    return out;
}

std::expected<EquivalentPortsConfig, ConfigTextError> read_equivalent_ports(const toml::node& node,
                                                                           std::string_view key) {
    constexpr std::string_view form =
        "\"auto\" or a table of component = [port names], e.g. equivalent-ports = { pad = [\"e1\", \"e2\"] }";
    if (const auto* s = node.as_string()) {
        // Only the exact string "auto" is accepted; "Auto" or " auto" is an error.
        if (s->get() == "auto") return AutoLiteral{};
        return std::unexpected(wrong_value(node, key, form));
    }
    const toml::table* t = node.as_table();
    if (!t) return std::unexpected(wrong_value(node, key, form));
    PortGroupTable groups;
    for (const auto& [component, node_ptr] : in_file_order(*t)) {
        const toml::node& value = *node_ptr;
        // The entry is named in messages as key.component, e.g. equivalent-ports.pad, with the
        // component escaped by printable.
        const std::string where = std::string(key) + "." + printable(component);
        const toml::array* a = value.as_array();
        std::vector<std::string> ports;
        // A non-string port sets the array pointer to null, so the one check below covers both a
        // value that is not an array and an array with a non-string item.
        for (size_t k = 0; a && k < a->size(); ++k) {
            const auto* name = (*a)[k].as_string();
            if (!name) {
                a = nullptr;
                break;
            }
            ports.push_back(name->get());
        }
        // An empty array passes here; the number of ports is not checked.
        if (!a) return std::unexpected(wrong_value(value, where, "an array of port names, e.g. [\"e1\", \"e2\"]"));
        groups.insert_or_assign(std::string(component), std::move(ports));
    }
    return groups;
}

template <class T>
bool set(std::optional<T>& field, std::expected<T, ConfigTextError> value, ConfigTextError& error) {
    // On failure the message goes to the error argument and the field is left as it was, so the
    // caller can return the error at once.
    if (!value) {
        error = std::move(value.error());
        return false;
    }
    field = std::move(*value);
    return true;
}

// The edits that turn one text into the other (Levenshtein), or more than
// `bound` when they are further apart.
size_t edits_between(std::string_view a, std::string_view b, size_t bound) {
    // Texts whose lengths differ by more than the bound need at least that many edits, so the
    // table is skipped.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > bound) return bound + 1;
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Only one row is kept: diagonal holds the previous row's value at j-1, and above holds
        // its value at j before it is overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three terms are a deletion, an insertion and a substitution, which is free when
            // the letters agree. "tolerence" to "tolerance" takes 1 edit.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The setting a key resembles: in other letter case, with "_" for "-", a
// singular for a plural, tolerance_nm as Python names it, or a letter or two
// off ("tolerence", "shortlayers").
std::optional<std::string_view> meant_key(std::string_view key) {
    std::string folded(key);
    for (char& c : folded) {
        // "Short_Layers" and "short layers" both fold to "short-layers".
        if (c == '_' || c == ' ') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (folded == "tolerance-nm") folded = "tolerance";
    for (std::string_view k : kKeys) {
        // The plural test maps "short-layer" to "short-layers" and "connected-layer" to
        // "connected-layers".
        if (folded == k || folded + "s" == k) return k;
    }
    // At most two edits away, and nearer than any other setting.
    constexpr size_t kMostEdits = 2;
    std::optional<std::string_view> nearest;
    size_t best = kMostEdits + 1, as_near = 0;
    for (std::string_view k : kKeys) {
        // Distances are taken from the folded key, so letter case and underscores cost no edits.
        const size_t edits = edits_between(folded, k, kMostEdits);
        if (edits < best) {
            best = edits;
            nearest = k;
            as_near = 1;
        } else if (edits == best) {
            ++as_near;
        }
    }
    // A tie at the best distance gives no suggestion, since no single setting is nearest.
    return as_near == 1 ? nearest : std::nullopt;
}

// A key that names no setting: the file is zarvo's own, so a misspelt
// setting must not pass for one left out. Names the key it resembles, or
// the settings there are.
ConfigTextError unknown_key(const toml::node& node, std::string_view key, std::string_view table,
                            bool top_of_zarvo_toml) {
    std::string out = "line " + std::to_string(node.source().begin.line) + ": unknown key '" + printable(key) + "'";
    if (!table.empty()) out += " in [" + std::string(table) + "]";
    if (auto meant = meant_key(key)) return out + " (did you mean '" + std::string(*meant) + "'?)";
    // A [tool.zarvo] header in zarvo.toml shows up as the top-level key "tool".
    if (top_of_zarvo_toml && key == "tool") {
        return out + " (zarvo.toml holds the settings at its top level, without a [tool.zarvo] header)";
    }
    out += "; the settings are ";
    for (size_t k = 0; k < kKeys.size(); ++k) {
        if (k) out += ", ";
        out += kKeys[k];
    }
    return out;
}

// Matches a table to the six settings; `table` names it in messages (empty
// for the top level of zarvo.toml).
std::expected<ZarvoConfig, ConfigTextError> read_settings(const toml::table& t, std::string_view table) {
    ZarvoConfig c;
    ConfigTextError error;
    for (const auto& [key, node_ptr] : in_file_order(t)) {
        const toml::node& node = *node_ptr;
        if (key == "tolerance") {
            const auto* v = node.as_integer();
            // Zero is allowed; a negative number, or a float such as 5.0, fails.
            if (!v || v->get() < 0) {
                return std::unexpected(
                    wrong_value(node, key, "a whole number of nanometres, 0 or more, e.g. tolerance = 5"));
            }
            c.tolerance = v->get();
        } else if (key == "top-cell") {
            const auto* v = node.as_string();
            if (!v) return std::unexpected(wrong_value(node, key, "a string, the name of the schematic netlist"));
            c.top_cell = v->get();
        } else if (key == "short-layers") {
            if (!set(c.short_layers, read_layers(node, key), error)) return std::unexpected(error);
        } else if (key == "connected-layers") {
            if (!set(c.connected_layers, read_pairs(node, key), error)) return std::unexpected(error);
        } else if (key == "equivalent-ports") {
            if (!set(c.equivalent_ports, read_equivalent_ports(node, key), error)) return std::unexpected(error);
        } else if (key == "use-pins") {
            const auto* v = node.as_boolean();
            if (!v) return std::unexpected(wrong_value(node, key, "true or false"));
            c.use_pins = v->get();
        } else {
            // Keys are compared exactly, so "Tolerance" ends up here and gets a suggestion.
            return std::unexpected(unknown_key(node, key, table, table.empty()));
        }
    }
    return c;
}

std::expected<toml::table, ConfigTextError> parse(std::string_view text) {
    // UTF-8 is checked first, so invalid bytes always get this one message.
    if (!netlist::is_valid_utf8(text)) return std::unexpected("not valid UTF-8 text");
    toml::parse_result r = toml::parse(text);
    if (!r) {
        const toml::parse_error& e = r.error();
        return std::unexpected("line " + std::to_string(e.source().begin.line) + ", column " +
                               std::to_string(e.source().begin.column) + ": not valid TOML: " +
                               std::string(e.description()));
    }
    return std::move(r).table();
}

// The text of the file at `path`: nullopt when there is none, else the
// text or why it cannot be read.
std::optional<std::expected<std::string, ConfigError>> config_file_text(const std::filesystem::path& path) {
    auto text = netlist::read_file(path);
    if (text) return std::move(*text);
    const netlist::IoError* io = text.error().cause();
    // A missing file, or a path through something that is not a directory, counts as no file and
    // the walk goes on. Any other read failure is an error.
    if (io && (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::not_a_directory)) {
        return std::nullopt;
    }
    // Falls back to the whole error's text when it carries no I/O cause.
    return std::unexpected(ConfigError{"cannot read configuration file " + path.native() + ": " +
                                       (io ? io->message : text.error().to_string())});
}

ConfigError invalid(const std::filesystem::path& path, const ConfigTextError& why) {
    return ConfigError{"invalid configuration file " + path.native() + ": " + why};
}

// A warning for each table of pyproject.toml that is zarvo's in another letter case.
void note_lookalikes(const std::filesystem::path& path, const PyprojectText& read, std::vector<std::string>& out) {
    for (const std::string& table : read.lookalikes) {
        out.push_back(path.native() + ": table [" + table + "] is not read: zarvo's settings go in [tool.zarvo], "
                      "in lower case");
    }
}

}  // namespace

std::expected<ZarvoConfig, ConfigTextError> read_zarvo_toml(std::string_view text) {
    auto t = parse(text);
    if (!t) return std::unexpected(std::move(t.error()));
    // An empty table name marks the top level: messages name no table, and a "tool" key gets its
    // own hint.
    return read_settings(*t, {});
}

std::expected<PyprojectText, ConfigTextError> read_pyproject_toml(std::string_view text) {
    auto t = parse(text);
    if (!t) return std::unexpected(std::move(t.error()));
    PyprojectText out;
    const toml::node* tool = t->get("tool");
    // With no [tool] table there are no settings and no warnings.
    if (!tool) return out;
    const toml::table* tool_table = tool->as_table();
    if (!tool_table) return std::unexpected(wrong_value(*tool, "tool", "a table"));
    // Every key of [tool] is looked at, so each letter-case variant of zarvo is reported.
    for (const auto& [key, node] : in_file_order(*tool_table)) {
        std::string folded(key);
        for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // [tool.Zarvo] or [tool.ZARVO] is noted for a warning, since only the lower-case table is
        // read.
        if (folded == "zarvo" && key != "zarvo") out.lookalikes.push_back("tool." + printable(key));
    }
    const toml::node* zarvo = tool_table->get("zarvo");
    if (!zarvo) return out;
    const toml::table* zarvo_table = zarvo->as_table();
    if (!zarvo_table) return std::unexpected(wrong_value(*zarvo, "tool.zarvo", "a table"));
    auto c = read_settings(*zarvo_table, "tool.zarvo");
    if (!c) return std::unexpected(std::move(c.error()));
    out.settings = std::move(*c);
    return out;
}

std::expected<FoundConfig, ConfigError> find_config_from(const std::filesystem::path& start) {
    std::filesystem::path dir = start;
    FoundConfig found;
    for (;;) {
        const std::filesystem::path zarvo_toml = dir / "zarvo.toml", pyproject = dir / "pyproject.toml";
        // The pyproject.toml beside a zarvo.toml is read only to say that its
        // table goes unused.
        const auto pyproject_text = config_file_text(pyproject);
        std::optional<std::expected<PyprojectText, ConfigTextError>> beside;
        // Only a readable pyproject.toml is parsed here; whether its failures count is decided
        // below.
        if (pyproject_text && *pyproject_text) beside = read_pyproject_toml(**pyproject_text);
        if (auto text = config_file_text(zarvo_toml)) {
            // An unreadable zarvo.toml is an error as it stands, and its message is already
            // complete.
            if (!*text) return std::unexpected(std::move(text->error()));
            auto settings = read_zarvo_toml(**text);
            // A zarvo.toml that does not parse stops the search instead of letting a file farther
            // up be used.
            if (!settings) return std::unexpected(invalid(zarvo_toml, settings.error()));
            // A pyproject.toml beside a zarvo.toml that fails to read or parse is ignored; only a
            // settings table in it draws a warning.
            if (beside && *beside && (*beside)->settings) {
                found.warnings.push_back(zarvo_toml.native() + " is used, and the [tool.zarvo] table of " +
                                         pyproject.native() +
                                         " beside it is not: the nearest configuration file is taken whole");
            }
            found.settings = std::move(*settings);
            found.file = zarvo_toml;
            return found;
        }
        // Reached only when this directory has no zarvo.toml.
        if (pyproject_text) {
            if (!*pyproject_text) return std::unexpected(pyproject_text->error());
            // An invalid pyproject.toml here is an error, since it would be the file used.
            if (!*beside) return std::unexpected(invalid(pyproject, beside->error()));
            // Lookalike warnings are kept even when the walk goes on to a parent directory.
            note_lookalikes(pyproject, **beside, found.warnings);
            // A pyproject.toml without [tool.zarvo] does not stop the walk.
            if ((*beside)->settings) {
                found.settings = std::move(*(*beside)->settings);
                found.file = pyproject;
                return found;
            }
        }
        std::filesystem::path parent = dir.parent_path();
        // At the root, whose parent is itself, or at an empty path, the walk returns with only the
        // warnings it gathered.
        if (dir.empty() || parent == dir) return found;
        dir = std::move(parent);
    }
}

std::expected<FoundConfig, ConfigError> find_config() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // An empty start makes the walk look once for the bare relative file names and then stop.
    if (ec) cwd.clear();
    return find_config_from(cwd);
}

}  // namespace zarvo::config
