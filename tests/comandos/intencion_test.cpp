// Intent before action: `aplicar`, `enlazar_repetidos` and `deshacer` killed
// at each layer call and started again, and the data folder's disk full.
// stat, trash-list and the trash folder are the witnesses.
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "archivo/registro.h"
#include "comandos/aplicar.h"
#include "comandos/deshacer.h"
#include "comandos/enlaces.h"
#include "comandos/hijo_matado.h"
#include "comandos/pendientes.h"
#include "comun/orden.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/historial.h"
#include "win/pruebas.h"
#include "comun/barrido.h"
#include "comun/archivos_host.h"

namespace {

using prueba::item;
using prueba::killed_at;
namespace fp = win::pruebas;

constexpr int kItems = 20;

std::string nombre(int i) { return (i < 10 ? "a0" : "a") + std::to_string(i); }
std::string contenido(int i) { return "contenido del archivo " + std::to_string(i) + std::string(i, '*'); }

// lstat's file number, 0 when missing.
struct Numero {
  std::uint64_t st_ino;
};
Numero lstat_of(const std::string& h) {
  const auto e = ::prueba::estado(h, false);
  return {e ? e->id : 0};
}
bool exists(const std::string& h) { return lstat_of(h).st_ino != 0; }

class Intencion : public prueba::ConUnidad {
 protected:
  void SetUp() override {
    ConUnidad::SetUp();
    trash_ = t.h("home/.local/share/Trash");
    fp::limpiar_fallos();
  }
  void TearDown() override {
    fp::limpiar_fallos();
    ConUnidad::TearDown();
  }

  // Twenty files in T:\f, an empty bin and no data folder.
  void fresh_files() {
    externo::salida("rm -rf '" + t.h("f") + "' '" + t.h("datos") + "' '" + trash_ + "'");
    ::prueba::crear_carpeta(t.h("f").c_str());
    for (int i = 0; i < kItems; ++i) t.escribir("f/" + nombre(i), contenido(i));
  }
  // Each copy c<i> equal to its own o<i>, every pair separate files.
  void fresh_pairs() {
    externo::salida("rm -rf '" + t.h("f") + "' '" + t.h("datos") + "' '" + trash_ + "'");
    ::prueba::crear_carpeta(t.h("f").c_str());
    for (int i = 0; i < kItems; ++i) {
      t.escribir("f/o" + nombre(i), contenido(i));
      t.escribir("f/c" + nombre(i), contenido(i));
    }
  }

  // Two info files another program left without their items: one naming a
  // path that is no item, one naming an item but from an hour before.
  void plant_foreign_info() const {
    const auto info = [&](const std::string& nombre_info, const std::string& ruta, const std::string& cuando) {
      const std::string fecha = externo::salida("date -d '" + cuando + "' +%Y-%m-%dT%H:%M:%S");
      t.escribir("home/.local/share/Trash/info/" + nombre_info + ".trashinfo",
                 "[Trash Info]\nPath=" + ruta + "\nDeletionDate=" + fecha + "\n");
    };
    externo::salida("mkdir -p '" + trash_ + "/info' '" + trash_ + "/files'");
    info("ajeno", t.h("f/otro"), "now");
    info("ajeno-viejo", t.h("f/" + nombre(5)), "1 hour ago");
  }

  corrida::Hallazgo recycle_finding() const {
    corrida::Hallazgo h;
    h.id = "h1";
    h.regla = "grandes";
    h.titulo = "Archivos grandes";
    h.riesgo = "revisar";
    h.accion = "papelera";
    for (int i = 0; i < kItems; ++i) {
      const auto n = contenido(i).size();
      h.items.push_back(item(t.w("f\\" + nombre(i)), n, n));
    }
    return h;
  }
  corrida::Hallazgo duplicates_finding() const {
    corrida::Hallazgo h;
    h.id = "r1";
    h.regla = "repetidos";
    h.riesgo = "revisar";
    h.accion = "papelera";
    for (int i = 0; i < kItems; ++i) {
      const auto n = contenido(i).size();
      auto c = item(t.w("f\\c" + nombre(i)), n, n);
      c.original = t.w("f\\o" + nombre(i));
      h.items.push_back(std::move(c));
    }
    return h;
  }
  std::vector<std::string> paths(const corrida::Hallazgo& h) const {
    std::vector<std::string> r;
    for (const auto& i : h.items) r.push_back(i.ruta);
    return r;
  }

