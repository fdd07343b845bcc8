#pragma once
// Valve's KeyValues text (libraryfolders.vdf, app manifests, localconfig.vdf):
// a lenient reader that keeps whatever entries it recognises, in order,
// duplicates included, and the lookups the scanners use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace juegos {

struct VdfEntry;
struct VdfValue {
  bool es_bloque = false;
  std::string texto;              // when not a block
  std::vector<VdfEntry> bloque;   // when a block
};
struct VdfEntry {
  std::string key;
  VdfValue value;
};

// Never fails: unbalanced braces, keys without values, an unterminated quote
// and nesting deeper than 64 levels give what was recognised. Always a block.
VdfValue parse_vdf(std::string_view texto);

// First entry whose key equals `clave` ignoring ASCII case, whatever its kind;
// null when `v` is text or nothing matches.
const VdfValue* vdf_find(const VdfValue& v, std::string_view clave);
// The first match when it is a block; null otherwise (a later match is never used).
const VdfValue* vdf_block(const VdfValue& v, std::string_view clave);
// The first match's text, trimmed of Unicode white space, when it is text.
std::optional<std::string> vdf_text(const VdfValue& v, std::string_view clave);
// The first match as an unsigned decimal ("+" allowed); a stored 0 is none.
std::optional<std::uint64_t> vdf_number(const VdfValue& v, std::string_view clave);
// The library folders of a libraryfolders block: digit keys, each the text of
// its "path" child (or its own text), trimmed, empty ones dropped.
std::vector<std::string> vdf_library_paths(const VdfValue& libraryfolders);
// A store's numeric id: 1 to 12 ASCII digits after trimming.
std::optional<std::uint64_t> parse_store_id(std::string_view texto);

}  // namespace juegos
