// Restoring a Recycle Bin entry of the journal: the pairing of items with
// deletions on a hand-made bin (times, `canonica`, case, one path twice,
// 64 per batch, protected and taken places), the real trash filled by gio
// and trash-put, and `deshacer` shrinking the entry by what came back.
#include "comandos/restaurar.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "comandos/deshacer.h"
#include "comandos/resultados.h"
#include "fixtures/acciones.h"
#include "lib/carpeta_datos.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "comun/orden.h"
#include "plataforma/texto.h"
#include "comun/barrido.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
constexpr std::int64_t F = 1'800'000'000;  // the action's start

// A bin of hand-made entries: restoring one writes its former path (the
// real restore's pre-checks kept) and takes it out of the bin.
struct PapeleraFalsa {
  std::vector<win::EntradaPapelera> dentro;
  std::vector<std::size_t> lotes;
  int n = 0;

  void poner(std::string original, std::int64_t fecha) {
    win::EntradaPapelera e;
    e.papelera = "/falsa";
    e.nombre = "n" + std::to_string(n++);
    e.original = std::move(original);
    e.fecha = fecha;
    dentro.push_back(e);
  }
  comandos::PiezasPapelera piezas() {
    return {[this] { return dentro; },
            [this](const std::vector<win::EntradaPapelera>& l) {
              lotes.push_back(l.size());
              std::set<std::string> vistos;
              for (const auto& e : l)
                if (!vistos.insert(plataforma::to_lower_unicode(e.original)).second) return win::kErrorInvalidParameter;
              for (const auto& e : l)
                if (win::path_exists(e.original)) return win::kErrorAlreadyExists;
              for (const auto& e : l) {
                auto it =
                    std::find_if(dentro.begin(), dentro.end(), [&](const auto& x) { return x.nombre == e.nombre; });
                if (it == dentro.end()) return win::kErrorFileNotFound;
                win::write_file_bytes(e.original, it->nombre);
                dentro.erase(it);
              }
              return win::kErrorSuccess;
            }};
  }
};

lib::Accion entrada(const V& rutas, std::int64_t fecha = F) {
  lib::Accion a;
  a.id = 1;
  a.fecha = static_cast<std::uint64_t>(fecha);
  a.tipo = "papelera";
  a.se_puede_deshacer = true;
  for (const auto& r : rutas) a.items.push_back({r, 100, std::nullopt, std::nullopt});
  return a;
}

using Restaurar = prueba::ConUnidad;

TEST_F(Restaurar, EachItemPairedWithTheDeletionOfItsAction) {
  PapeleraFalsa p;
  p.poner(t.w("dos"), F + 3600);  // the user deleted it again an hour later
  p.poner(t.w("dos"), F + 1);     // this action's
  p.poner(t.w("viejo"), F - 100);
  p.poner(t.w("viejo"), F - 50);  // only older ones: the latest
  p.poner(t.w("borde"), F - 3);
  p.poner(t.w("borde"), F - 2);  // at the threshold
  p.poner(t.w("borde"), F + 10);
  p.poner("t:\\fotos\\a.jpg", F);  // keys ignore case
  p.poner(t.w("destino\\x"), F);   // found under `canonica`
  fs::create_directories(t.h("fotos"));
  fs::create_directories(t.h("destino"));
  auto a = entrada({t.w("dos"), t.w("viejo"), t.w("borde"), "T:\\Fotos\\A.JPG", t.w("enlace\\x")});
  a.items[4].canonica = t.w("destino\\x");
  auto d = comandos::undo_recycled_items(a, p.piezas());
  EXPECT_EQ(d.devueltos, (V{t.w("dos"), t.w("viejo"), t.w("borde"), "T:\\Fotos\\A.JPG", t.w("enlace\\x")}));
  EXPECT_TRUE(d.fallidos.empty());
  EXPECT_EQ(t.leer("dos"), "n1");
  EXPECT_EQ(t.leer("viejo"), "n3");
  EXPECT_EQ(t.leer("borde"), "n5");
  EXPECT_EQ(t.leer("destino/x"), "n8");  // restored at the target folder
  EXPECT_EQ(p.lotes, std::vector<std::size_t>{5});
  V quedan;
  for (const auto& e : p.dentro) quedan.push_back(e.nombre);
  EXPECT_EQ(quedan, (V{"n0", "n2", "n4", "n6"}));
}

