// The new-disk move through its command bodies, from D: (ext4 of /tmp) to E:
// (tmpfs of /dev/shm): refusals in order, a pause during the second of three
// folders and the run continued, a user folder left with its junctions and
// note, a kill at every layer call of a two-folder move and its undo.
#include "comandos/mudanza.h"

#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <mutex>

#include <gtest/gtest.h>

#include "comandos/deshacer.h"
#include "comandos/pendientes.h"
#include "comandos/eventos_prueba.h"
#include "comandos/hijo_matado.h"
#include "comun/orden.h"
#include "mudanza/ayuda.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/historial.h"
#include "lib/operaciones.h"
#include "mudanza/destino.h"
#include "plataforma/pruebas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"
#include "comun/archivos_host.h"

namespace {

namespace fp = win::pruebas;
namespace fs = std::filesystem;
using J = nlohmann::ordered_json;
using ayuda::exists;
using ayuda::q;
using ayuda::shell;
std::string shm_folder() { return ayuda::other_file_system_folder(); }

using Eventos = prueba::Eventos;

// The files of a host folder as "sha256  ./path" lines, sorted.
std::string manifest(const std::string& carpeta) {
  return shell("cd " + q(carpeta) + " && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

class Mudanza : public ::testing::Test {
 protected:
  Mudanza()
      : otra_(shm_folder()), d('D', ", \"E\": {\"carpeta\": \"" + otra_ + "\", \"tipo\": \"fijo\"}"), e(d.w("datos")) {}
  void SetUp() override {
    d.hogar_privado();
    idioma::set_language("es");
    plataforma::reset_user_folder_list_for_test();
    eventos = std::make_shared<Eventos>();
    lib::set_event_emitter(eventos);
    ::prueba::crear_carpeta(d.h("datos"));
    std::filesystem::permissions(d.h("datos"), std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    fp::limpiar_fallos();
    fp::al_leer({});
    fp::registrar_lecturas(false);
    EXPECT_TRUE(lib::running_operations().empty()) << "the guard was left taken";
    shell("rm -rf " + q(otra_));
  }
  std::string eh(const std::string& r) const { return otra_ + "/" + r; }
  void folder(const std::string& rel, int archivos, std::size_t tam) {
    shell("mkdir -p " + q(d.h(rel)));
    for (int i = 0; i < archivos; ++i) d.escribir(rel + "/f" + std::to_string(i), std::string(tam, 'a' + i % 26));
  }
  // D:\a and D:\b, nothing on E: and an empty data folder.
  void two_folders() {
    shell("rm -rf " + q(d.h("a")) + " " + q(d.h("b")) + " " + q(eh("Quorvane - mudanza")) + " " + q(d.h("datos")) +
          " && mkdir -m 700 " + q(d.h("datos")));
    folder("a", 3, 3000);
    folder("b", 2, 5000);
  }
  J pasar(const std::vector<std::string>& carpetas, const std::string& modo = "mover", const std::string& a = "E:") {
    auto r = comandos::mudanza_pasar(e, carpetas, a, modo);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? J(r.valor) : J();
  }
  std::string refused(const std::vector<std::string>& carpetas, const std::string& modo = "mover",
                      const std::string& a = "E:") {
    auto r = comandos::mudanza_pasar(e, carpetas, a, modo);
    EXPECT_FALSE(r.ok);
    return r.error;
  }

  std::string otra_;
  prueba::UnidadDePrueba d;
  comandos::Estado e;
  std::shared_ptr<Eventos> eventos;
};

TEST_F(Mudanza, RefusalsComeInTheirOrderAndChangeNothing) {
  folder("Fotos", 2, 10);
  folder("Fotos/2019", 1, 10);
  folder("x/Quorvane - MUDANZA/y", 1, 1);
  folder("Quorvane - movido desde C/z", 1, 1);
  d.escribir("suelto.txt", "x");
  const auto casa = win::GetEnvironmentVariableW("USERPROFILE").value_or("");
  struct Caso {
    std::vector<std::string> carpetas;
    std::string modo, destino, texto;
  };
  const Caso casos[] = {
      {{}, "mover", "E:", "Elige al menos una carpeta."},
      {{d.w("no")}, "mover", "Q:", "Ese disco no está conectado."},  // the drive before any folder
      {{d.w("no")}, "mover", "E:", d.w("no") + " ya no existe."},
      {{d.w("suelto.txt")}, "mover", "E:", d.w("suelto.txt") + " no es una carpeta."},
      {{casa}, "mover", "E:", "La carpeta personal entera no se pasa: elige las carpetas de adentro."},
      {{d.w("x\\Quorvane - MUDANZA\\y")}, "mover", "E:", "Esa carpeta ya es de Quorvane."},
      {{d.w("Quorvane - movido desde C\\z")}, "mover", "E:", "Esa carpeta ya es de Quorvane."},
      {{d.w("Fotos"), d.w("Fotos\\2019")},
       "mover",
       "E:",
       d.w("Fotos\\2019") + " está elegida dos veces (o dentro de otra carpeta elegida): elige sólo una."},
      {{d.w("Fotos"), d.w("fotos")},
       "mover",
       "E:",
       d.w("Fotos") + " está elegida dos veces (o dentro de otra carpeta elegida): elige sólo una."},
      {{d.w("Fotos")}, "mover", "d:\\", d.w("Fotos") + " ya está en ese disco: elige otro."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(refused(c.carpetas, c.modo, c.destino), c.texto);
  }
  EXPECT_FALSE(exists(eh("Quorvane - mudanza")));
  EXPECT_EQ(shell("find " + q(d.h("Fotos")) + " -type f | wc -l"), "3\n");
  // Look-only mode first of all.
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(refused({d.w("Fotos")}), "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
}

// A pause that arrives as the first folder ends (its originals being
// deleted) means that folder: it ends done, and the second is not begun.
TEST_F(Mudanza, APauseAsAFolderEndsLeavesTheNextPending) {
  for (const char* n : {"uno", "dos", "tres"}) folder(n, 3, 4096);
  eventos->al_emitir([&](std::string_view nombre, const J& p) {
    if (nombre == lib::EVENTO_DETALLE_MOVER && p.value("fase", "") == "borrando" && p.value("origen", "") == d.w("uno"))
      comandos::pausar_mover(e);
  });
  const J r = pasar({d.w("uno"), d.w("dos"), d.w("tres")});
  eventos->al_emitir({});
  ASSERT_TRUE(r.is_object());
  ASSERT_EQ(r["pasos"].size(), 3u);
  EXPECT_EQ(r["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(r["pasos"][1]["estado"], "pendiente");
  EXPECT_EQ(r["pasos"][2]["estado"], "pendiente");
  EXPECT_TRUE(r["pausado"]);
  EXPECT_FALSE(r["cancelado"]);
  EXPECT_EQ(eventos->de(lib::EVENTO_DETALLE_MUDANZA).size(), 1u);  // dos was never announced
  EXPECT_EQ(shell("find " + q(d.h("dos")) + " -type f | wc -l"), "3\n");
  EXPECT_FALSE(exists(eh("Quorvane - mudanza/D - dos")));
}

// The pause names the folder the page showed. One that reaches the next
// folder, already begun, leaves that one pending with its originals whole,
// and the next run finishes it; one naming the running folder pauses it.
TEST_F(Mudanza, APauseMeansTheFolderItNames) {
  struct Caso {
    std::uint32_t carpeta;
    const char* estado_dos;
  };
  for (const auto& c : {Caso{0, "pendiente"}, Caso{1, "pausado"}}) {
    SCOPED_TRACE(c.carpeta);
    // Names of their own per case: the first case's moves stay on record.
    const std::string k = std::to_string(c.carpeta), uno = "uno" + k, dos = "dos" + k, tres = "tres" + k;
    for (const auto& n : {uno, dos, tres}) folder(n, 6, 4096);
    fp::registrar_lecturas(true);
    int leidos_dos = 0;
    fp::al_leer([&](const fp::Lectura& l) {
      if (l.ruta_host.find("/" + dos + "/") != std::string::npos && ++leidos_dos == 2)
        comandos::pausar_mover(e, c.carpeta);
    });
    const J r = pasar({d.w(uno), d.w(dos), d.w(tres)});
    fp::al_leer({});
    ASSERT_TRUE(r.is_object());
    ASSERT_EQ(r["pasos"].size(), 3u);
    EXPECT_EQ(r["pasos"][0]["estado"], "hecho");
    EXPECT_EQ(r["pasos"][1]["estado"], c.estado_dos);
    EXPECT_EQ(r["pasos"][2]["estado"], "pendiente");
    EXPECT_TRUE(r["pausado"]);
    EXPECT_FALSE(r["cancelado"]);
    EXPECT_EQ(shell("find " + q(d.h(dos)) + " -type f | wc -l"), "6\n");

    const J s = pasar({d.w(dos), d.w(tres)});
    ASSERT_EQ(s["pasos"].size(), 2u);
    EXPECT_EQ(s["pasos"][0]["estado"], "hecho");
    EXPECT_EQ(s["pasos"][1]["estado"], "hecho");
    EXPECT_EQ(s["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\D - " + dos);
    EXPECT_EQ(
        shell("diff -r " + q(d.h(dos + "/")) + " " + q(eh("Quorvane - mudanza/D - " + dos + "/")) + " && echo igual"),
        "igual\n");
  }
}

TEST_F(Mudanza, PauseDuringTheSecondOfThreeThenContinue) {
  for (const char* n : {"uno", "dos", "tres"}) folder(n, 6, 4096);
  fp::registrar_lecturas(true);
  int leidos_dos = 0;
  fp::al_leer([&](const fp::Lectura& l) {
    if (l.ruta_host.find("/dos/") != std::string::npos && ++leidos_dos == 2) comandos::pausar_mover(e);
  });
  const J r = pasar({d.w("uno"), d.w("dos"), d.w("tres")});
  fp::al_leer({});
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["carpeta"], "E:\\Quorvane - mudanza");
  ASSERT_EQ(r["pasos"].size(), 3u);
  EXPECT_EQ(r["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(r["pasos"][1]["estado"], "pausado");
  EXPECT_EQ(r["pasos"][2]["estado"], "pendiente");
  EXPECT_EQ(r["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\D - uno");
  EXPECT_EQ(r["pasos"][0]["acceso"], "listo");
  EXPECT_TRUE(r["pausado"]);
  EXPECT_FALSE(r["cancelado"]);
  ASSERT_TRUE(r["accion"].is_object());
  EXPECT_EQ(r["accion"]["tipo"], "mudanza");
  ASSERT_EQ(r["accion"]["items"].size(), 1u);
  EXPECT_EQ(r["accion"]["items"][0]["ruta"], d.w("uno"));
  EXPECT_EQ(r["accion"]["items"][0]["bytes"], 6 * 4096);
  EXPECT_EQ(r["accion"]["fallidos"], (J{d.w("dos"), d.w("tres")}));
  EXPECT_EQ(shell("readlink " + q(d.h("uno"))), eh("Quorvane - mudanza/D - uno") + "/\n");
  EXPECT_EQ(shell("find " + q(d.h("dos")) + " -type f | wc -l"), "6\n");  // nothing deleted
  // One detalle-mudanza per folder run, before it.
  auto detalles = eventos->de(lib::EVENTO_DETALLE_MUDANZA);
  ASSERT_EQ(detalles.size(), 2u);
  EXPECT_EQ(detalles[1], (J{{"n", 1}, {"total", 3}, {"nombre", "dos"}, {"bytes_antes", 6 * 4096}}));

  // Continued with the two left: the second resumes into the same place.
  eventos->clear();
  const J s = pasar({d.w("dos"), d.w("tres")});
  ASSERT_EQ(s["pasos"].size(), 2u);
  EXPECT_EQ(s["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(s["pasos"][1]["estado"], "hecho");
  EXPECT_EQ(s["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\D - dos");
  detalles = eventos->de(lib::EVENTO_DETALLE_MUDANZA);
  ASSERT_EQ(detalles.size(), 2u);
  EXPECT_EQ(detalles[0]["bytes_antes"], 0);
  std::uint64_t retomados = 0;
  std::vector<std::string> fases;
  for (const auto& m : eventos->de(lib::EVENTO_DETALLE_MOVER)) {
    if (m["origen"] == d.w("dos") && m["fase"] == "copiando") retomados = m["archivos_retomados"];
    if (m["origen"] == d.w("dos")) fases.push_back(m["fase"]);
  }
  EXPECT_GT(retomados, 0u);
  EXPECT_EQ(fases, (std::vector<std::string>{"contando", "copiando", "borrando"}));
  EXPECT_EQ(shell("diff -r " + q(d.h("dos/")) + " " + q(eh("Quorvane - mudanza/D - dos/")) + " && echo igual"),
            "igual\n");

  // The history's undo brings both entries' folders back and removes their junctions.
  for (const auto& a : e.acciones.copy()) {
    auto u = comandos::deshacer(e, a.id);
    ASSERT_TRUE(u.ok) << u.error;
    EXPECT_EQ(u.valor["fallidos"], J::array());
  }
  for (const char* n : {"uno", "dos", "tres"}) {
    ASSERT_TRUE(::prueba::existe_sin_seguir(d.h(n))) << n;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(d.h(n)))) << n;
    EXPECT_EQ(shell("find " + q(d.h(n)) + " -type f | wc -l"), "6\n") << n;
  }
  EXPECT_EQ(shell("ls -A " + q(eh("Quorvane - mudanza"))), "");
}

TEST_F(Mudanza, AUserFolderKeepsItsPlaceWithJunctionsAndANote) {
  // Documents as a shell folder (the fallback: the profile joined with its English name).
  const std::string docs = d.h("home/Documents");
  shell("mkdir -p " + q(docs + "/Trabajo") + " " + q(docs + "/Fotos") + " && echo t > " + q(docs + "/Trabajo/t") +
        " && echo f > " + q(docs + "/Fotos/f") + " && for n in a b c; do echo $n > " + q(docs) +
        "/$n.txt; done && printf '[.ShellClassInfo]' > " + q(docs + "/desktop.ini"));
  plataforma::reset_user_folder_list_for_test();
  const J r = pasar({d.w("home\\Documents")});
  ASSERT_EQ(r["pasos"][0]["estado"], "hecho") << r.dump();
  EXPECT_EQ(r["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\Documents");
  EXPECT_EQ(r["pasos"][0]["acceso"], "listo");
  EXPECT_EQ(shell("readlink " + q(docs + "/Trabajo")), eh("Quorvane - mudanza/Documents/Trabajo") + "/\n");
  EXPECT_EQ(shell("readlink " + q(docs + "/Fotos")), eh("Quorvane - mudanza/Documents/Fotos") + "/\n");
  EXPECT_EQ(shell("cat " + q(docs + "/desktop.ini")), "[.ShellClassInfo]");
  const std::string nota = d.leer("home/Documents/Quorvane - dónde están tus archivos.txt");
  const std::string sueltos =
      shell("find " + q(eh("Quorvane - mudanza/Documents")) +
            " -maxdepth 1 -type f ! -name desktop.ini ! -name 'Quorvane - copia a medias.txt' | wc -l");
  EXPECT_EQ(sueltos, "3\n");
  EXPECT_EQ(nota,
            "Quorvane pasó lo que había en esta carpeta a otro disco:\r\nE:\\Quorvane - mudanza\\Documents\r\n\r\n"
            "Cada subcarpeta tiene aquí un acceso que la abre. Los archivos sueltos (3) están en esa carpeta.\r\n"
            "Para traer todo de vuelta: Quorvane > Historial > \"Deshacer\".\r\n");
  // The note step a second time changes nothing.
  const std::string antes = shell("ls -la --time-style=+%s " + q(docs) + " | sed 1d");
  EXPECT_EQ(mudanza::write_moved_folder_note(d.w("home\\Documents"), "E:\\Quorvane - mudanza\\Documents"), "listo");
  EXPECT_EQ(shell("ls -la --time-style=+%s " + q(docs) + " | sed 1d"), antes);

  // Undo: the user's own link stays, ours and the note go, the files come back.
  ::prueba::enlace_simbolico("/tmp", (docs + "/mio").c_str());
  ASSERT_EQ(e.acciones.copy().size(), 1u);
  auto u = comandos::deshacer(e, e.acciones.copy()[0].id);
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_EQ(u.valor["recuperados"], 1);
  EXPECT_EQ(shell("cd " + q(docs) + " && find . -type f | sort"),
            "./Fotos/f\n./Trabajo/t\n./a.txt\n./b.txt\n./c.txt\n./desktop.ini\n");
  EXPECT_EQ(shell("readlink " + q(docs + "/mio")), "/tmp\n");
  EXPECT_FALSE(exists(eh("Quorvane - mudanza/Documents")));
}

TEST_F(Mudanza, ACopyWritesNoEntryAndMoverWithACapitalCopies) {
  folder("Juegos", 3, 100);
  const J r = pasar({d.w("Juegos")}, "Mover");
  EXPECT_EQ(r["modo"], "Mover");
  EXPECT_EQ(r["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(r["pasos"][0]["acceso"], "");
  EXPECT_TRUE(r["accion"].is_null());
  EXPECT_EQ(shell("find " + q(d.h("Juegos")) + " -type f | wc -l"), "3\n");
  // Again: the first copy is complete, so it is the one, copied again in nothing.
  const J s = pasar({d.w("Juegos")}, "copiar");
  EXPECT_EQ(s["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\D - Juegos");
  EXPECT_EQ(s["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(shell("ls -A " + q(eh("Quorvane - mudanza"))), "D - Juegos\n");
  // A changed original makes it another copy: a new name, the first one untouched.
  d.escribir("Juegos/f0", "otro");
  const J t = pasar({d.w("Juegos")}, "copiar");
  EXPECT_EQ(t["pasos"][0]["destino"], "E:\\Quorvane - mudanza\\D - Juegos (2)");
  EXPECT_TRUE(e.acciones.copy().empty());
}

// A move is recorded before anything moves: with the data folder unwritable
// nothing is made and the answer says why; with only the completion failing
// the folders are moved, the answer warns, and the next start keeps the entry
// with the way back.
TEST_F(Mudanza, TheEntryOrItsCompletionCannotBeWritten) {
  const auto fresh = [&] { two_folders(); };
  const auto sums = [&] { return shell("cd " + q(d.h()) + " && find a b -type f | sort | xargs b3sum"); };
  fresh();
  const std::string antes = sums();
  // A file where the data folder should be: no journal can be written there.
  shell("rmdir " + q(d.h("datos")) + " && touch " + q(d.h("datos")));
  EXPECT_TRUE(
      refused({d.w("a"), d.w("b")}).starts_with("No se hizo ningún cambio: no se pudo anotar en el historial: "));
  EXPECT_EQ(sums(), antes);
  EXPECT_FALSE(exists(eh("Quorvane - mudanza")));
  EXPECT_TRUE(e.acciones.copy().empty());

  // How many writes a whole run makes: the last one is the completion's.
  fresh();
  fp::limpiar_fallos();
  {
    comandos::Estado otro(d.w("datos"));
    ASSERT_TRUE(comandos::mudanza_pasar(otro, {d.w("a"), d.w("b")}, "E:", "mover").ok);
  }
  const auto escrituras = fp::llamadas(fp::Operacion::escribir);
  fresh();
  fp::limpiar_fallos();
  fp::fallar_en(fp::Operacion::escribir, escrituras, win::kErrorDiskFull, true);
  const J r = pasar({d.w("a"), d.w("b")});
  fp::limpiar_fallos();
  EXPECT_EQ(r["pasos"][0]["estado"], "hecho");
  EXPECT_EQ(r["pasos"][1]["estado"], "hecho");
  ASSERT_TRUE(r.contains("aviso")) << r.dump();
  EXPECT_TRUE(r["aviso"].get<std::string>().starts_with("El cambio se hizo, pero no se pudo anotar en el historial: "))
      << r["aviso"];
  // The file holds the plan; the next start keeps both folders and undoes them.
  comandos::Estado s(d.w("datos"));
  s.set_journal(lib::load_action_history(d.w("datos\\historial.json")));
  ASSERT_EQ(s.acciones.copy().size(), 1u);
  EXPECT_TRUE(s.acciones.copy()[0].en_curso);
  comandos::reconcile_unfinished_entries(s);
  const auto lista = s.acciones.copy();
  ASSERT_EQ(lista.size(), 1u);
  ASSERT_EQ(lista[0].items.size(), 2u);
  EXPECT_EQ(lista[0].items[1].destino, "E:\\Quorvane - mudanza\\D - b");
  auto u = comandos::deshacer(s, lista[0].id);
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_EQ(u.valor["fallidos"], J::array());
  EXPECT_EQ(sums(), antes);
}

// Killed at each layer call of a two-folder move and started again: every
// file whole at the source or identical at the destination, every folder
// with a deleted original in the history, and its undo brings all back.
TEST_F(Mudanza, KilledAtEveryCallThenUndone) {
  const auto fresh = [&] {
    two_folders();
    folder("a/sub", 2, 10);
    shell("rm -rf " + q(d.h("antes")) + " && mkdir " + q(d.h("antes")) + " && cp -a " + q(d.h("a")) + " " +
          q(d.h("b")) + " " + q(d.h("antes")));
  };
  fresh();
  fp::limpiar_fallos();
  pasar({d.w("a"), d.w("b")});
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GT(total, 10u);
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    fresh();
    // A program of its own: nothing of this test's state in its journal.
    comandos::Estado propio(d.w("datos"));
    prueba::killed_at(n, [&] { comandos::mudanza_pasar(propio, {d.w("a"), d.w("b")}, "E:", "mover"); });
    // The next start: the journal read and settled.
    comandos::Estado s(d.w("datos"));
    s.set_journal(lib::load_action_history(d.w("datos\\historial.json")));
    comandos::reconcile_unfinished_entries(s);
    const auto antes = shell("cd " + q(d.h("antes")) + " && find . -type f | sort");
    for (const char* c : {"a", "b"}) {
      const std::string lista = shell("cd " + q(d.h(std::string("antes/") + c)) + " && find . -type f");
      std::size_t i = 0;
      bool falta_alguno = false;
      while (i < lista.size()) {
        const std::string f = lista.substr(i + 2, lista.find('\n', i) - i - 2);
        i = lista.find('\n', i) + 1;
        const std::string fuente = d.h(std::string(c) + "/" + f);
        const std::string copia = eh(std::string("Quorvane - mudanza/D - ") + c + "/" + f);
        const std::string original = d.h(std::string("antes/") + c + "/" + f);
        std::error_code e;
        const bool en_su_lugar = fs::is_regular_file(fs::status(fuente, e));
        if (!en_su_lugar) falta_alguno = true;
        EXPECT_EQ(shell("cmp " + q(original) + " " + q(en_su_lugar ? fuente : copia) + " && echo igual"), "igual\n")
            << c << "/" << f;
      }
      if (!falta_alguno) continue;
      // A folder with a deleted original is in the history.
      EXPECT_EQ(shell("jq -r '[.[] | select(.deshecha | not) | .items[] | select(.ruta == \"D:\\\\" + std::string(c) +
                      "\")] | length' " + q(d.h("datos/historial.json"))),
                "1\n")
          << c;
    }
    for (const auto& a : s.acciones.copy()) {
      auto u = comandos::deshacer(s, a.id);
      ASSERT_TRUE(u.ok) << u.error;
      EXPECT_EQ(u.valor["fallidos"], J::array());
    }
    // Whatever was moved is back; what never left was never touched.
    for (const char* c : {"a", "b"}) {
      std::error_code e;
      if (fs::is_symlink(fs::symlink_status(d.h(c), e))) ADD_FAILURE() << c << " is still a junction";
    }
    EXPECT_EQ(shell("cd " + q(d.h()) + " && find a b -type f | sort"),
              shell("cd " + q(d.h("antes")) + " && find a b -type f | sort"));
    EXPECT_EQ(shell("diff -r " + q(d.h("antes/a")) + " " + q(d.h("a")) + " && diff -r " + q(d.h("antes/b")) + " " +
                    q(d.h("b")) + " && echo igual"),
              "igual\n");
    (void)antes;
  }
}

// An entry whose old place (edited by hand) is a folder with files of its
// own: the undo merges nothing into it and the moved folder stays whole.
TEST_F(Mudanza, UndoRefusesAnOldPlaceWithFilesOfItsOwn) {
  two_folders();
  const std::string movidos = manifest(d.h("a"));
  const J r = pasar({d.w("a")});
  ASSERT_EQ(r["pasos"][0]["estado"], "hecho");
  folder("otra", 2, 50);
  const std::string ajenos = manifest(d.h("otra"));
  std::uint64_t id = 0;
  {
    auto lista = e.acciones.lock();
    ASSERT_EQ(lista->size(), 1u);
    (*lista)[0].items[0].ruta = d.w("otra");
    id = (*lista)[0].id;
  }
  auto u = comandos::deshacer(e, id);
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_EQ(u.valor["fallidos"], J::array({d.w("otra")}));
  EXPECT_EQ(manifest(d.h("otra")), ajenos);
  EXPECT_EQ(manifest(eh("Quorvane - mudanza/D - a")), movidos);
}

// Killed at a random layer call (half of the trials inside the delete
// phase), started again and run again: the folder ends whole in one place.
// A move leaves every file once, the old place a junction to that one
// folder; a copy leaves the source as it was and one whole copy; no part
// file anywhere.
TEST_F(Mudanza, KilledAtRandomThenRunAgainEndsInOneFolder) {
  const auto fresh = [&] {
    two_folders();
    folder("a/sub", 7, 100);
    folder("a/sub/hondo", 5, 30);
    shell("rm -rf " + q(d.h("antes")) + " && mkdir " + q(d.h("antes")) + " && cp -a " + q(d.h("a")) + " " +
          q(d.h("antes")));
  };
  std::mt19937_64 azar(std::random_device{}());
  for (const std::string modo : {"mover", "copiar"}) {
    fresh();
    const std::string esperado = manifest(d.h("antes/a"));
    std::uint64_t borrando = 0, copiando = 0;
    eventos->al_emitir([&](std::string_view n, const J& m) {
      if (n == lib::EVENTO_DETALLE_MOVER && m["fase"] == "borrando" && !borrando) borrando = fp::llamadas_todas();
      if (n == lib::EVENTO_DETALLE_MOVER && m["fase"] == "copiando" && !copiando) copiando = fp::llamadas_todas();
    });
    fp::limpiar_fallos();
    pasar({d.w("a")}, modo);
    const std::uint64_t total = fp::llamadas_todas();
    eventos->al_emitir({});
    ASSERT_GT(total, 10u);
    if (modo == "mover") {
      ASSERT_GT(borrando, 0u);
    }
    ASSERT_GT(copiando, 0u);
    // Every call up to a few past the start of the copy (a kill while the
    // new folder is made and marked leaves a folder with nothing in it),
    // then random ones.
    std::vector<std::uint64_t> puntos;
    for (std::uint64_t n = 1; n <= std::min(total, copiando + 8); ++n) puntos.push_back(n);
    for (int k = 0; k < prueba::pruebas_al_azar(); ++k) {
      const std::uint64_t desde = modo == "mover" && k % 2 == 0 ? borrando : 1;
      puntos.push_back(std::uniform_int_distribution<std::uint64_t>(desde, total)(azar));
    }
    for (const std::uint64_t n : puntos) {
      SCOPED_TRACE(testing::Message() << modo << ": killed at call " << n << " of " << total);
      fresh();
      {
        comandos::Estado propio(d.w("datos"));
        prueba::killed_at(n, [&] { comandos::mudanza_pasar(propio, {d.w("a")}, "E:", modo); });
      }
      // The next start settles the journal; then the same call again. A
      // start that finished the move leaves nothing to pass (the old place
      // is a junction now).
      comandos::Estado s(d.w("datos"));
      s.set_journal(lib::load_action_history(d.w("datos\\historial.json")));
      comandos::reconcile_unfinished_entries(s);
      const auto otra = comandos::mudanza_pasar(s, {d.w("a")}, "E:", modo);
      std::error_code e;
      const auto st = fs::symlink_status(d.h("a"), e);
      ASSERT_TRUE(fs::exists(st));
      const std::string todas = manifest(eh("Quorvane - mudanza"));
      std::size_t lineas = 0;
      for (char c : todas) lineas += c == '\n';
      const std::size_t cuantos = std::count(esperado.begin(), esperado.end(), '\n');
      EXPECT_EQ(lineas, cuantos) << "every file once at the new drive\n" << todas;
      EXPECT_EQ(shell("ls -A " + q(eh("Quorvane - mudanza"))), "D - a\n");
      EXPECT_EQ(manifest(eh("Quorvane - mudanza/D - a")), esperado);
      EXPECT_EQ(shell("find " + q(eh("")) + " " + q(d.h("a/")) + " -name '*.quorvane-parte'"), "");
      if (modo == "mover") {
        EXPECT_TRUE(otra.ok || fs::is_symlink(st)) << otra.error;
        ASSERT_TRUE(fs::is_symlink(st));
        EXPECT_EQ(shell("readlink -f " + q(d.h("a"))), shell("readlink -f " + q(eh("Quorvane - mudanza/D - a"))));
        // The history knows the one folder: its undo brings it all back.
        for (const auto& a : s.acciones.copy()) {
          if (a.deshecha) continue;
          EXPECT_FALSE(a.interrumpida);
          auto u = comandos::deshacer(s, a.id);
          ASSERT_TRUE(u.ok) << u.error;
          EXPECT_EQ(u.valor["fallidos"], J::array());
        }
        EXPECT_EQ(manifest(d.h("a")), esperado);
      } else {
        ASSERT_TRUE(otra.ok) << otra.error;
        EXPECT_TRUE(fs::is_directory(st));
        EXPECT_EQ(manifest(d.h("a")), esperado);
      }
    }
  }
}

}  // namespace
