#pragma once
// The state of one executor run, shared by the kinds (one file per kind).
// Workers of a kind may report and record from other threads.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "limpieza/ejecutor.h"

namespace limpieza {

struct Ejecucion {
  Ejecucion(const corrida::Hallazgo& h, const std::optional<std::string>& d, bool def, const std::atomic<bool>& p,
            const ProgressSink& s, std::uint64_t inicio)
      : hallazgo(h), fecha(inicio), destino(d), definitivo(def), parar(p), sink(s), tipo(h.accion) {}

  const corrida::Hallazgo& hallazgo;
  std::vector<const corrida::Item*> elegidos;  // in the order given
  std::uint64_t total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t fecha = 0;  // the run's start, Unix seconds
  const std::optional<std::string>& destino;
  bool definitivo = false;
  const std::atomic<bool>& parar;
  const ProgressSink& sink;
  std::string_view carpeta_datos;  // empty: lib::data_dir()

  std::atomic<std::uint64_t> bytes{0};
  std::string tipo;  // a copy of the kind; the Recycle Bin kind may change it

  bool stopped() const { return parar.load(std::memory_order_relaxed); }
  // One report with the shared bytes counter.
  void report(std::uint64_t hechos, std::string actual) const;
  // A finished item: its bytes go to the counter and it joins the done list.
  void done(lib::ItemAccion item);
  // A failed item; `razon` when the kind knows why.
  void fail(std::string texto, std::optional<std::string> razon = std::nullopt);
  // Something to say about an item that was done (it joins the failure texts
  // of the outcome and the entry, not the count of failed items).
  void warn(std::string texto);

  // Snapshots for the frame (after the kind returned).
  std::vector<lib::ItemAccion> done_list() const;
  std::vector<std::string> failure_list() const;
  std::vector<std::string> reason_list() const;
  std::vector<std::string> warning_list() const;

 private:
  mutable std::mutex m_;
  std::vector<lib::ItemAccion> hechos_;
  std::vector<std::string> fallidos_, razones_, avisos_;
};

// The kinds. Each returns normally; a kind that returns `false` ended the run
// early (no final report, `cancelado` false).
bool kind_papelera(Ejecucion& e);            // papelera.cpp
bool kind_archivar(Ejecucion& e);            // archivar.cpp
bool kind_nube(Ejecucion& e);                // archivos.cpp
bool kind_vaciar(Ejecucion& e);              // archivos.cpp
bool kind_mover(Ejecucion& e);               // archivos.cpp
bool kind_comprimir(Ejecucion& e);           // archivos.cpp
bool kind_sistema(Ejecucion& e);             // sistema.cpp
bool kind_drivers(Ejecucion& e);             // sistema.cpp
bool kind_instalador(Ejecucion& e);          // sistema.cpp
bool kind_ollama(Ejecucion& e);              // externos.cpp
bool kind_comando_linux(Ejecucion& e);       // externos.cpp
bool kind_comando_contenedor(Ejecucion& e);  // externos.cpp
bool kind_comprimir_video(Ejecucion& e);     // video.cpp

// `mover` and `archivar` without a destination: every chosen path fails, no
// report, the stop flag unread.
bool fail_all_without_destination(Ejecucion& e);

}  // namespace limpieza