TEST_F(Restaurar, NothingPutBackOverATakenOrProtectedPlace) {
  PapeleraFalsa p;
  p.poner(t.w("ocupado"), F);
  p.poner("C:\\Windows\\System32\\x.dll", F);
  p.poner(t.w("libre"), F);
  t.escribir("ocupado", "nuevo");
  auto d = comandos::undo_recycled_items(
      entrada({t.w("ocupado"), "C:\\Windows\\System32\\x.dll", t.w("nada"), t.w("libre")}), p.piezas());
  EXPECT_EQ(d.devueltos, V{t.w("libre")});
  EXPECT_EQ(d.fallidos, (V{t.w("ocupado"), "C:\\Windows\\System32\\x.dll", t.w("nada")}));
  EXPECT_EQ(t.leer("ocupado"), "nuevo");
  EXPECT_EQ(p.dentro.size(), 2u);
  EXPECT_EQ(p.lotes, std::vector<std::size_t>{1});

  PapeleraFalsa vacia;
  auto todo = comandos::undo_recycled_items(entrada({t.w("a"), t.w("b")}), vacia.piezas());
  EXPECT_TRUE(todo.devueltos.empty());
  EXPECT_EQ(todo.fallidos, (V{t.w("a"), t.w("b")}));
}

// Entries written before paths were normalised end in a separator: the bin
// holds the folder under its plain name.
TEST_F(Restaurar, AnEntryEndingInASeparatorPairsWithTheBin) {
  PapeleraFalsa p;
  p.poner(t.w("proyectos\\py"), F);
  p.poner(t.w("otra\\sub"), F);
  fs::create_directories(t.h("proyectos"));
  fs::create_directories(t.h("otra"));
  auto d = comandos::undo_recycled_items(entrada({t.w("proyectos\\py\\"), t.w("otra\\\\sub\\\\")}), p.piezas());
  EXPECT_EQ(d.devueltos, (V{t.w("proyectos\\py\\"), t.w("otra\\\\sub\\\\")}));
  EXPECT_TRUE(d.fallidos.empty());
  EXPECT_EQ(t.leer("proyectos/py"), "n0");
  EXPECT_EQ(t.leer("otra/sub"), "n1");
}

TEST_F(Restaurar, BatchesOf64AndTheOnePathTwiceCase) {
  PapeleraFalsa p;
  V rutas;
  for (int i = 0; i < 130; ++i) {
    rutas.push_back(t.w("f" + std::to_string(i)));
    p.poner(rutas.back(), F);
  }
  auto d = comandos::undo_recycled_items(entrada(rutas), p.piezas());
  EXPECT_EQ(p.lotes, (std::vector<std::size_t>{64, 64, 2}));
  EXPECT_EQ(d.devueltos, rutas);

  // One path twice, each with its own deletion: the batch fails, the first
  // comes back alone; the second's copy stays in the bin, so it is not
  // counted as returned because the path now exists.
  PapeleraFalsa q;
  q.poner(t.w("x"), F);
  q.poner(t.w("x"), F + 1);
  auto dd = comandos::undo_recycled_items(entrada({t.w("x"), t.w("x")}), q.piezas());
  EXPECT_EQ(q.lotes, (std::vector<std::size_t>{2, 1}));
  EXPECT_EQ(dd.devueltos, V{t.w("x")});
  EXPECT_EQ(dd.fallidos, V{t.w("x")});
  ASSERT_EQ(q.dentro.size(), 1u);
  EXPECT_EQ(q.dentro[0].nombre, "n1");
}

std::string del_sistema(const std::string& orden) { return externo::salida_entera(orden + " 2>&1"); }

