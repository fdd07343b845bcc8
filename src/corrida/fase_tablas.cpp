#include "corrida/fase_tablas.h"

#include "lib/carpeta_datos.h"
#include "mft/copia.h"
#include "tubo/fase.h"

namespace corrida {
namespace {

class TablaMft : public escaneo::TablaVolumen {
 public:
  explicit TablaMft(std::shared_ptr<const mft::VolumeTable> t) : t_(std::move(t)) {}
  void hijos(std::uint64_t registro, std::vector<escaneo::RegistroTabla>& salida) const override {
    std::vector<mft::VolumeTableRecord> regs;
    t_->children(registro, regs);
    for (auto& r : regs) {
      escaneo::RegistroTabla e;
      e.numero = r.record_number;
      e.nombre = std::move(r.name);
      e.tam = r.size;
      e.atributos = r.attributes;
      e.modificado = r.modified;
      e.creado = r.created;
      e.directorio = r.directory;
      e.enlace_extra = r.extra_link;
      e.name_surrogate = r.name_surrogate;
      salida.push_back(std::move(e));
    }
  }

 private:
  std::shared_ptr<const mft::VolumeTable> t_;
};

class Progreso : public tubo::TableProgress {
 public:
  explicit Progreso(escaneo::ProgressRecord& r) : r_(r) {}
  bool cancel_requested() const override { return r_.cancelled(); }
  void set_counts(std::uint64_t hecho, std::uint64_t total) override {
    r_.fase_hechos.store(hecho);
    r_.fase_total.store(total);
  }
  std::uint64_t phase_total() const override { return r_.fase_total.load(); }
  void switch_phase_to_table() override {
    if (r_.fase.copy() == "cambios") escaneo::set_scan_phase(r_, "tabla", 0);
  }
  mft::IncrementalNote* incremental_note() override { return &nota_; }

  // The catch-ups' note, added to whatever the record already holds.
  void publish() {
    auto v = nota_.get();
    if (!v) return;
    r_.incremental_note.con([&](std::optional<escaneo::IncrementalNote>& n) {
      if (n) {
        n->desde = std::min(n->desde, v->desde);
        n->cambios += v->cambios;
      } else {
        n = escaneo::IncrementalNote{v->desde, v->cambios};
      }
    });
  }

 private:
  escaneo::ProgressRecord& r_;
  mft::IncrementalNote nota_;
};

}  // namespace

std::shared_ptr<const escaneo::TablaVolumen> adapt_volume_table(std::shared_ptr<const mft::VolumeTable> tabla) {
  if (!tabla) return nullptr;
  return std::make_shared<const TablaMft>(std::move(tabla));
}

namespace {
std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> adaptar(tubo::TableMap tablas) {
  std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> out;
  for (auto& [clave, t] : tablas) out[clave] = adapt_volume_table(std::move(t));
  return out;
}
}  // namespace

std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> read_tables_without_copies(
    const std::vector<std::string>& raices) {
  return adaptar(tubo::read_volume_tables_elevated(raices, nullptr, std::nullopt));
}

std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>> run_table_phase(const TablePhaseInput& e) {
  const std::string base = tubo::table_copy_base_folder(e.carpeta_datos, lib::portable_data_folder().has_value());
  tubo::remove_old_journal_folder(base, e.carpeta_datos);
  const bool completo = e.progreso.completo.load();
  // No copy is read while an earlier analysis is still writing it.
  mft::wait_cache_savers();
  auto eleccion = tubo::choose_table_phase(e.raices, base, completo);
  e.progreso.cambios_desde.store(eleccion.cambios_desde);
  escaneo::set_scan_phase(e.progreso, eleccion.phase, 0);

  Progreso progreso(e.progreso);
  auto tablas = tubo::read_volume_tables_elevated(e.raices, &progreso, tubo::TableCopies{base, completo});
  progreso.publish();
  return adaptar(std::move(tablas));
}

}  // namespace corrida
