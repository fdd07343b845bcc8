// The catch-up side of bench/compare/diario_catchup.sh.
//   ponerse_al_dia LETRA BASE primera        whole read, saved as the copy under BASE
//   ponerse_al_dia LETRA BASE cambios        catch-up from the journal and merge into the copy
//   ponerse_al_dia diario VIEJO NUEVO        writes NUEVO's journal: what changed since VIEJO
#include <chrono>
#include <cstdio>
#include <string>

#include "mft/copia.h"
#include "mft/diario.h"
#include "mft/tabla.h"
#include "tools/diario/diario_usn.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: ponerse_al_dia LETRA BASE primera|cambios | ponerse_al_dia diario VIEJO NUEVO\n");
    return 2;
  }
  const std::string a = argv[1], base = argv[2], modo = argv[3];
  if (a == "diario") {
    prueba::DiarioUsn d;
    d.cambios_entre(base, modo);
    d.escribir(modo);
    std::fprintf(stderr, "registros del diario %llu\n", (unsigned long long)d.cuenta);
    return 0;
  }
  const char letra = a[0];
  std::atomic<bool> no{false};
  auto t0 = std::chrono::steady_clock::now();
  std::optional<mft::SavedCopyState> guardado;
  if (modo == "cambios") guardado = mft::load_journal_state(base, false, letra);
  if (modo == "cambios" && !guardado) {
    std::fprintf(stderr, "sin copia guardada\n");
    return 1;
  }
  std::optional<mft::JournalState> desde;
  if (guardado) desde = guardado->journal;
  auto r = mft::read_volume_or_journal(letra, desde, no, nullptr);
  if (!mft::ok(r)) {
    std::fprintf(stderr, "%s\n", std::get<1>(r).message().c_str());
    return 1;
  }
  const bool al_dia = std::holds_alternative<mft::CatchUp>(std::get<0>(r));
  auto t1 = std::chrono::steady_clock::now();
  auto t = mft::collect_volume_results(base, letra, guardado, mft::entry_from_read(std::get<0>(std::move(r))), nullptr);
  auto t2 = std::chrono::steady_clock::now();
  mft::wait_cache_savers();  // the copy is saved on its own thread, after the table is ready
  auto t3 = std::chrono::steady_clock::now();
  if (!t) return 1;
  auto seg = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::fprintf(stderr, "%s registros %zu lectura %.3f fusion %.3f guardado %.3f segundos\n",
               al_dia ? "cambios" : "entera", t->size(), seg(t0, t1), seg(t1, t2), seg(t2, t3));
  return modo == "cambios" && !al_dia ? 1 : 0;
}