TEST_F(Restaurar, RealTrashFilledByGioAndTrashPut) {
  const std::string env = "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' ";
  fs::create_directories(t.h("docs/carpeta"));
  const V nombres = {"docs/con espacio.txt", "docs/100%", "docs/\xC3\xB1u", "docs/carpeta"};
  t.escribir("docs/carpeta/x", "x");
  for (const auto& n : nombres)
    if (n != "docs/carpeta") t.escribir(n, "datos " + n);
  const auto fecha = static_cast<std::int64_t>(std::time(nullptr));
  V rutas;
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    const std::string herramienta = i % 2 ? "trash-put '" : "gio trash '";
    ASSERT_EQ(std::system((env + herramienta + t.h(nombres[i]) + "'").c_str()), 0) << nombres[i];
    std::string w = nombres[i];
    std::replace(w.begin(), w.end(), '/', '\\');
    rutas.push_back(t.w(w));
  }
  ASSERT_NE(del_sistema(env + "trash-list").find(t.h("docs/100%")), std::string::npos);
  auto d = comandos::undo_recycled_items(entrada(rutas, fecha));
  EXPECT_EQ(d.devueltos, rutas);
  EXPECT_TRUE(d.fallidos.empty());
  for (const auto& n : nombres) {
    if (n != "docs/carpeta") {
      EXPECT_EQ(t.leer(n), "datos " + n);
    }
  }
  EXPECT_EQ(t.leer("docs/carpeta/x"), "x");
  // trash-list reads every mounted trash; other tests may hold items in theirs.
  const auto de_esta_prueba = [&] {
    const auto l = del_sistema(env + "trash-list");
    return l.find(t.h("docs")) != std::string::npos;
  };
  EXPECT_FALSE(de_esta_prueba());

  // Sent again, then the bin emptied: every item fails.
  for (const auto& n : nombres) ASSERT_EQ(std::system((env + "trash-put '" + t.h(n) + "'").c_str()), 0);
  // Emptied by hand: trash-empty would empty the other tests' trashes too.
  fs::remove_all(t.h("home/.local/share/Trash/files"));
  fs::remove_all(t.h("home/.local/share/Trash/info"));
  ASSERT_FALSE(de_esta_prueba());
  auto vacia = comandos::undo_recycled_items(entrada(rutas, fecha));
  EXPECT_TRUE(vacia.devueltos.empty());
  EXPECT_EQ(vacia.fallidos, rutas);
}

TEST_F(Restaurar, DeshacerShrinksTheEntryByWhatCameBack) {
  PapeleraFalsa p;
  p.poner(t.w("a"), F);
  p.poner(t.w("b"), F);
  auto a = entrada({t.w("a"), t.w("B"), t.w("c")});
  a.id = 4;
  a.bytes = 300;
  auto no = prueba::entrada(5, F + 10);
  no.tipo = "borrar";
  no.se_puede_deshacer = false;
  e.set_journal({no, a});
  // The real reversals, with this fake bin under the Recycle Bin one.
  auto bin = comandos::Reversiones::reales(e.carpeta_datos);
  bin.papelera = [&](const lib::Accion& x) { return comandos::undo_recycled_items(x, p.piezas()); };

  EXPECT_EQ(comandos::deshacer(e, 99, bin).error, "No se encontró esa acción.");
  EXPECT_EQ(comandos::deshacer(e, 5, bin).error, "Esa acción no se puede deshacer.");
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(comandos::deshacer(e, 4, bin).error, "Quorvane está en modo \"sólo mirar\": no hace cambios en el disco.");
  e.ajustes.lock()->solo_mirar = false;

  auto r = comandos::deshacer(e, 4, bin);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["recuperados"], 2u);
  EXPECT_EQ(r.valor["fallidos"], nlohmann::ordered_json{t.w("c")});
  const auto archivo = lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json"));
  ASSERT_EQ(archivo.size(), 2u);
  const auto& despues = archivo[1];
  EXPECT_EQ(despues.id, 4u);
  ASSERT_EQ(despues.items.size(), 1u);
  EXPECT_EQ(despues.items[0].ruta, t.w("c"));
  EXPECT_EQ(despues.bytes, 100u);
  EXPECT_FALSE(despues.deshecha);
  EXPECT_EQ(r.valor["historial"][1]["items"].size(), 1u);

  // Nothing comes back: the undo's mark is written first and taken off
  // after, and the entry keeps its one item.
  auto otra = comandos::deshacer(e, 4, bin);
  EXPECT_EQ(otra.valor["recuperados"], 0u);
  const auto sin_cambio = lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json"));
  ASSERT_EQ(sin_cambio.size(), 2u);
  ASSERT_EQ(sin_cambio[1].items.size(), 1u);
  EXPECT_EQ(sin_cambio[1].items[0].ruta, t.w("c"));
  EXPECT_FALSE(sin_cambio[1].deshaciendo);
  EXPECT_FALSE(sin_cambio[1].deshecha);

  // The last item back: the entry is undone and refused after.
  p.poner(t.w("c"), F);
  EXPECT_EQ(comandos::deshacer(e, 4, bin).valor["recuperados"], 1u);
  EXPECT_TRUE(e.acciones.lock()->at(1).deshecha);
  EXPECT_EQ(comandos::deshacer(e, 4, bin).error, "Esa acción no se puede deshacer.");
}

