// Kinds that work on the user's files one at a time (online-only, moves,
// compression) and on the Recycle Bin as a whole.
#include <array>
#include <string>
#include <string_view>

#include "acciones/comprobaciones.h"
#include "acciones/copia_segura.h"
#include "hallazgos/sistema.h"
#include "idioma/idioma.h"
#include "lib/ascii.h"
#include "limpieza/archivos_pasos.h"
#include "limpieza/ejecucion.h"
#include "plataforma/programas.h"
#include "plataforma/raices_nube.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/papelera.h"
#include "win/ruta_windows.h"

namespace limpieza {

namespace {

constexpr win::DWORD kSoloEnLaNube = win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess;
constexpr win::DWORD kFlagsVaciar = win::kSherbNoConfirmation | win::kSherbNoProgressUi | win::kSherbNoSound;

bool solo_en_la_nube(std::string_view ruta) {
  auto a = win::GetFileAttributesW(ruta);
  return a && (*a & kSoloEnLaNube);
}

// Inside a folder that a cloud client keeps in sync: only there does
// unpinning free anything.
bool en_raiz_de_nube(std::string_view ruta) {
  const std::string r = plataforma::to_lower_unicode(ruta);
  for (const auto& p : plataforma::cloud_root_prefixes())
    if (r.starts_with(p) && r.size() > p.size()) return true;
  return false;
}

// Per-item loop shared by nube, mover and comprimir.
template <typename Paso>
void uno_por_uno(Ejecucion& e, Paso paso) {
  std::uint64_t posicion = 0;
  for (const auto* item : e.elegidos) {
    if (e.stopped()) return;
    e.report(posicion++, item->ruta);
    if (auto hecho = paso(*item)) {
      e.done(std::move(*hecho));
    } else {
      e.fail(item->ruta);
    }
  }
}

// The emptied bytes never count as progress of the run.
void vaciado(Ejecucion& e, lib::ItemAccion item) {
  const std::uint64_t bytes = item.bytes;
  e.done(std::move(item));
  e.bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

std::optional<std::string> move_target_path(std::string_view ruta, std::string_view destino) {
  std::string_view d = destino;
  d = win::trim_trailing_backslashes(d);
  const bool letra = d.size() == 2 && win::starts_with_drive(d);
  if (!letra) return std::nullopt;
  if (ruta.size() < 2 || static_cast<unsigned char>(ruta[0]) >= 0x80 || ruta[1] != ':') return std::nullopt;
  std::string_view resto = ruta.substr(2);
  while (!resto.empty() && resto.front() == '\\') resto.remove_prefix(1);
  if (resto.empty()) return std::nullopt;
  // The rest must stay inside the new folder: no empty, "." or ".." step.
  for (std::size_t i = 0; i <= resto.size();) {
    const std::size_t fin = std::min(resto.find('\\', i), resto.size());
    const std::string_view paso = resto.substr(i, fin - i);
    if (paso.empty() || paso == "." || paso == ".." || paso.find('/') != std::string_view::npos) return std::nullopt;
    i = fin + 1;
  }
  const std::string carpeta = std::string(d) + "\\Quorvane - movido desde " + ruta[0];
  const std::string primero = carpeta + "\\" + std::string(resto);
  if (!win::path_exists(primero)) return primero;
  const std::size_t barra = primero.rfind('\\');
  const std::string padre = primero.substr(0, barra + 1);
  const std::string nombre = primero.substr(barra + 1);
  const std::size_t punto = nombre.rfind('.');
  const bool con_ext = punto != std::string::npos && punto != 0;
  const std::string tronco = con_ext ? nombre.substr(0, punto) : nombre;
  const std::string ext = con_ext ? nombre.substr(punto) : "";
  for (std::uint64_t n = 2;; ++n) {
    std::string candidato = padre + tronco + " (" + std::to_string(n) + ")" + ext;
    if (!win::path_exists(candidato)) return candidato;
  }
}

bool kind_nube(Ejecucion& e) {
  uno_por_uno(e, [&](const corrida::Item& item) -> std::optional<lib::ItemAccion> {
    if (plataforma::is_protected_system_path(item.ruta) || !en_raiz_de_nube(item.ruta)) return std::nullopt;
    auto a = win::GetFileAttributesW(item.ruta);
    if (!a) return std::nullopt;
    const win::DWORD nuevos = (*a & ~win::kFileAttributePinned) | win::kFileAttributeUnpinned;
    if (win::SetFileAttributesW(item.ruta, nuevos) != win::kErrorSuccess) return std::nullopt;
    return lib::ItemAccion{item.ruta, item.local, std::nullopt, std::nullopt};
  });
  return true;
}

bool kind_vaciar(Ejecucion& e) {
  const std::string etiqueta = idioma::pick_language_text("Papelera de reciclaje", "Recycle Bin");
  e.report(0, etiqueta);
  const auto& items = e.hallazgo.items;
  const std::vector<std::string> unidades = items.empty() ? std::vector<std::string>{} : items.front().unidades;
  // The bin of an already-empty drive answers E_UNEXPECTED: nothing was lost.
  const auto bien = [](win::HRESULT r) { return r >= 0 || r == win::kEUnexpected; };

  if (unidades.empty()) {
    win::SHQUERYRBINFO info;
    const std::uint64_t bytes = win::SHQueryRecycleBinW("", info) == win::kSOk && info.i64Size > 0
                                    ? static_cast<std::uint64_t>(info.i64Size)
                                    : 0;
    if (bien(win::SHEmptyRecycleBinW("", kFlagsVaciar))) {
      vaciado(e, {etiqueta, bytes, std::nullopt, std::nullopt});
    } else {
      e.fail(etiqueta);
    }
    return true;
  }

  std::uint64_t bytes = 0;
  std::string vaciadas;
  bool todas = true, alguna = false;
  for (const auto& u : unidades) {
    const auto [tam, cuantos] = hallazgos::recycle_bin_size(u);
    if (cuantos == 0) continue;
    alguna = true;
    std::string_view d = u;
    d = win::trim_trailing_backslashes(d);
    const std::string raiz = std::string(d) + "\\";
    if (bien(win::SHEmptyRecycleBinW(raiz, kFlagsVaciar))) {
      bytes += tam;
      vaciadas += (vaciadas.empty() ? "" : ";") + raiz;
    } else {
      todas = false;
    }
  }
  // What was emptied is recorded even when another drive failed, with the
  // drives named, so that nobody offers to restore from those bins later.
  if (!alguna) {
    vaciado(e, {etiqueta, 0, std::nullopt, std::nullopt});
  } else if (!vaciadas.empty()) {
    vaciado(e, {etiqueta, bytes, vaciadas, std::nullopt});
  }
  if (!todas) e.fail(etiqueta);
  return true;
}

bool kind_mover(Ejecucion& e) {
  if (!e.destino) return fail_all_without_destination(e);
  const std::string destino = *e.destino;
  std::string_view base = destino;
  base = win::trim_trailing_separators(base);
  const std::string prefijo = lib::ascii_lower(base);
  uno_por_uno(e, [&](const corrida::Item& item) -> std::optional<lib::ItemAccion> {
    auto destino_item = move_target_path(item.ruta, destino);
    if (!destino_item) return std::nullopt;
    if (plataforma::is_protected_system_path(item.ruta) || solo_en_la_nube(item.ruta)) return std::nullopt;
    // The file held as checked; the new folders made beneath the target drive,
    // never through a link planted in their place.
    auto alcanzado = acciones::reach_item_as_scanned(item, e.hallazgo.analizadas);
    if (!alcanzado || alcanzado->clase() != win::Clase::archivo) return std::nullopt;
    const std::string r = lib::ascii_lower(item.ruta);
    if (r == prefijo || r.starts_with(prefijo + "\\")) return std::nullopt;
    const auto corte = destino_item->rfind('\\');
    auto carpeta = win::open_folder_beneath(destino_item->substr(0, corte), true);
    if (!carpeta || acciones::move_reached_file(*alcanzado, *carpeta, destino_item->substr(corte + 1)))
      return std::nullopt;
    return lib::ItemAccion{item.ruta, item.local, *destino_item, std::nullopt};
  });
  return true;
}

bool kind_comprimir(Ejecucion& e) {
  uno_por_uno(e, [&](const corrida::Item& item) -> std::optional<lib::ItemAccion> {
    if (plataforma::is_protected_system_path(item.ruta) || solo_en_la_nube(item.ruta)) return std::nullopt;
    // The tool is started in the held folder and given the file's own name,
    // so a folder swapped for a link after the check cannot redirect it.
    auto alcanzado = acciones::reach_item_as_scanned(item, e.hallazgo.analizadas);
    if (!alcanzado || alcanzado->clase() != win::Clase::archivo) return std::nullopt;
    const auto en_disco = [&](std::uint64_t si_falla) {
      auto t = alcanzado->compressed_size();
      return t ? *t : si_falla;
    };
    const std::uint64_t antes = en_disco(item.bytes);
    // LZX over a large file takes minutes: no limit here.
    const bool bien = plataforma::run_hidden_in_folder_and_wait_without_limit(
        "compact.exe", std::array<std::string, 4>{"/c", "/exe:lzx", "/q", alcanzado->nombre()}, alcanzado->padre());
    const std::uint64_t despues = en_disco(antes);
    if (!bien || despues >= antes) return std::nullopt;
    return lib::ItemAccion{item.ruta, antes - despues, std::nullopt, std::nullopt};
  });
  return true;
}

}  // namespace limpieza