  // The program as it starts: the journal read, unfinished entries settled,
  // the analysis held again.
  std::unique_ptr<comandos::Estado> start(const corrida::Hallazgo& h, bool settle = true) const {
    auto s = std::make_unique<comandos::Estado>(t.w("datos"));
    s->set_journal(lib::load_action_history(t.w("datos\\historial.json")));
    if (settle) comandos::reconcile_unfinished_entries(*s);
    corrida::HeldAnalysis a;
    escaneo::FolderTreeNode n;
    n.nombre = t.w("f");
    a.raices.push_back(0);
    a.arbol.push_back(n);
    s->resultado.set(std::move(a));
    corrida::Resumen r;
    r.hallazgos = {h};
    s->resumen_actual.set(std::move(r));
    return s;
  }

  comandos::Respuesta apply(comandos::Estado& s, const corrida::Hallazgo& h) const {
    return comandos::apply_suggestion(s, h.id, paths(h), std::nullopt, std::nullopt, {});
  }

  // File name -> in its place, in the bin (the trash folder as stat sees it).
  std::map<std::string, std::pair<bool, bool>> places() const {
    std::map<std::string, std::pair<bool, bool>> r;
    for (int i = 0; i < kItems; ++i)
      r[nombre(i)] = {exists(t.h("f/" + nombre(i))), exists(trash_ + "/files/" + nombre(i))};
    return r;
  }
  // The host paths trash-list reports.
  std::set<std::string> trash_list() const {
    const std::string salida = externo::salida_entera("env HOME='" + t.h("home") + "' XDG_DATA_HOME='" +
                                                      t.h("home/.local/share") + "' trash-list 2>/dev/null");
    std::set<std::string> r;
    std::size_t inicio = 0;
    while (inicio < salida.size()) {
      auto fin = salida.find('\n', inicio);
      if (fin == std::string::npos) fin = salida.size();
      const auto linea = salida.substr(inicio, fin - inicio);
      // "YYYY-MM-DD HH:MM:SS " then the path; other trashes of the machine are not ours.
      if (linea.size() > 20 && linea.substr(20).starts_with(t.h("f/"))) r.insert(linea.substr(20));
      inicio = fin + 1;
    }
    return r;
  }

  // Paths of the items recorded as done and not yet undone, by entry id.
  static std::map<std::uint64_t, std::set<std::string>> recorded(comandos::Estado& s) {
    std::map<std::uint64_t, std::set<std::string>> r;
    for (const auto& a : s.acciones.copy()) {
      EXPECT_FALSE(lib::is_unfinished(a)) << "entry " << a.id << " left unfinished";
      if (a.deshecha) continue;
      for (const auto& i : a.items) {
        EXPECT_FALSE(i.pendiente) << i.ruta;
        r[a.id].insert(i.ruta);
      }
    }
    return r;
  }

  std::string trash_;
};

// Killed at each layer call of a 20-item `aplicar`, then started again:
// every file is either in its place or in the bin, every one in the bin is
// in an entry, and undoing the entries brings them all back.
TEST_F(Intencion, AplicarKilledAtEveryLayerCall) {
  const auto h = recycle_finding();
  fresh_files();
  fp::limpiar_fallos();
  {
    auto s = start(h);
    ASSERT_TRUE(apply(*s, h).ok);
  }
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GT(total, 20u);
  std::uint64_t parciales = 0;
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(total));
    fresh_files();
    plant_foreign_info();
    killed_at(n, [&] {
      auto s = start(h);
      apply(*s, h);
    });
    auto s = start(h);
    std::set<std::string> en_papelera;
    for (const auto& [n_, donde] : places()) {
      EXPECT_NE(donde.first, donde.second) << n_;
      if (donde.second) en_papelera.insert(t.w("f\\" + n_));
    }
    // trash-list shows every item in the bin and nothing else of ours: an
    // info file written for an item the kill left in place is gone; the
    // other program's two stay.
    std::set<std::string> listados, esperados = en_papelera;
    for (const auto& l : trash_list()) listados.insert(t.w("f\\" + l.substr(l.rfind('/') + 1)));
    esperados.insert({t.w("f\\otro"), t.w("f\\" + nombre(5))});
    EXPECT_EQ(listados, esperados);
    EXPECT_TRUE(exists(trash_ + "/info/ajeno.trashinfo") && exists(trash_ + "/info/ajeno-viejo.trashinfo"));
    std::set<std::string> anotados;
    const auto entradas = recorded(*s);
    for (const auto& [id, rutas] : entradas) anotados.insert(rutas.begin(), rutas.end());
    EXPECT_EQ(anotados, en_papelera);
    if (!en_papelera.empty() && en_papelera.size() < kItems) ++parciales;
    for (const auto& [id, rutas] : entradas) {
      auto r = comandos::deshacer(*s, id);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.valor["recuperados"], rutas.size());
      EXPECT_TRUE(r.valor["fallidos"].empty()) << r.valor.dump();
    }
    for (const auto& [n_, donde] : places()) EXPECT_TRUE(donde.first && !donde.second) << n_;
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(t.leer("f/" + nombre(i)), contenido(i));
  }
  // The kills reached into the sends, not only before and after them.
  EXPECT_GT(parciales, 0u);
}