// Each hooked layer call of a restore failed in turn: every item is either
// back with its content and named returned, or still in the bin's files/
// (where trash-put left it) and named failed; never both, never lost. A
// failed removal of an info file leaves it naming nothing (trash-list still
// shows such a file, so the bin's own folder is the witness here).
TEST_F(Restaurar, FaultSweepNamesExactlyWhatCameBack) {
  using win::pruebas::Operacion;
  const std::string env = "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' ";
  const V nombres = {"a", "b b", "c%"};
  V rutas;
  for (const auto& n : nombres) rutas.push_back(t.w(n));
  const auto fecha = static_cast<std::int64_t>(std::time(nullptr));
  auto preparar = [&] {
    for (const auto& n : nombres) {
      t.escribir(n, "datos " + n);
      ASSERT_EQ(del_sistema(env + "trash-put '" + t.h(n) + "'"), "") << n;
    }
  };
  int barridos = 0;
  for (Operacion op : {Operacion::renombrar, Operacion::abrir, Operacion::leer, Operacion::borrar}) {
    preparar();
    win::pruebas::limpiar_fallos();
    ASSERT_EQ(comandos::undo_recycled_items(entrada(rutas, fecha)).devueltos, rutas);
    const auto veces = win::pruebas::llamadas(op);
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, veces)) {
      ++barridos;
      for (const auto& nombre : nombres) std::filesystem::remove(t.h(nombre));
      std::filesystem::remove_all(t.h("home/.local/share/Trash"));
      preparar();
      win::pruebas::limpiar_fallos();
      win::pruebas::fallar_en(op, n, win::kErrorAccessDenied);
      const auto d = comandos::undo_recycled_items(entrada(rutas, fecha));
      win::pruebas::limpiar_fallos();
      const std::string bin = del_sistema(env + "trash-list");
      const std::string archivos = t.h("home/.local/share/Trash/files/");
      for (std::size_t i = 0; i < nombres.size(); ++i) {
        const bool vuelto = std::find(d.devueltos.begin(), d.devueltos.end(), rutas[i]) != d.devueltos.end();
        const bool fallido = std::find(d.fallidos.begin(), d.fallidos.end(), rutas[i]) != d.fallidos.end();
        const bool en_bin = std::filesystem::exists(archivos + nombres[i]);
        EXPECT_NE(vuelto, fallido) << nombres[i] << " call " << n;
        EXPECT_EQ(vuelto, std::filesystem::exists(t.h(nombres[i]))) << nombres[i] << " call " << n;
        if (vuelto) {
          EXPECT_EQ(t.leer(nombres[i]), "datos " + nombres[i]);
        }
        EXPECT_EQ(fallido, en_bin) << nombres[i] << " call " << n << "\n" << bin;
      }
      // What stayed behind comes back on the next undo.
      const auto resto = comandos::undo_recycled_items(entrada(rutas, fecha));
      EXPECT_EQ(resto.devueltos.size(), d.fallidos.size());
    }
    for (const auto& nombre : nombres) std::filesystem::remove(t.h(nombre));
  }
  EXPECT_GT(barridos, 0);
}

// An item recorded through a symlinked folder: the bin knows it by its real
// folder, so it is found under `canonica` and comes back there.
TEST_F(Restaurar, FoundUnderCanonicaThroughALinkedFolder) {
  const std::string env = "env HOME='" + t.h("home") + "' XDG_DATA_HOME='" + t.h("home/.local/share") + "' ";
  std::filesystem::create_directories(t.h("real"));
  std::filesystem::create_directory_symlink(t.h("real"), t.h("enlace"));
  t.escribir("real/x", "equis");
  ASSERT_EQ(del_sistema(env + "trash-put '" + t.h("enlace/x") + "'"), "");
  ASSERT_NE(del_sistema(env + "trash-list").find(t.h("real/x")), std::string::npos);
  auto a = entrada({t.w("enlace\\x")}, static_cast<std::int64_t>(std::time(nullptr)));
  EXPECT_EQ(comandos::undo_recycled_items(a).fallidos, V{t.w("enlace\\x")});  // not under `ruta`
  a.items[0].canonica = t.w("real\\x");
  EXPECT_EQ(comandos::undo_recycled_items(a).devueltos, V{t.w("enlace\\x")});
  EXPECT_EQ(t.leer("real/x"), "equis");
}

}  // namespace
