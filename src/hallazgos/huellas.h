#pragma once
// The content-hash cache of the duplicate search, `huellas.txt`: one record
// per line, seven tab-separated fields (lower-cased path, size, modification
// time, sample hash, full hash, volume serial, file index). Reading forgives
// damaged lines one by one; writing never emits a line a reader would split
// differently. Plain text work only, so the fuzz build can take it alone.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hallazgos {

using Digest = std::array<std::uint8_t, 32>;

// GetFileInformationByHandle's volume serial and file index: two paths with
// the same identity are hard links of one file.
struct FileIdentity {
  std::uint32_t serie = 0;
  std::uint64_t indice = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ContentHashRecord {
  std::optional<FileIdentity> identidad;
  std::uint64_t tam = 0;
  std::uint64_t modificado = 0;  // Unix seconds
  Digest muestra{};
  std::optional<Digest> completo;
  bool operator==(const ContentHashRecord&) const = default;
};

// Lower-cased path -> record.
using HashCache = std::unordered_map<std::string, ContentHashRecord>;

// 64 lower-case hexadecimal digits.
std::string hash_to_hex(const Digest& d);
// Exactly 64 hexadecimal digits of either case.
std::optional<Digest> hash_from_hex(std::string_view texto);

// The records of a cache file's text; nothing when the text is not UTF-8
// (the caller then starts empty). Lines of other shapes are skipped.
std::optional<HashCache> parse_hash_cache(std::string_view texto);

// Whether a path can be a record's key: a tab, CR, LF or NUL in it would
// let a crafted name forge fields or lines.
bool hash_cache_key_ok(std::string_view ruta);

// One line per record (keys that are not ok are left out), LF-terminated.
std::string format_hash_cache(const HashCache& cache);

// A cache file's text as it was read, for the duplicate step: its lines are
// checked as `parse_hash_cache` checks them but not made into records, a
// key is looked up in place, and writing back copies every line that is
// already in the writer's form. A million-line file then costs about what
// reading and writing its bytes does.
class HashCacheFile {
 public:
  HashCacheFile() = default;
  // Nothing when the text is not UTF-8.
  static std::optional<HashCacheFile> read(std::string texto);

  std::optional<ContentHashRecord> find(std::string_view clave) const;
  std::size_t size() const { return lineas_.size(); }
  // The records of the file with `nuevos` put in (replacing those of the same
  // key), one line each as `format_hash_cache` writes them.
  std::string merged_text(const HashCache& nuevos) const;

 private:
  struct Linea {
    std::size_t desde = 0;
    std::size_t hash = 0;       // of the key
    std::uint32_t clave = 0;    // the key's length
    std::uint32_t largo = 0;    // the line's, without CR and LF
    bool como_escrita = false;  // already in the writer's form
  };
  std::string_view key_of(const Linea& l) const { return std::string_view(texto_).substr(l.desde, l.clave); }
  std::size_t slot_of(std::string_view clave, std::size_t hash) const;

  std::string texto_;
  std::vector<Linea> lineas_;         // the last line of each key
  std::vector<std::uint32_t> tabla_;  // open addressing: index into lineas_ + 1, 0 free
};

}  // namespace hallazgos
