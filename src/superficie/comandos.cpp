/*
 * Starts or resumes the surface test of one disk, waits for it on the calling thread, and tells
 * what to show for a disk at other times. A start passes its refusals first, then takes the
 * operation permit and the running flag, picks the saved record or a new one, and hands it to
 * run_surface_test, which advances it in place. The running flag, the pause flag and the latest
 * view are shared across threads; pausing just sets a flag that the run loop polls.
 */
#include "superficie/comandos.h"

#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "win/archivos.h"
#include "win/discos_fisicos.h"
#include "win/volumen.h"

namespace superficie {
namespace {

using idioma::pick_language_text;

// Opened with no access rights, which is enough for this query. The disk size is the little-endian
// 64-bit value in bytes 24 to 31 of the answer, so fewer than 32 bytes count as no answer; 0 means
// unknown.
std::uint64_t tamano_de_geometria(std::uint32_t numero) {
  auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive" + std::to_string(numero), 0,
                                         win::kFileShareRead | win::kFileShareWrite, 0);
  if (!h) return 0;
  unsigned char geo[256] = {};
  win::DWORD n = 0;
  if ((*h)->DeviceIoControl(win::kIoctlDiskGetDriveGeometryEx, nullptr, 0, geo, sizeof geo, n) != win::kErrorSuccess ||
      n < 32)
    return 0;
  std::uint64_t v = 0;
  for (int i = 31; i >= 24; --i) v = (v << 8) | geo[i];
  return v;
}

}  // namespace

std::optional<salud::PhysicalDisk> find_physical_disk(const SurfaceCommandInputs& in, std::uint32_t numero,
                                                      bool fresco) {
  std::vector<salud::PhysicalDisk> lista;
  std::optional<std::vector<salud::PhysicalDisk>> copia;
  if (!fresco && in.cache) copia = in.cache->copy();
  if (copia) lista = std::move(*copia);
  else if (in.inventario) lista = in.inventario();
  else lista = salud::query_disk_inventory();
  for (auto& d : lista) {
    if (d.numero != numero) continue;
    // A geometry answer of 0 keeps the inventory's size.
    if (auto t = tamano_de_geometria(numero)) d.tamano = t;
    return std::move(d);
  }
  return std::nullopt;
}

SurfaceAnswer superficie_iniciar(const SurfaceCommandInputs& in, std::uint32_t numero, bool de_nuevo) {
  auto disco = find_physical_disk(in, numero, true);
  if (!disco) return {std::nullopt, pick_language_text("Ese disco ya no está.", "That drive is no longer there.")};
  if (disco->medio != "HDD")
    return {std::nullopt,
            pick_language_text("La prueba de superficie es sólo para discos mecánicos (HDD). En un SSD no hace falta.",
                               "The surface test is only for mechanical drives (HDD). An SSD doesn't need it.")};
  if (disco->tamano == 0)
    return {std::nullopt, pick_language_text("No se sabe el tamaño de este disco: no se puede probar.",
                                             "This drive's size is unknown: it can't be tested.")};
  auto permiso = lib::begin_surface_test_operation(pick_language_text("Prueba de superficie", "Surface test"));
  if (!permiso) return {std::nullopt, permiso.rechazo};
  auto& corriendo = surface_test_running();
  bool libre = false;
  // The permit alone is not enough: run_surface_test returns without waiting for its reader, so an
  // earlier reader may still hold this flag after its permit was released.
  if (!corriendo.compare_exchange_strong(libre, true)) {
    permiso.guardia->release();
    return {std::nullopt,
            pick_language_text("La prueba anterior todavía se está deteniendo: espera unos segundos y vuelve a probar.",
                               "The previous test is still stopping: wait a few seconds and try again.")};
  }
  // From here the reader clears the flag when it ends; an internal fault
  // before the reader starts clears it on the way out.
  struct Arranque {
    std::atomic<bool>& corriendo;
    bool entregado = false;
    ~Arranque() {
      if (!entregado) corriendo.store(false);
    }
  } arranque{corriendo};
  // Cleared once the flag is owned, so a pause meant for an earlier test cannot stop this one.
  surface_test_pause().store(false);

  auto cargado = load_surface_state_checked(in.carpeta_datos, *disco);
  Prueba p;
  if (cargado.prueba && cargado.prueba->terminada == 0 && !de_nuevo) p = std::move(*cargado.prueba);
  else p = new_surface_record(*disco, cargado.prueba);
  const std::uint64_t primero = p.siguiente;

  // Set before the call because from there the reader, or run_surface_test itself, clears the
  // flag; clearing it here too could free it while the reader is still working.
  arranque.entregado = true;
  auto error = run_surface_test({in.carpeta_datos, in.emitir}, disco->tamano, disco->numero, p);
  // A run that read nothing new, such as one refused permission, leaves the saved file as it was.
  if (p.siguiente > primero || p.terminada != 0) (void)save_surface_state(in.carpeta_datos, p);
  auto vista = build_surface_view(p, false, 0, std::nullopt);
  latest_surface_view().set(vista);
  if (in.emitir) in.emitir(vista);
  else emit_surface_progress(vista);
  permiso.guardia->release();
  if (error) return {std::nullopt, *error};
  return {std::move(vista), {}};
}

std::optional<SurfaceView> superficie_estado(const SurfaceCommandInputs& in, std::uint32_t numero) {
  {
    // The live view answers just for a running test of this disk; the lock ends with this block,
    // before the slower disk lookup.
    auto v = latest_surface_view().lock();
    if (*v && (*v)->numero == numero && (*v)->en_curso) return **v;
  }
  auto disco = find_physical_disk(in, numero, false);
  if (!disco) return std::nullopt;
  auto p = load_surface_state(in.carpeta_datos, *disco);
  if (!p) return std::nullopt;
  return build_surface_view(*p, false, 0, std::nullopt);
}

void superficie_pausar() { surface_test_pause().store(true); }

}  // namespace superficie
