#pragma once
// Valve's KeyValues text (libraryfolders.vdf, app manifests, localconfig.vdf):
// a lenient reader that keeps whatever entries it recognises, in order,
// duplicates included, and the lookups the scanners use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace juegos {

struct VdfEntry;

// A text or a block of entries. A view into the document it was read from:
// keys, texts and blocks stay good while that document lives (a copy of a
// value is as cheap as a pointer and no more lasting).
class VdfValue {
 public:
  VdfValue() = default;
  static VdfValue of_text(std::string_view t) { return VdfValue(t.data(), t.size()); }
  static VdfValue of_block(std::span<const VdfEntry> b) { return VdfValue(b.data(), b.size() | kBloque); }

  bool es_bloque() const { return (n_ & kBloque) != 0; }
  // Empty for a block.
  std::string_view texto() const {
    return es_bloque() ? std::string_view() : std::string_view(static_cast<const char*>(p_), n_);
  }
  // Empty for a text.
  inline std::span<const VdfEntry> bloque() const;

 private:
  static constexpr std::size_t kBloque = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  VdfValue(const void* p, std::size_t n) : p_(p), n_(n) {}
  const void* p_ = nullptr;
  std::size_t n_ = 0;  // the length, its top bit set for a block
};

struct VdfEntry {
  std::string_view key;
  VdfValue value;
};

inline std::span<const VdfEntry> VdfValue::bloque() const {
  if (!es_bloque()) return {};
  return {static_cast<const VdfEntry*>(p_), n_ & ~kBloque};
}

// What parse_vdf read: the text it was given (escapes undone in place) and
// every block's entries, owned together; moving it keeps every view good.
class VdfDocumento {
 public:
  VdfDocumento();
  VdfDocumento(VdfDocumento&&) noexcept;
  VdfDocumento& operator=(VdfDocumento&&) noexcept;
  ~VdfDocumento();
  // Always a block: the top-level entries.
  const VdfValue& raiz() const { return raiz_; }

 private:
  friend VdfDocumento parse_vdf(std::string texto);
  struct Almacen;
  std::unique_ptr<Almacen> almacen_;
  VdfValue raiz_;
};

// Never fails: unbalanced braces, keys without values, an unterminated quote
// and nesting deeper than 64 levels give what was recognised. Takes the text
// over: the tree points into it rather than copying every token.
VdfDocumento parse_vdf(std::string texto);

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