// Killed once a batch's info files are on the disk and before its first
// item moves: trash-list shows items the bin does not hold. The next send
// into that bin (by a program that has not settled anything yet) removes
// them, and only them.
TEST_F(Intencion, InfoFilesOfASendKilledBeforeItsMovesGoAtTheNextSend) {
  const auto h = recycle_finding();
  fresh_files();
  plant_foreign_info();
  const auto cuantos = [&](const std::string& carpeta) {
    return std::stoul(externo::salida("ls -A '" + trash_ + "/" + carpeta + "' | wc -l"));
  };
  ASSERT_TRUE(killed_at(0, [&] {
    fp::antes_de(fp::Operacion::renombrar, [&] {
#ifdef _WIN32
      if (cuantos("files") == 0 && cuantos("info") > 2) std::abort();
#else
      if (cuantos("files") == 0 && cuantos("info") > 2) ::raise(SIGKILL);
#endif
    });
    auto s = start(h);
    apply(*s, h);
  }));
  // The first batch's info files, each naming an item still in its place.
  const auto antes = trash_list();
  EXPECT_GT(antes.size(), 3u);
  for (const auto& l : antes) EXPECT_TRUE(l == t.h("f/otro") || exists(l)) << l;
  EXPECT_EQ(cuantos("files"), 0u);

  corrida::Hallazgo otra = recycle_finding();
  otra.id = "h2";
  otra.items = {item(t.w("f\\suelto"), 6, 6)};
  t.escribir("f/suelto", "suelto");
  auto s = start(otra, false);
  ASSERT_TRUE(apply(*s, otra).ok);
  EXPECT_EQ(trash_list(), (std::set<std::string>{t.h("f/suelto"), t.h("f/otro"), t.h("f/" + nombre(5))}));
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(t.leer("f/" + nombre(i)), contenido(i));
  EXPECT_TRUE(exists(trash_ + "/info/ajeno.trashinfo") && exists(trash_ + "/info/ajeno-viejo.trashinfo"));
}

// Killed at each layer call of linking 20 copies to their originals, then
// started again: every copy is still there with its content, either a file of
// its own or a second name of its original; every linked one is in an entry,
// and undoing the entries makes every copy a file of its own again.
TEST_F(Intencion, EnlazarRepetidosKilledAtEveryLayerCall) {
  const auto h = duplicates_finding();
  fresh_pairs();
  fp::limpiar_fallos();
  {
    auto s = start(h);
    auto r = comandos::enlazar_repetidos(*s, h.id, paths(h));
    ASSERT_TRUE(r.ok) << r.error;
  }
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GT(total, 20u);
  std::uint64_t parciales = 0;
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(total));
    fresh_pairs();
    killed_at(n, [&] {
      auto s = start(h);
      comandos::enlazar_repetidos(*s, h.id, paths(h));
    });
    auto s = start(h);
    std::set<std::string> enlazados;
    for (int i = 0; i < kItems; ++i) {
      const auto c = lstat_of(t.h("f/c" + nombre(i))), o = lstat_of(t.h("f/o" + nombre(i)));
      ASSERT_NE(c.st_ino, 0u) << "c" << nombre(i);
      ASSERT_NE(o.st_ino, 0u) << "o" << nombre(i);
      EXPECT_EQ(t.leer("f/c" + nombre(i)), contenido(i));
      if (c.st_ino == o.st_ino) enlazados.insert(t.w("f\\c" + nombre(i)));
    }
    std::set<std::string> anotados;
    const auto entradas = recorded(*s);
    for (const auto& [id, rutas] : entradas) anotados.insert(rutas.begin(), rutas.end());
    EXPECT_EQ(anotados, enlazados);
    if (!enlazados.empty() && enlazados.size() < kItems) ++parciales;
    for (const auto& [id, rutas] : entradas) {
      auto r = comandos::deshacer(*s, id);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_TRUE(r.valor["fallidos"].empty()) << r.valor.dump();
    }
    for (int i = 0; i < kItems; ++i) {
      EXPECT_NE(lstat_of(t.h("f/c" + nombre(i))).st_ino, lstat_of(t.h("f/o" + nombre(i))).st_ino) << nombre(i);
      EXPECT_EQ(t.leer("f/c" + nombre(i)), contenido(i));
      EXPECT_EQ(t.leer("f/o" + nombre(i)), contenido(i));
    }
  }
  EXPECT_GT(parciales, 0u);
}

