#include "mft/tabla.h"

#include <algorithm>

#include "lib/archivo_datos.h"
#include "mft/copia_vista.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "lib/ascii.h"

namespace mft {

VolumeTable::VolumeTable(RecordList records) : records_(std::move(records)) {
  // Each record's parent when it is indexed, else NINGUNO (parent numbers
  // are record numbers: 32 bits hold them).
  constexpr std::uint32_t NINGUNO = 0xFFFFFFFF;
  std::vector<std::uint32_t> padre(records_.size(), NINGUNO);
  std::uint64_t mayor = 0;
  std::size_t indexados = 0;
  for (std::uint32_t i = 0; i < records_.size(); ++i) {
    const std::uint64_t p = records_.parent_number(i);
    if (p != records_.record_number(i) && is_plain_entry_name(records_.name(i))) {
      padre[i] = std::uint32_t(std::min<std::uint64_t>(p, NINGUNO - 1));
      mayor = std::max(mayor, p);
      ++indexados;
    }
  }
  posiciones_.resize(indexados);
  if (mayor < NINGUNO - 1 && mayor / 4 < indexados) {
    // Parent numbers are dense (they are record numbers): positions placed by
    // counting, ascending within a parent as the records are walked in order.
    std::vector<std::uint32_t> inicio(std::size_t(mayor) + 2, 0);
    for (auto p : padre) {
      if (p != NINGUNO) ++inicio[std::size_t(p) + 1];
    }
    for (std::size_t n = 0; n + 1 < inicio.size(); ++n) {
      if (inicio[n + 1] != 0) grupos_.emplace_back(n, inicio[n]);
      inicio[n + 1] += inicio[n];
    }
    for (std::uint32_t i = 0; i < padre.size(); ++i) {
      if (padre[i] != NINGUNO) posiciones_[inicio[padre[i]]++] = i;
    }
    return;
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> pares;
  pares.reserve(indexados);
  for (std::uint32_t i = 0; i < padre.size(); ++i) {
    if (padre[i] != NINGUNO) pares.emplace_back(records_.parent_number(i), i);
  }
  std::sort(pares.begin(), pares.end());
  for (std::size_t i = 0; i < pares.size(); ++i) {
    if (i == 0 || pares[i].first != pares[i - 1].first) grupos_.emplace_back(pares[i].first, std::uint32_t(i));
    posiciones_[i] = pares[i].second;
  }
}

VolumeTable::VolumeTable(std::shared_ptr<const CopiaEnVista> copia) : copia_(std::move(copia)) {}

std::size_t VolumeTable::size() const { return copia_ ? copia_->size() : records_.size(); }

void VolumeTable::children(std::uint64_t parent, std::vector<VolumeTableRecord>& out) const {
  if (copia_) {
    copia_->children(parent, out);
    return;
  }
  for (auto i : posiciones(parent)) out.push_back(records_[i]);
}

const RecordList& VolumeTable::records() const {
  if (copia_) {
    // Only tests and a save that could not patch ask for all of them.
    std::call_once(decodificada_, [&] {
      if (auto t = copia_->todos()) decodificados_ = std::move(*t);
    });
    return decodificados_;
  }
  return records_;
}

std::span<const std::uint32_t> VolumeTable::posiciones(std::uint64_t parent) const {
  auto it = std::lower_bound(grupos_.begin(), grupos_.end(), std::make_pair(parent, std::uint32_t(0)));
  if (it == grupos_.end() || it->first != parent) return {};
  std::size_t fin = (it + 1 == grupos_.end()) ? posiciones_.size() : (it + 1)->second;
  return {posiciones_.data() + it->second, fin - it->second};
}

bool is_ntfs_metafile(const VolumeTableRecord& r) {
  return r.record_number < 24 && !r.name.empty() && r.name[0] == '$';
}

void IncrementalNote::add(std::uint64_t desde, std::uint64_t cambios) {
  std::lock_guard<std::mutex> l(lock);
  if (valor) {
    valor->desde = std::min(valor->desde, desde);
    valor->cambios += cambios;
  } else {
    valor = Valor{desde, cambios};
  }
}

std::optional<IncrementalNote::Valor> IncrementalNote::get() {
  std::lock_guard<std::mutex> l(lock);
  return valor;
}

std::shared_ptr<const VolumeTable> collect_volume_results(const std::optional<std::string>& base, char letter,
                                                          const std::optional<SavedCopyState>& saved,
                                                          HelperVolumeEntry entry, IncrementalNote* note) {
  const char l = lib::ascii_upper(letter);
  if (l < 'A' || l > 'Z') return nullptr;
  const std::uint64_t ahora = lib::unix_seconds_now();

  if (entry.records && !entry.changed) {
    if (base) {
      std::string marcador = journal_marker_path(*base, l);
      lib::write_data_file(marcador, std::to_string(ahora));
    }
    auto tabla = std::make_shared<const VolumeTable>(std::move(*entry.records));
    if (base && entry.journal) start_cache_save(journal_table_path(*base, l), tabla, *entry.journal, ahora);
    return tabla;
  }
  if (!entry.changed) return nullptr;

  if (!base || !saved || !entry.journal) return nullptr;
  const std::string ruta = journal_table_path(*base, l);
  // The copy is read in place: its pages checked, nothing of it decoded.
  paginas::recuperar(ruta);
  auto copia = CopiaEnVista::abrir(ruta);
  const JournalState& nuevo = *entry.journal;
  auto descartar = [&] {
    copia.reset();
    win::DeleteFileW(ruta);
    return nullptr;
  };
  if (!copia) return descartar();
  const SavedCopyState antes = copia->state();
  const JournalState& viejo = antes.journal;
  if (!(viejo == saved->journal) || nuevo.volume_serial != viejo.volume_serial ||
      nuevo.journal_id != viejo.journal_id || nuevo.next_usn < viejo.next_usn) {
    return descartar();
  }
  if (!copia->poner_cambios(entry.changed->record_numbers, std::move(entry.changed->records)) || !copia->con_raiz()) {
    return descartar();
  }
  const std::uint64_t cambios = entry.changed->journal_changed;
  if (copia->parche_cabe()) {
    if (note) note->add(antes.read_time, cambios);
    auto tabla = std::make_shared<const VolumeTable>(std::make_shared<const CopiaEnVista>(std::move(*copia)));
    start_cache_save(ruta, tabla, nuevo, ahora);
    return tabla;
  }
  // No room to patch: the merged records in memory and a whole copy, once
  // the view is gone (Windows refuses to replace a mapped file).
  auto unidos = copia->todos();
  if (!unidos) return descartar();
  copia.reset();
  if (note) note->add(antes.read_time, cambios);
  auto tabla = std::make_shared<const VolumeTable>(std::move(*unidos));
  start_cache_save(ruta, tabla, nuevo, ahora);
  return tabla;
}

}  // namespace mft
