#pragma once
// The table copy in pages (docs/decisiones.md, "Table copy in pages"): a
// 4 KiB header, a table of page checksums, one 16-byte slot per record number,
// one 8-byte children slot per record number (the folder's indexed children)
// and an arena of the records' byte forms and the children lists, so that a
// catch-up rewrites only the pages it touches. A patch is first written whole to X.bin.parche and
// only then applied; the header goes last, so an interrupted save leaves the
// old copy or, once its patch is complete, the new one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/blake3.h"
#include "mft/registros.h"
#include "win/archivos.h"

namespace mft::paginas {

inline constexpr std::size_t PAGINA = 65'536;
inline constexpr std::size_t CABECERA = 4'096;
inline constexpr std::string_view FORMA{"QVPAGIN4", 8};
// A page's digest in the table: its XXH64, little-endian. It catches torn
// writes and damage, not a forger (who could rewrite the table as well); the
// table and the header keep their BLAKE3.
inline constexpr std::size_t DIGESTO = 8;
void digerir_pagina(std::string_view pagina, char* en);
bool pagina_intacta(std::string_view pagina, const char* digesto);

struct Cabecera {
  JournalState journal;
  std::uint64_t read_time = 0;
  std::uint64_t registros = 0;
  std::uint64_t ranuras = 0;      // slot capacity: record numbers below it
  std::uint64_t capacidad = 0;    // page digests the table has room for
  std::uint64_t paginas = 0;      // pages in the file
  std::uint64_t arena_fin = 0;    // arena bytes in use (appended to its end)
  std::uint64_t arena_libre = 0;  // of those, bytes no slot points at
};

// True when the bytes begin as a paged copy (else it is the older form).
bool es_paginada(std::string_view b);

// The whole copy of `records` (grouped by record number, in list order within a number).
// Written into `f` page by page; the digests and the header go last.
win::CodigoError escribir_entera(win::Archivo& f, const RecordList& records, const JournalState& j,
                                 std::uint64_t read_time);

struct Leida {
  Cabecera cab;
  RecordList records;  // ascending record number
};
// Every check (header, digest table, every page, every slot); the record
// numbers `fuera` marks are left out without being decoded (those that were
// links go into `enlaces`, ascending), and `holgura` more records fit before
// the list grows.
std::optional<Leida> decodificar(std::string_view b, const std::vector<bool>* fuera, std::size_t holgura,
                                 std::vector<std::uint64_t>* enlaces);

// A patch that turns the copy `viejo` into one where each record number of
// `cambiados` (ascending, unique) holds exactly its records in `nuevos`, with
// the new position and read time. Nothing when the copy has no room for it
// (a whole copy is written instead).
std::optional<std::string> preparar_parche(std::string_view viejo, const std::vector<std::uint64_t>& cambiados,
                                           const std::vector<const VolumeTableRecord*>& nuevos, const JournalState& j,
                                           std::uint64_t read_time);

std::string ruta_parche(std::string_view ruta_copia);
// Writes the patch file, applies it in place (header last), deletes it.
// False on any failure (the patch file is left for recuperar()).
bool guardar_con_parche(const std::string& ruta, const std::string& parche);
// A patch left by an interrupted save: applied when it is whole and belongs
// to the copy as it is, else removed.
void recuperar(const std::string& ruta_copia);

// Shared by the format and its writer.
inline constexpr std::size_t RANURA = 16;
inline constexpr std::uint64_t MAX_REGISTROS = 60'000'000;
struct Geometria {
  std::uint64_t tabla = 0;    // bytes of the digest table's room
  std::uint64_t datos = 0;    // offset of page 0
  std::uint64_t ranuras = 0;  // bytes of the slot area (whole pages)
  std::uint64_t hijos = 0;    // bytes of the children slot area (whole pages), after the slots
  std::uint64_t arena() const { return ranuras + hijos; }  // the arena's offset from page 0
  std::uint64_t largo(std::uint64_t paginas) const { return datos + paginas * PAGINA; }
};
Geometria geometria(const Cabecera& c);
std::string cabecera_bytes(const Cabecera& c, const lib::Blake3Digest& tabla);
std::optional<Cabecera> leer_cabecera(std::string_view b);
struct Ranura {
  std::uint64_t en = 0;
  std::uint32_t largo = 0;
  std::uint16_t cuenta = 0;
};
Ranura leer_ranura(const char* p);
void poner_ranura(char* p, const Ranura& r);
// A folder's children list: `cuenta` record numbers (32 bits each, ascending)
// at `en` in the arena. Packed in 64 bits: the offset in the low 38.
inline constexpr std::size_t HIJO = 8;
struct Hijos {
  std::uint64_t en = 0;
  std::uint32_t cuenta = 0;
};
inline constexpr std::uint64_t MAX_HIJOS = (std::uint64_t(1) << 26) - 1;
Hijos leer_hijos(const char* p);
void poner_hijos(char* p, const Hijos& h);
void poner64(char* p, std::uint64_t v);
// The records of number `n` in the copy `b` (its header `c`), each given to
// f(arena, at, head) in slot order; false when the slot or a record in it is
// out of bounds or names another number.
template <typename F>
bool registros_de(std::string_view b, const Cabecera& c, const Geometria& g, std::uint64_t n, F&& f) {
  if (n >= c.ranuras || b.size() < g.largo(c.paginas)) return false;
  const Ranura r = leer_ranura(b.data() + g.datos + n * RANURA);
  const std::string_view arena = b.substr(g.datos + g.arena(), c.arena_fin);
  if (r.cuenta == 0) return r.largo == 0 && r.en == 0;
  if (r.en > arena.size() || arena.size() - r.en < r.largo) return false;
  const std::string_view cuerpo = arena.substr(r.en, r.largo);
  std::size_t pos = 0;
  for (std::uint16_t i = 0; i < r.cuenta; ++i) {
    RecordHead h;
    const std::size_t largo = peek_record_at(cuerpo, pos, h);
    if (largo == 0 || h.record_number != n) return false;
    f(cuerpo, pos, h);
    pos += largo;
  }
  return pos == cuerpo.size();
}
// The children list of folder `n` (an empty one past the slots); nothing
// when it lies outside the arena.
std::optional<std::pair<Hijos, std::string_view>> hijos_de(std::string_view b, const Cabecera& c, const Geometria& g,
                                                           std::uint64_t n);
// Whether a record of the copy is in its folder's children list: what the
// in-memory index takes (VolumeTable, mft/tabla.h).
bool indexado(std::string_view cuerpo, std::size_t at, const RecordHead& h);

// A folder whose children a catch-up changes: its old list, the old children
// that stay (ascending) and the changed numbers that are its children now
// (ascending, unique).
struct HijosCambiados {
  std::uint64_t padre = 0;
  Hijos viejo;
  std::vector<std::uint32_t> quedan;
  std::vector<std::uint32_t> llegan;
};
// For the numbers `cambiados` (ascending, unique) of the copy `b` taking the
// records `nuevos`: every folder touched, ascending (a folder past the slots
// with no old list). Nothing when an old slot or list is broken.
std::optional<std::vector<HijosCambiados>> hijos_cambiados(std::string_view b, const Cabecera& c,
                                                           const std::vector<std::uint64_t>& cambiados,
                                                           const std::vector<const VolumeTableRecord*>& nuevos);
// The slots or children slots that lie in page `pagina` (of the slot areas;
// any other page has none) point inside the arena; their records are added
// to `cuenta`. With the counts of all pages adding up to the header's, these
// are the checks a copy read in place needs before any record is read.
bool ranuras_sanas(std::string_view b, const Cabecera& c, std::uint64_t pagina, std::uint64_t& cuenta);
// What a patch for those changes adds to the arena and leaves unused in it,
// and whether it fits: preparar_parche refuses exactly when this is false.
bool parche_cabe(std::string_view b, const Cabecera& c, const std::vector<std::uint64_t>& cambiados,
                 const std::vector<const VolumeTableRecord*>& nuevos, const std::vector<HijosCambiados>& hijos);

struct ParcheLeido {
  std::string_view base;      // the self-digest of the header it applies to
  std::string_view cabecera;  // the new header
  std::string_view tabla;
  std::vector<std::pair<std::uint64_t, std::string_view>> paginas;
  Cabecera nueva;
};
std::optional<ParcheLeido> leer_parche(std::string_view p);
// Recomputes every digest from the header's geometry: what a writer of the
// format does, for tests and fuzzing that change the other bytes by hand.
void resellar(std::string& b);

}  // namespace mft::paginas