// Killed at each layer call of the undo of a 20-item entry: after the
// restart the entry holds exactly what is still in the bin, and one more
// undo brings that back with nothing failed.
TEST_F(Intencion, DeshacerKilledAtEveryLayerCall) {
  const auto h = recycle_finding();
  const auto applied = [&] {
    fresh_files();
    auto s = start(h);
    auto r = apply(*s, h);
    EXPECT_TRUE(r.ok);
    return r.valor["resultado"]["accion"]["id"].get<std::uint64_t>();
  };
  std::uint64_t id = applied();
  fp::limpiar_fallos();
  {
    auto s = start(h);
    ASSERT_TRUE(comandos::deshacer(*s, id).ok);
  }
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GT(total, 5u);
  std::uint64_t vuelta = 0;
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " + std::to_string(total));
    id = applied();
    killed_at(n, [&] {
      auto s = start(h);
      comandos::deshacer(*s, id);
    });
    auto s = start(h);
    std::set<std::string> en_papelera;
    for (const auto& [n_, donde] : places()) {
      EXPECT_NE(donde.first, donde.second) << n_;
      if (donde.second) en_papelera.insert(t.w("f\\" + n_));
    }
    const auto entradas = recorded(*s);
    std::set<std::string> anotados;
    for (const auto& [i, rutas] : entradas) anotados.insert(rutas.begin(), rutas.end());
    EXPECT_EQ(anotados, en_papelera);
    if (!en_papelera.empty()) {
      auto r = comandos::deshacer(*s, id);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.valor["recuperados"], en_papelera.size());
      EXPECT_TRUE(r.valor["fallidos"].empty()) << r.valor.dump();
    }
    // No info file is left for an item that is back.
    if (vuelta++ % 2 == 0) EXPECT_EQ(trash_list(), std::set<std::string>{});
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(t.leer("f/" + nombre(i)), contenido(i));
  }
}

