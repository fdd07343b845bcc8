#pragma once
// The records of archived folders: `archivo.json` in the data folder (every
// folder archived from this computer and not yet put back, newest last) and
// `catalogo.json` in "Quorvane - Archivo" on each archive drive (the entries
// of the folders that lie there). Both are one compact JSON array.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archivo {

inline constexpr std::string_view kIndice = "archivo.json";
inline constexpr std::string_view kCatalogo = "catalogo.json";
inline constexpr std::string_view kSufijoTemporal = ".quorvane-parte";
// Names kept for search in one record.
inline constexpr std::size_t kNombresMaximos = 200000;

struct Archivada {
  std::string id;          // the time in lower-case hex, "-", 8 random digits
  std::string origen;      // the folder's former path
  std::string destino;     // where it lies now, below "Quorvane - Archivo"
  std::string raiz_disco;  // the archive drive's root then ("E:\")
  std::string disco;       // its display name ("Copias (E:)")
  std::uint64_t fecha = 0;
  std::uint64_t bytes = 0;
  std::uint64_t archivos = 0;
  std::string dejado;   // "nota" or "acceso"
  std::string nombres;  // pack_archive_names
  bool truncado = false;
  bool operator==(const Archivada&) const = default;
};

// How reading a records file went.
enum class Lectura {
  leida,     // parsed (an empty array included)
  ausente,   // no file: an empty list
  danada,    // there but not a list of records: kept aside before a rewrite
  ilegible,  // there but unreadable now: never rewritten
};
struct Registros {
  std::vector<Archivada> lista;
  Lectura estado = Lectura::ausente;
};

// The compact form, byte for byte what Python's json.dumps(records,
// separators=(',', ':'), ensure_ascii=False) writes.
std::string records_to_json(const std::vector<Archivada>& registros);
// A list of records, or nothing: malformed JSON, a value of the wrong type, a
// key given twice in one object, a byte-order mark or text after the array.
// Missing keys are empty, 0 or false; unknown keys are skipped.
std::optional<std::vector<Archivada>> records_from_json(std::string_view texto);
// The same through the general parser alone (the written form is otherwise
// read by a faster reader of that form; both must agree).
std::optional<std::vector<Archivada>> records_from_json_general(std::string_view texto);

// Up to `tam` bytes into `destino`: how many (0 at the end), nothing when
// the read failed.
using LeerTrozo = std::function<std::optional<std::size_t>(char* destino, std::size_t tam)>;
// The written form (what records_to_json makes) read from `leer` a piece at
// a time, into buffers that hold one record: each record goes to `cada` with
// its `nombres` empty and its names beside it, in a buffer the reader goes on
// using (`cada` may take it and leave another, whose room is then reused).
// False when the text is not that form whole or a read failed; what `cada`
// was given is then worth nothing.
// With `nombres_escritos`, each record's names are handed as written between
// their quotes, unchecked: the caller checks them (decode_written_text), and
// one that fails makes the whole text not that form.
bool for_each_written_record(const LeerTrozo& leer,
                             const std::function<void(const Archivada&, std::string& nombres)>& cada,
                             bool nombres_escritos = false);
// A record's names one at a time: each name, valid until the next, and how
// many of its first bytes it shares with the name given before it (0 for the
// first), so a test can look again only at what changed.
using CadaNombre = std::function<bool(std::string_view nombre, std::size_t comun)>;
// A string's text as the writer writes it (between its quotes) checked and
// decoded into `v`: false when it is not valid UTF-8, holds a control
// character or an escape the writer never makes.
bool decode_written_text(std::string_view escrito, std::string& v);
// A record's names as written (between the quotes), checked whole as
// decode_written_text checks and decoded on the way, each name to `cada` as
// for_each_archive_name gives them; false when the check fails (what `cada`
// was given is then worth nothing).
bool for_each_written_archive_name(std::string_view escrito, const CadaNombre& cada);

Registros read_archive_file(std::string_view ruta);
// The same file a record at a time (for_each_written_record), the search's
// way through millions of names. Only `leida` makes what `cada` got worth
// anything. A file not in the written form is read again whole by the
// general parser, and `cada` starts again from the first record (number 0).
Lectura for_each_archive_record(
    std::string_view ruta, const std::function<void(std::size_t numero, const Archivada&, std::string& nombres)>& cada);
// The same, but in the written form each record's names come as written,
// unchecked (`escritos` true), so the caller can check and decode them on
// other threads; one that fails decode_written_text makes the whole reading
// worth nothing (read it again with for_each_archive_record). Names read by
// the general parser come decoded (`escritos` false).
Lectura for_each_archive_record_as_written(
    std::string_view ruta,
    const std::function<void(std::size_t numero, const Archivada&, std::string& nombres, bool escritos)>& cada);
// The list, empty whatever went wrong.
std::vector<Archivada> read_archive_records(std::string_view ruta);
// Through "<name>.quorvane-parte" (created or emptied, flushed, renamed over
// the file); the folder and its parents are made first. The system's error
// text on failure, the old file untouched.
std::optional<std::string> write_archive_record(std::string_view ruta, const std::vector<Archivada>& registros,
                                                bool solo_propietario = true);

std::string index_path(std::string_view carpeta_datos);
std::vector<Archivada> read_archive_index(std::string_view carpeta_datos);
std::optional<std::string> write_archive_index(std::string_view carpeta_datos, const std::vector<Archivada>& registros);

// Rewrites the catalogue of the drive at `raiz` from this computer's index:
// entries of other computers first, as they stood (not one the index holds
// for the same folder and place under a newer id), then the index's entries
// already catalogued there or lying on that drive. Nothing is written when
// the drive has no archive folder (a link there counts as none). A failure's
// text, or nothing.
std::optional<std::string> write_archive_catalog(std::string_view raiz, const std::vector<Archivada>& indice);

// The same folder archived to the same place (texts compared lower-cased).
bool same_archive_entry(const Archivada& r, std::string_view origen, std::string_view destino);

// One line per name, sorted by bytes: the bytes shared with the name before
// (cut back to a character boundary), a tab, the rest. Tabs and line ends in
// names become blanks.
std::string pack_archive_names(std::vector<std::string> nombres);
// The names back, in order. A carriage return before a line feed is dropped
// and the last line may lack its line feed; decoding stops at the first line
// without a tab, with a count that is empty, not digits (one "+" allowed),
// past 64 bits or past the previous name, or inside one of its characters.
std::vector<std::string> unpack_archive_names(std::string_view nombres);
// The same names one at a time, each valid until the next; `cada` returning
// false stops the decoding.
void for_each_archive_name(std::string_view nombres, const CadaNombre& cada);

// "<fecha in lower-case hex>-<8 random hex digits>".
std::string new_archive_id(std::uint64_t fecha);

}  // namespace archivo
