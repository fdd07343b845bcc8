/*
 * Brings one NTFS volume up to date by replaying its change journal, and falls back to reading the
 * whole table when the saved position cannot be continued. The entry point queries the journal's
 * range, compares it with the saved state, then collects the changed record numbers and re-reads
 * each one through the file layout query. Except for a cancellation, an error on that path is
 * traced and leads to the whole read, so partial results are discarded. The fresh position is
 * computed before the table is read, so changes made meanwhile lie after it.
 */
#include "mft/diario.h"

#include <algorithm>
#include <map>

#include "lib/traza.h"
#include "mft/disco_fisico.h"
#include "mft/tabla.h"
#include "mft/texto.h"
#include "win/reloj.h"
#include "win/usn.h"
#include "lib/ascii.h"

namespace mft {
namespace {

// A file reference holds the record number in its low 48 bits and a sequence number in the high
// 16.
constexpr std::uint64_t MASCARA_48 = 0x0000FFFFFFFFFFFFull;
constexpr std::size_t TANDA = 1u << 20;

TableReadError formato(std::string t) { return TableReadError::bad_format(std::move(t)); }

struct Diario {
  std::uint64_t serial = 0;
  win::UsnJournalData datos;
};

// The volume serial and the journal's range; nothing when either query fails.
std::optional<Diario> consultar(win::Dispositivo& v) {
  // Both answers are read at fixed offsets, so each is used only if the system returned enough
  // bytes to cover them.
  std::uint8_t b[128] = {};
  win::DWORD n = 0;
  if (v.DeviceIoControl(win::kFsctlGetNtfsVolumeData, nullptr, 0, b, sizeof b, n) != win::kErrorSuccess || n < 8)
    return std::nullopt;
  Diario d;
  d.serial = le64(b);
  std::uint8_t j[80] = {};
  n = 0;
  if (v.DeviceIoControl(win::kFsctlQueryUsnJournal, nullptr, 0, j, sizeof j, n) != win::kErrorSuccess ||
      n < win::kUsnJournalDataV0Bytes)
    return std::nullopt;
  d.datos.journal_id = le64(j);
  d.datos.first_usn = std::int64_t(le64(j + 8));
  d.datos.next_usn = std::int64_t(le64(j + 16));
  d.datos.lowest_valid_usn = std::int64_t(le64(j + 24));
  return d;
}

// Returns why the saved position cannot be continued, or nothing when it can. A saved position of
// 5000 with a journal that now starts at 8000 means records were discarded, while one equal to the
// start or to the end is still valid.
std::optional<std::string> motivo(const JournalState& s, const Diario& d) {
  if (s.volume_serial != d.serial) return "es otro volumen";
  if (s.journal_id != d.datos.journal_id) return "el diario se reinició";
  if (s.next_usn < d.datos.first_usn || s.next_usn < d.datos.lowest_valid_usn) return "el diario se desbordó";
  if (d.datos.next_usn < s.next_usn) return "posición fuera del diario";
  return std::nullopt;
}

// Last state seen for a record number. The whole reference is kept, sequence included, because the
// re-read asks for it, while the map key is only the record number.
struct Cambio {
  std::uint64_t referencia = 0;
  bool borrado = false;
};

void trazar_caida(const std::string& porque) { lib::trace("diario", "se lee la tabla entera (" + porque + ")"); }

}  // namespace

// With first 0 and next 10,000,000, the margin gives 7,902,848 and rounding down gives 7,901,184.
// With next 1,000,000 the subtraction goes negative and the result is clamped to 0. The last
// minimum keeps the result from passing next_usn even if first_usn does.
std::int64_t fresh_next_usn(std::int64_t first_usn, std::int64_t next_usn) {
  if (next_usn < 0) return 0;
  std::int64_t v = next_usn - 2'097'152;
  v -= ((v % 4096) + 4096) % 4096;  // down to a multiple of 4096, also below 0
  if (v < first_usn) v = first_usn;
  if (v < 0) v = 0;
  return std::min(v, next_usn);
}

// Works in two phases: journal batches fill the map (progress 0 to 300), then each number in it is
// re-read (300 to 1000). When the saved position already equals the end, the first phase is
// skipped and only the system records are re-read.
Leido<CatchUp> catch_up_from_journal(win::Dispositivo& v, const JournalState& saved, const std::atomic<bool>& cancel,
                                     const VolumeProgress& progress) {
  auto d = consultar(v);
  if (!d) return formato("diario no disponible");
  auto informar = [&](std::uint64_t hecho) {
    if (progress) progress(true, hecho, 1000);
  };
  const std::int64_t inicio = saved.next_usn, fin = d->datos.next_usn;
  std::map<std::uint64_t, Cambio> cambios;
  std::int64_t nuevo = saved.next_usn;

  if (inicio < fin) {
    AlignedBuffer buf(TANDA);
    std::uint64_t leidos = 0;
    std::int64_t usn = inicio;
    for (;;) {
      if (cancel.load()) return TableReadError::cancelled();
      // READ_USN_JOURNAL_DATA_V0, 40 bytes: start, mask of all reasons, not only on close, no
      // timeout, no bytes to wait for, journal id. Waiting for zero bytes makes the call return at
      // the journal's end instead of blocking.
      std::string in;
      put_le(in, std::uint64_t(usn), 8);
      put_le(in, 0xFFFFFFFFu, 4);
      put_le(in, 0, 4);
      put_le(in, 0, 8);
      put_le(in, 0, 8);
      put_le(in, saved.journal_id, 8);
      win::DWORD n = 0;
      auto e = v.DeviceIoControl(win::kFsctlReadUsnJournal, in.data(), in.size(), buf.data(), buf.size(), n);
      if (e != win::kErrorSuccess) return TableReadError::from_io(io_error_from_code(e));
      std::size_t tam = std::min<std::size_t>(n, TANDA);
      // Each answer opens with the 8-byte USN to continue from, and the records follow it.
      if (tam < 8) return formato("tanda del diario sin cabecera");
      const std::uint8_t* b = buf.data();
      const std::int64_t siguiente = std::int64_t(le64(b));
      std::size_t pos = 8, en_tanda = 0;
      std::int64_t ultimo = 0;
      while (pos < tam) {
        if (tam - pos < 4) return formato("registro del diario cortado");
        std::uint32_t largo = le32(b + pos);
        // The length drives the walk, so it must cover the fixed part and stay within the batch. A
        // zero length would leave pos where it is forever.
        if (largo < win::kUsnRecordV2Fixed || largo > tam - pos) {
          return formato("registro del diario con largo " + std::to_string(largo));
        }
        const std::uint8_t* r = b + pos;
        if (le16(r + 4) != 2) return formato("registro del diario versión " + std::to_string(le16(r + 4)));
        std::int64_t usn_r = std::int64_t(le64(r + 24));
        // USNs must rise strictly within a batch, and the name's offset plus its length must end
        // inside the record.
        if ((en_tanda > 0 && usn_r <= ultimo) || std::uint32_t(le16(r + 58)) + le16(r + 56) > largo) {
          return formato("registro del diario incoherente");
        }
        std::uint64_t ref = le64(r + 8);
        std::uint32_t razon = le32(r + 40);
        // A later record overwrites an earlier one. If a file is deleted and its record number
        // reused, the map ends with the new reference and borrado false, so the new file is
        // re-read.
        cambios[ref & MASCARA_48] = Cambio{ref, (razon & win::kUsnReasonFileDelete) != 0};
        ultimo = usn_r;
        ++en_tanda;
        ++leidos;
        pos += largo;
      }
      // These three checks guarantee that the loop ends: the next start lies beyond the last
      // record, it moves forward, and an empty batch is accepted only once the queried end is
      // reached.
      if (en_tanda > 0 && siguiente <= ultimo) return formato("el diario no avanza");
      if (siguiente < usn || (siguiente == usn && en_tanda > 0)) return formato("el diario volvió para atrás");
      if (en_tanda == 0 && siguiente < fin) return formato("el diario terminó antes de lo esperado");
      if (cambios.size() > MAX_CHANGED_RECORDS || leidos > MAX_JOURNAL_RECORDS) {
        return formato("demasiados cambios (" + std::to_string(leidos) + " registros)");
      }
      // A batch can run past the end queried at the start. Its records are already in the map, so
      // the position moves to the batch's own end, not to fin.
      nuevo = std::max(saved.next_usn, siguiente);
      std::int64_t hasta = std::min(siguiente, fin);
      long double parte = hasta > inicio ? (long double)(hasta - inicio) : 0.0L;
      informar(std::uint64_t(300.0L * parte / (long double)std::max<std::int64_t>(fin - inicio, 1)));
      if (en_tanda == 0 || siguiente >= fin) break;
      usn = siguiente;
    }
  }

  CatchUp out;
  out.journal_changed = cambios.size();
  LayoutWork trabajo(v);
  const auto reloj = win::monotono();
  const std::size_t total = cambios.size();
  std::size_t j = 0;
  for (const auto& [numero, c] : cambios) {
    if (j % 256 == 0) {
      if (cancel.load()) return TableReadError::cancelled();
      informar(300 + 700 * j / std::max<std::size_t>(total, 1));
      // Projects the total time from the pace so far, once 512 records give a usable sample. With
      // 300,000 changes and 0.1 s for the first 512, the projection is about 59 s, over the 45 s
      // limit, so it gives up.
      if (j >= 512) {
        double segundos = std::chrono::duration<double>(win::monotono() - reloj).count();
        if (segundos * double(total) / double(j) > 45.0) {
          return formato("releer " + std::to_string(total) + " registros sueltos tardaría más que la tabla entera");
        }
      }
    }
    ++j;
    if (numero > MAX_RECORD_NUMBER) return formato("registro " + std::to_string(numero) + " imposible");
    // Listed before the deletion test: a deleted file, or one already gone when re-read, appears
    // in changed with no entries.
    out.changed.push_back(numero);
    if (c.borrado) continue;
    const std::size_t antes = out.records.size();
    auto r = query_changed_records(trabajo, c.referencia, out.records);
    if (!r) return TableReadError::from_io(io_error_from_code(r.error()));
    // The answer must describe at most the one file asked for. Entries of another record would be
    // filed under a number that changed does not list.
    bool otros = *r > 1 || out.records.size() - antes > MAX_ENTRIES_PER_FILE;
    for (std::size_t i = antes; i < out.records.size() && !otros; ++i) otros = out.records[i].record_number != numero;
    if (otros) return formato("NTFS devolvió otros registros que los pedidos");
  }

  // The system records change without the journal naming them (the volume's
  // own bitmap, log and root folder times): re-read them every time.
  for (std::uint64_t s = 0; s <= 10; ++s) {
    // Numbers in the map were listed in the loop above, so repeating them here would duplicate
    // their entries.
    if (s == ROOT_RECORD || cambios.count(s)) continue;
    const std::size_t antes = out.records.size();
    // NTFS system records use their own number as sequence, except record 0, which uses 1. Record
    // 6 is asked for as 0x0006000000000006.
    auto r = query_changed_records(trabajo, (std::uint64_t(s == 0 ? 1 : s) << 48) | s, out.records);
    std::size_t nuevos = out.records.size() - antes;
    bool bien = r && *r == 1 && nuevos >= 1 && nuevos <= MAX_ENTRIES_PER_FILE;
    for (std::size_t i = antes; i < out.records.size() && bien; ++i) bien = out.records.record_number(i) == s;
    // A failure here is not fatal: the entries appended are dropped and the number stays out of
    // changed, which keeps both lists consistent.
    if (bien) {
      out.changed.push_back(s);
    } else {
      out.records.truncate(antes);
    }
  }
  informar(1000);
  out.journal = JournalState{d->serial, d->datos.journal_id, nuevo};
  return out;
}

Leido<VolumeReadResult> read_volume_or_journal(char letter, const std::optional<JournalState>& saved,
                                               const std::atomic<bool>& cancel, const VolumeProgress& progress) {
  const char l = lib::ascii_upper(letter);
  // Reads the whole table and attaches the position given, which is empty when the journal could
  // not be queried. Read errors pass through unchanged.
  auto entera = [&](std::optional<JournalState> posicion) -> Leido<VolumeReadResult> {
    auto r = read_volume_table(l, cancel, [&](std::uint64_t hecho, std::uint64_t total) {
      if (progress) progress(false, hecho, total);
    });
    if (!ok(r)) return std::get<1>(std::move(r));
    return VolumeReadResult{WholeRead{std::get<0>(std::move(r)), posicion}};
  };
  if (l < 'A' || l > 'Z') return entera(std::nullopt);
  auto h = win::Dispositivo::CreateFileW(std::string("\\\\.\\") + l + ":", win::kGenericRead,
                                         win::kFileShareRead | win::kFileShareWrite, 0);
  if (!h) return entera(std::nullopt);
  auto d = consultar(**h);
  if (!d) return entera(std::nullopt);
  const JournalState fresca{d->serial, d->datos.journal_id, fresh_next_usn(d->datos.first_usn, d->datos.next_usn)};
  if (!saved) return entera(fresca);
  if (auto m = motivo(*saved, *d)) {
    trazar_caida(*m);
    return entera(fresca);
  }
  auto c = catch_up_from_journal(**h, *saved, cancel, progress);
  if (ok(c)) return VolumeReadResult{std::get<0>(std::move(c))};
  const TableReadError& e = std::get<1>(c);
  // Cancelling must not start the much longer whole read.
  if (e.kind == TableReadError::Kind::Cancelled) return e;
  trazar_caida(e.message());
  return entera(fresca);
}

// Takes the result by value and moves the lists out of it. Only a catch-up sets changed, which
// tells the two kinds of result apart.
HelperVolumeEntry entry_from_read(VolumeReadResult r) {
  HelperVolumeEntry e;
  if (auto* w = std::get_if<WholeRead>(&r)) {
    e.records = std::move(w->records);
    e.journal = w->journal;
  } else {
    auto& c = std::get<CatchUp>(r);
    e.changed = ChangedRecords{std::move(c.changed), c.journal_changed, c.records.to_vector()};
    e.journal = c.journal;
  }
  return e;
}

}  // namespace mft
