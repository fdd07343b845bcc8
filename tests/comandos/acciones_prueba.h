#pragma once
// What the tests of the action commands share: T: mapped to a fresh folder
// with a private home (and trash), a state whose data folder is on it, a
// held analysis of hand-made roots and findings, the events recorded, and
// an executor that records how it was called.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comandos/corredor.h"
#include "comandos/estado.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "win/unidad_de_prueba.h"

namespace prueba {

class EventosGrabados : public lib::EmisorEventos {
 public:
  bool emit(std::string_view nombre, const nlohmann::ordered_json& payload) override {
    std::lock_guard g(m_);
    if (nombre == lib::EVENTO_AVANCE_ACCION) avances_.push_back(payload);
    return true;
  }
  std::vector<nlohmann::ordered_json> avances() {
    std::lock_guard g(m_);
    return avances_;
  }

 private:
  std::mutex m_;
  std::vector<nlohmann::ordered_json> avances_;
};

// How the fake executor was called, and what it answers.
struct LlamadaEjecutor {
  int veces = 0;
  std::vector<std::uint64_t> elegidos;
  std::uint64_t id = 0;
  std::optional<std::string> destino;
  bool definitivo = false;
  bool parar_al_entrar = true;
  corrida::Hallazgo hallazgo;
};

inline corrida::Item item(std::string ruta, std::uint64_t bytes = 0, std::uint64_t local = 0) {
  corrida::Item i;
  i.ruta = std::move(ruta);
  i.bytes = bytes;
  i.local = local;
  return i;
}

class ConUnidad : public ::testing::Test {
 protected:
  ConUnidad() : e(t.w("datos")) {}
  void SetUp() override {
    t.hogar_privado();
    idioma::set_language("es");
    grabados = std::make_shared<EventosGrabados>();
    lib::set_event_emitter(grabados);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    idioma::set_language("es");
    EXPECT_TRUE(lib::running_operations().empty()) << "the guard was left taken";
  }

  // Roots are whole paths ("T:\\fotos"); each gets its tree node with these sizes.
  void hold(const std::vector<std::string>& raices, std::vector<corrida::Hallazgo> hallazgos, std::uint64_t tam = 0,
            std::uint64_t local = 0) {
    corrida::HeldAnalysis h;
    for (const auto& r : raices) {
      escaneo::FolderTreeNode n;
      n.nombre = r;
      n.tam = tam;
      n.local = local;
      h.raices.push_back(static_cast<std::uint32_t>(h.arbol.size()));
      h.arbol.push_back(n);
    }
    e.resultado.set(std::move(h));
    corrida::Resumen r;
    r.hallazgos = std::move(hallazgos);
    e.resumen_actual.set(std::move(r));
  }

  // An executor that records its call and answers `respuesta` (its entry's
  // id set to the id it was handed).
  comandos::Ejecutor fake(limpieza::ActionOutcome respuesta = {}) {
    return [this, respuesta](const corrida::Hallazgo& h, const std::vector<std::uint64_t>& elegidos, std::uint64_t id,
                             const std::optional<std::string>& destino, bool definitivo, const std::atomic<bool>& parar,
                             const limpieza::ProgressSink&) {
      ++llamada.veces;
      llamada.hallazgo = h;
      llamada.elegidos = elegidos;
      llamada.id = id;
      llamada.destino = destino;
      llamada.definitivo = definitivo;
      llamada.parar_al_entrar = parar.load();
      auto r = respuesta;
      if (r.accion) r.accion->id = id;
      return r;
    };
  }

  UnidadDePrueba t;
  comandos::Estado e;
  std::shared_ptr<EventosGrabados> grabados;
  LlamadaEjecutor llamada;
};

}  // namespace prueba
