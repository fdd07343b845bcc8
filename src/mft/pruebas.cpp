#include <mutex>
#include <optional>

#include "mft/copia_paginas.h"
#include "mft/costuras.h"
#include "mft/pruebas.h"

namespace mft {
namespace {
std::mutex g_limite_mutex;
std::optional<std::size_t> g_limite;
std::size_t g_escrituras = 0;
bool g_muerto = false;
}  // namespace

namespace costuras {

Escritura next_write() {
  std::lock_guard<std::mutex> l(g_limite_mutex);
  if (g_muerto) return Escritura::muerta;
  ++g_escrituras;
  if (g_limite && g_escrituras >= *g_limite) {
    g_muerto = true;
    return Escritura::media_y_muere;
  }
  return Escritura::entera;
}

bool save_dead() {
  std::lock_guard<std::mutex> l(g_limite_mutex);
  return g_muerto;
}

}  // namespace costuras

namespace paginas {

void set_write_limit_for_test(std::optional<std::size_t> n) {
  std::lock_guard<std::mutex> l(g_limite_mutex);
  g_limite = n;
  g_escrituras = 0;
  g_muerto = false;
}

std::size_t writes_for_test() {
  std::lock_guard<std::mutex> l(g_limite_mutex);
  return g_escrituras;
}

}  // namespace paginas
}  // namespace mft
