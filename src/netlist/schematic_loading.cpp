/*
 * Loads schematic files into one map of named netlists, or into LVS schematics, choosing a reader
 * for each file. Each file is read whole and must be UTF-8; read_schematic_text then takes JSON
 * when the path ends in .json in any case and the text opens with '{', one YAML netlist when its
 * first non-comment line begins with a netlist key, and a YAML map of netlists otherwise. A read
 * that fails, or succeeds with netlist keys as component names, becomes a message pointing at
 * get_netlist(recursive=True). load_schematic_specs merges files in order: a repeated name keeps
 * its first position and takes the later netlist.
 */
#include "netlist/schematic_loading.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "netlist/file_io.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/utf8.hpp"

namespace zarvo::netlist {

namespace {

// The last normal component of a path, as a file-name lookup sees it:
// trailing separators and "." components are passed over; a root, ".." or
// an empty path has none.
std::optional<std::string_view> last_component(std::string_view path) {
    size_t end = path.size();
    // Each pass drops trailing slashes, then looks at the part before them: "a/b/./" skips "." and
    // gives "b".
    for (;;) {
        while (end > 0 && path[end - 1] == '/') --end;
        // Nothing but slashes, or an empty path, has no name.
        if (end == 0) return std::nullopt;
        size_t start = path.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (part == ".") {
            if (start == 0) return std::nullopt;  // "." or "./": the current directory itself
            end = start;
            continue;
        }
        return part;
    }
}

// The file name less its last extension; a leading dot does not start one.
std::string_view stem_of(std::string_view name) {
    size_t dot = name.rfind('.');
    // A dot at 0 leaves ".hidden" whole; only the last dot counts, so "a.b.c" gives "a.b".
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string single_netlist_name(const SchematicSpec& spec) {
    // The name comes from an explicit name first, then a .pic.yml or .pic.yaml file name, then the
    // stem of a UTF-8 file name, and only then "top".
    if (spec.name) return *spec.name;
    if (auto name = component_name_from_path(spec.path)) return *name;
    if (auto file = last_component(spec.path.native()); file && is_valid_utf8(*file)) {
        return std::string(stem_of(*file));
    }
    return "top";
}

constexpr std::string_view kNetlistKeys[] = {"instances", "connections", "routes", "nets", "ports", "placements"};

}  // namespace

std::optional<std::string> flat_netlist_message(std::span<const std::string_view> keys, doc::Syntax syntax) {
    size_t netlist_keys = 0;
    bool instances = false;
    std::string listed;
    for (std::string_view key : keys) {
        // Keys that are not netlist keys neither count nor appear in the message.
        if (std::find(std::begin(kNetlistKeys), std::end(kNetlistKeys), key) == std::end(kNetlistKeys)) continue;
        ++netlist_keys;
        instances = instances || key == "instances";
        if (!listed.empty()) listed += ", ";
        listed += key;
    }
    // No component is named so in practice.
    if (!instances && netlist_keys < 2) return std::nullopt;
    std::string out = "this is the flat form of one netlist (keys " + listed + "), as gdsfactory's get_netlist() ";
    // JSON has only one accepted form, the recursive map, so its message is shorter than YAML's,
    // which also explains the first-key rule.
    if (syntax == doc::Syntax::Json) {
        return out + "returns it; a map of named netlists is expected, as get_netlist(recursive=True) returns it";
    }
    // A file is read as one netlist only when its first key is a netlist's.
    return out + "returns it, read as a map of named netlists: a file of one netlist begins with one of its keys "
                 "(instances, connections, routes, nets, ports, placements), a file of several is the map that "
                 "get_netlist(recursive=True) returns";
}

std::optional<std::string> flat_netlist_text_message(std::string_view text, doc::Syntax syntax) {
    // The text is parsed again only to list its top-level keys; a failed parse or a root that is
    // not a mapping gives no message.
    auto d = syntax == doc::Syntax::Json ? doc::parse_json(text) : doc::parse_yaml(text);
    if (!d || d->kind(d->root()) != doc::Kind::Mapping) return std::nullopt;
    std::vector<std::string_view> keys;
    for (auto [key, value] : d->entries(d->root())) keys.push_back(d->text(key));
    return flat_netlist_message(keys, syntax);
}

std::optional<std::string> component_name_from_path(const std::filesystem::path& path) {
    auto file = last_component(path.native());
    if (!file || !is_valid_utf8(*file)) return std::nullopt;
    // "dir/mzi.pic.yml" gives "mzi"; a name with neither suffix gives nothing, and
    // single_netlist_name then falls back to the stem.
    for (std::string_view suffix : {".pic.yml", ".pic.yaml"}) {
        if (file->ends_with(suffix)) return std::string(file->substr(0, file->size() - suffix.size()));
    }
    return std::nullopt;
}

bool is_single_netlist(std::string_view text) {
    // The byte order mark is dropped so that it cannot hide a key on the first line.
    text = without_byte_order_mark(text);
    static constexpr std::string_view keys[] = {"instances:", "connections:", "routes:",
                                                "nets:",      "ports:",       "placements:"};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Lines are trimmed, so an indented "  instances:" still counts, while "instances_x:" does
        // not since the colon must follow the key.
        std::string_view line = trim_unicode_whitespace(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        for (std::string_view key : keys)
            if (line.starts_with(key)) return true;
        // Only the first line that is neither blank nor a comment decides; a later netlist key is
        // never looked at.
        return false;
    }
    // A text with no such line is not a single netlist and goes to the map reader.
    return false;
}

namespace {

// The file read whole, as UTF-8 text; the error names it.
Result<std::string> read_schematic_file(const SchematicSpec& spec) {
    const std::string& path = spec.path.native();
    auto text = read_file(spec.path);
    if (!text) {
        const IoError* io = text.error().cause();
        // An error without an I/O cause passes as it is; an I/O error is rebuilt to name the path
        // and keeps its error code.
        if (!io) return std::unexpected(std::move(text.error()));
        return std::unexpected(io_error(io->code, "cannot read " + path + ": " + io->message));
    }
    // Binary input fails here with a hint, before any parser sees it.
    if (!is_valid_utf8(*text)) {
        return std::unexpected(io_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                        "cannot read " + path +
                                            ": not UTF-8 text (a schematic is a YAML or JSON netlist; "
                                            "is it a layout?)"));
    }
    return text;
}

// Of several files, the message says which one failed.
CoreError in_file(const SchematicSpec& spec, CoreError error) {
    error = unless_interrupted(std::move(error));
    const auto* parse = std::get_if<ParseError>(&error.value);
    // Only parse errors gain the path as a prefix; any other error is returned unchanged.
    if (!parse) return error;
    return parse_error(spec.path.native() + ": " + parse->message);
}

// A map read from a text of `syntax`, or the flat form of one netlist named.
template <class Map>
Result<Map> named_netlists(doc::ReadResult<Map> read, const RecursiveNetlist& (*netlists)(const Map&),
                           std::string_view text, doc::Syntax syntax) {
    if (!read) {
        // An interrupt outranks the reader's error, which may only reflect the cut-short read.
        if (interrupt_seen()) return std::unexpected(interrupted_error());
        auto flat = flat_netlist_text_message(text, syntax);
        // When the text looks like one flat netlist, that explanation replaces the reader's own
        // error.
        return std::unexpected(parse_error(flat ? std::move(*flat) : std::move(read.error())));
    }
    std::vector<std::string_view> names;
    for (const auto& [name, netlist] : netlists(*read)) names.push_back(name);
    // A read that succeeded is checked too: a YAML file of one netlist whose first line is, say, a
    // name key reads as a map with components "instances" and "ports", and is refused here.
    if (auto flat = flat_netlist_message(names, syntax)) return std::unexpected(parse_error(std::move(*flat)));
    return std::move(*read);
}

// These adapters let named_netlists take the names from either kind of result.
const RecursiveNetlist& itself(const RecursiveNetlist& netlists) { return netlists; }
const RecursiveNetlist& netlists_of(const LvsSchematics& schematics) { return schematics.netlists; }

}  // namespace

std::optional<std::string_view> json_schematic_text(const std::filesystem::path& path, std::string_view text) {
    const std::string& name = path.native();
    // Paths shorter than ".json" cannot match; the last five bytes are lowercased in ASCII, so
    // "TOP.JSON" matches.
    if (name.size() < 5) return std::nullopt;
    std::string ext = name.substr(name.size() - 5);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext != ".json") return std::nullopt;
    text = without_byte_order_mark(text);
    const size_t first = text.find_first_not_of(" \t\r\n");
    // An empty text, or one not opening with '{' (a JSON array, say), leaves the .json file to the
    // YAML readers.
    if (first == std::string_view::npos || text[first] != '{') return std::nullopt;
    return text;
}