// The data folder's disk full: with the first journal write failing nothing
// moves and the answer says why; with only the completion failing the
// change stands, the answer warns, and the next start records and undoes it.
TEST_F(Intencion, ThePlannedEntryOrItsCompletionCannotBeWritten) {
  const auto h = recycle_finding();
  fresh_files();
  {
    auto s = start(h);
    fp::fallar_en(fp::Operacion::escribir, 1, win::kErrorDiskFull, true);
    auto r = apply(*s, h);
    fp::limpiar_fallos();
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("No se hizo ningún cambio: no se pudo anotar en el historial: ")) << r.error;
    for (const auto& [n, donde] : places()) EXPECT_TRUE(donde.first && !donde.second) << n;
    EXPECT_TRUE(s->acciones.copy().empty());
    EXPECT_FALSE(exists(t.h("datos/historial.json")));
  }
  // How many writes a whole run makes: the last one is the completion's.
  fp::limpiar_fallos();
  {
    auto s = start(h);
    ASSERT_TRUE(apply(*s, h).ok);
  }
  const auto escrituras = fp::llamadas(fp::Operacion::escribir);
  fresh_files();
  std::uint64_t id = 0;
  {
    auto s = start(h);
    fp::limpiar_fallos();
    fp::fallar_en(fp::Operacion::escribir, escrituras, win::kErrorDiskFull, true);
    auto r = apply(*s, h);
    fp::limpiar_fallos();
    ASSERT_TRUE(r.ok) << r.error;
    const auto& res = r.valor["resultado"];
    EXPECT_EQ(res["hechos"], kItems);
    ASSERT_TRUE(res.contains("aviso")) << res.dump();
    EXPECT_TRUE(
        res["aviso"].get<std::string>().starts_with("El cambio se hizo, pero no se pudo anotar en el historial: "))
        << res["aviso"];
    id = res["accion"]["id"];
    for (const auto& [n, donde] : places()) EXPECT_TRUE(!donde.first && donde.second) << n;
  }
  // Both texts come in the user's language.
  const struct {
    const char* idioma;
    const char* aviso;
    const char* rechazo;
  } traducciones[] = {
      {"fr", "La modification a été faite, mais elle n'a pas pu être notée dans l'historique : ",
       "Rien n'a été modifié : impossible de le noter dans l'historique : "},
      {"ja", "変更は行われましたが、履歴に記録できませんでした：",
       "何も変更していません：履歴に記録できませんでした："},
  };
  for (const auto& t : traducciones) {
    idioma::set_language(t.idioma);
    EXPECT_TRUE(comandos::unrecorded_change_warning(win::kErrorDiskFull).starts_with(t.aviso)) << t.idioma;
    EXPECT_TRUE(comandos::unwritable_journal_refusal(win::kErrorDiskFull).starts_with(t.rechazo)) << t.idioma;
  }
  idioma::set_language("es");
  // The file still holds the plan; the next start finds it done.
  const auto en_archivo = lib::load_action_history(t.w("datos\\historial.json"));
  ASSERT_EQ(en_archivo.size(), 1u);
  EXPECT_TRUE(en_archivo[0].en_curso);
  auto s = start(h);
  const auto entradas = recorded(*s);
  ASSERT_EQ(entradas.size(), 1u);
  EXPECT_EQ(entradas.at(id).size(), static_cast<std::size_t>(kItems));

  // An undo whose mark cannot be written puts nothing back.
  fp::fallar_en(fp::Operacion::escribir, 1, win::kErrorDiskFull, true);
  auto r = comandos::deshacer(*s, id);
  fp::limpiar_fallos();
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("No se hizo ningún cambio: no se pudo anotar en el historial: ")) << r.error;
  for (const auto& [n, donde] : places()) EXPECT_TRUE(!donde.first && donde.second) << n;
  r = comandos::deshacer(*s, id);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["recuperados"], kItems);
  for (const auto& [n, donde] : places()) EXPECT_TRUE(donde.first && !donde.second) << n;
}

// An archive run killed after its first folder was recorded in archivo.json
// (before any original went) and before the entry was completed: the next
// start keeps that folder in the entry, with where it lies, and drops the other.
TEST_F(Intencion, AnInterruptedArchiveKeepsWhatTheIndexRecorded) {
  lib::Accion a;
  a.id = 4;
  a.fecha = lib::unix_seconds_now();
  a.titulo = "Carpetas frías";
  a.tipo = "archivar";
  a.se_puede_deshacer = true;
  a.en_curso = true;
  a.proceso = 999999;  // ended
  for (const char* n : {"f\\uno", "f\\dos"}) {
    lib::ItemAccion i;
    i.ruta = t.w(n);
    i.bytes = 10;
    i.pendiente = true;
    a.items.push_back(i);
  }
  ::prueba::crear_carpeta(t.h("datos"));
  std::filesystem::permissions(t.h("datos"), std::filesystem::perms::owner_all);
  ASSERT_EQ(lib::save_action_history(t.w("datos\\historial.json"), {a}), win::kErrorSuccess);
  archivo::Archivada r;
  r.id = "1-abcdef01";
  r.origen = t.w("F\\UNO");
  r.destino = "U:\\Quorvane - Archivo\\T\\f\\uno";
  r.fecha = a.fecha;
  ASSERT_FALSE(archivo::write_archive_index(t.w("datos"), {r}));
  auto s = start(corrida::Hallazgo{});
  const auto lista = s->acciones.copy();
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_FALSE(lib::is_unfinished(lista[0]));
  ASSERT_EQ(lista[0].items.size(), 1u);
  EXPECT_EQ(lista[0].items[0].ruta, t.w("f\\uno"));
  EXPECT_EQ(lista[0].items[0].destino, r.destino);
  EXPECT_FALSE(lista[0].items[0].pendiente);
}

}  // namespace