Result<RecursiveNetlist> load_schematic_specs(std::span<const SchematicSpec> specs) {
    RecursiveNetlist out;
    for (const SchematicSpec& spec : specs) {
        auto text = read_schematic_file(spec);
        if (!text) return std::unexpected(std::move(text.error()));
        auto netlists = read_schematic_text(*text, spec);
        if (!netlists) return std::unexpected(in_file(spec, std::move(netlists.error())));
        for (auto it = netlists->begin(); it != netlists->end(); ++it) {
            // it.value() gives a netlist that can be moved, since the iterator's own pair is
            // const; a name already in out keeps its first position.
            out.insert_or_assign(it->first, std::move(it.value()));
        }
    }
    return out;
}

Result<LvsSchematics> load_lvs_schematics(std::span<const SchematicSpec> specs) {
    LvsSchematics out;
    for (const SchematicSpec& spec : specs) {
        auto text = read_schematic_file(spec);
        if (!text) return std::unexpected(std::move(text.error()));
        Result<LvsSchematics> read;
        if (auto json = json_schematic_text(spec.path, *text)) {
            // JSON reads straight into LVS records; the other branches read full netlists and turn
            // them into LVS schematics afterwards.
            read = named_netlists(lvs_schematics_from_json(*json), &netlists_of, *json, doc::Syntax::Json);
        } else if (auto netlists = read_schematic_text(*text, spec)) {
            read = lvs_schematics(std::move(*netlists));
        } else {
            read = std::unexpected(std::move(netlists.error()));
        }
        if (!read) return std::unexpected(in_file(spec, std::move(read.error())));
        // The text is let go before the next file is read.
        *text = {};
        merge_lvs_schematics(out, std::move(*read));
    }
    return out;
}

Result<RecursiveNetlist> read_schematic_text(std::string_view text, const SchematicSpec& spec) {
    if (auto json = json_schematic_text(spec.path, text)) {
        return named_netlists(recursive_netlist_from_json(*json), &itself, *json, doc::Syntax::Json);
    }
    if (is_single_netlist(text)) {
        auto netlist = gf_netlist_from_yaml(text);
        // The YAML reader's message becomes a parse error, so in_file can prefix it with the path.
        if (!netlist) return std::unexpected(parse_error(std::move(netlist.error())));
        RecursiveNetlist one;
        // A file of one netlist has no component name of its own, so single_netlist_name supplies
        // one.
        one.insert_or_assign(single_netlist_name(spec), std::move(*netlist));
        return one;
    }
    return named_netlists(recursive_netlist_from_yaml(text), &itself, text, doc::Syntax::Yaml);
}

}  // namespace zarvo::netlist
