// A folder taken out of the Google Drive backup through its command bodies,
// from D: (ext4 of /tmp, "D:\Respaldo" backed up) to E: (tmpfs of /dev/shm):
// the refusals in order, a complete move checked against a copy kept before
// and its old place linked, a pause from another thread and the resume, a
// cancel, the half-done copy discarded, and the sweeps: each layer call
// failed in turn, and a kill at each.
#include <stdlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "archivo/barrido.h"
#include "comandos/mudanza.h"
#include "comandos/respaldo_drive.h"
#include "comandos/eventos_prueba.h"
#include "comandos/hijo_matado.h"
#include "comun/orden.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "mudanza/ayuda.h"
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
using J = nlohmann::ordered_json;
using ayuda::exists;
using ayuda::q;
using ayuda::shell;

using Eventos = prueba::Eventos;

const std::string kMarcador = "Quorvane - copia a medias.txt";

class MoverRespaldo : public ::testing::Test {
 protected:
  MoverRespaldo()
      : otra_(ayuda::other_file_system_folder()),
        d('D', ", \"E\": {\"carpeta\": \"" + otra_ +
                   "\", \"tipo\": \"fijo\"}, \"G\": {\"carpeta\": \"/tmp\", "
                   "\"etiqueta\": \"Google Drive\"}, \"N\": {\"carpeta\": \"/tmp\", \"tipo\": \"red\"}"),
        e(d.w("datos")) {}
  void SetUp() override {
    d.hogar_privado();
    idioma::set_language("es");
    ::prueba::crear_carpeta(d.h("datos"));
    std::filesystem::permissions(d.h("datos"), std::filesystem::perms::owner_all);
    ::prueba::crear_carpeta(d.h("tmp").c_str());
    win::SetEnvironmentVariableW("TMPDIR", d.h("tmp"));
    shell("mkdir -p " + q(d.h("home/.local/share/Google/DriveFS")));
    roots({"D:\\Respaldo"});
    plataforma::reset_user_folder_list_for_test();
    eventos = std::make_shared<Eventos>();
    lib::set_event_emitter(eventos);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    fp::limpiar_fallos();
    fp::al_leer({});
    fp::registrar_lecturas(false);
    EXPECT_TRUE(lib::running_operations().empty()) << "the guard was left taken";
    shell("rm -rf " + q(otra_));
  }
  void roots(const std::vector<std::string>& lista) {
    std::string sql =
        "drop table if exists roots; create table roots (id integer primary key, root_path, "
        "last_seen_absolute_path);";
    for (const auto& r : lista) sql += "insert into roots (root_path) values ('" + r + "');";
    d.escribir("guion.sql", sql);
    ASSERT_EQ(0, ::system(("sqlite3 " + q(d.h("home/.local/share/Google/DriveFS/root_preference_sqlite.db")) + " < " +
                           q(d.h("guion.sql")))
                              .c_str()));
  }
  // A tree of `n` files over three levels, kept whole in "antes".
  void tree(const std::string& rel, int n, std::size_t tam) {
    shell("mkdir -p " + q(d.h(rel + "/a/b")) + " " + q(d.h(rel + "/c")));
    for (int i = 0; i < n; ++i) {
      const std::string sub = i % 3 == 0 ? "" : i % 3 == 1 ? "a/" : "a/b/";
      shell("head -c " + std::to_string(tam + i) + " /dev/urandom > " +
            q(d.h(rel + "/" + sub + "f" + std::to_string(i))));
    }
    shell("rm -rf " + q(d.h("antes")) + " && mkdir -p " + q(d.h("antes")) + " && cp -a " + q(d.h(rel)) + " " +
          q(d.h("antes/")));
  }
  std::string eh(const std::string& r) const { return otra_ + "/" + r; }
  // b3sum of every file below a host folder, by relative path.
  std::string sums(const std::string& host) {
    return shell("cd " + q(host) + "/ && find . -type f -print0 | sort -z | xargs -0 -r b3sum");
  }
  J moved(const std::string& origen, const std::string& destino = "E") {
    auto r = comandos::mover_carpeta_respaldo(e, origen, destino);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? J(r.valor) : J();
  }
  std::string refused(const comandos::Respuesta& r) {
    EXPECT_FALSE(r.ok) << r.valor.dump();
    return r.error;
  }

  std::string otra_;
  prueba::UnidadDePrueba d;
  comandos::Estado e;
  std::shared_ptr<Eventos> eventos;
};

TEST_F(MoverRespaldo, RefusalsInTheirOrderChangeNothing) {
  tree("Respaldo/Fotos", 3, 100);
  const std::string f = "D:\\Respaldo\\Fotos";
  const auto antes = sums(d.h("Respaldo"));
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, "D:\\NoEsta", "Q")),
            "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  EXPECT_EQ(refused(comandos::enlazar_origen(e, f, "E:\\Quorvane - movido\\Fotos")),
            "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  e.ajustes.lock()->solo_mirar = false;
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    ASSERT_TRUE(otra);
    EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "E")),
              "Espera a que termine lo que se está haciendo (\"Otra cosa\").");
  }
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, "D:\\Respaldo", "E")),
            "Sólo se pueden mover carpetas que Google Drive está respaldando.");
  for (const char* mal : {"", "DD", "1", "D:\\x"})
    EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, mal)), "Elige un disco de destino.") << mal;
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "q:")), "Ese disco no está conectado.");
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "G")),
            "Elige un disco de esta PC (no uno en la nube ni de red).");
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "N")),
            "Elige un disco de esta PC (no uno en la nube ni de red).");
  // The plan does not look at the drive list.
  auto p = comandos::plan_mover(f, "q");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.valor.dump(),
            R"({"destino":"Q:\\Quorvane - movido\\Fotos","a_medias":false,"bytes_copiados":0,"archivos_copiados":0})");
  // A destination drive the backup covers, in Spanish whatever the language.
  roots({"D:\\Respaldo", "E:\\"});
  idioma::set_language("en");
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "e")),
            "Google Drive también respalda el disco E: moverla ahí no libera espacio en la cuenta. Elige otro disco.");
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "Q")), "That drive is not connected.");
  idioma::set_language("es");
  EXPECT_EQ(sums(d.h("Respaldo")), antes);
  EXPECT_FALSE(exists(eh("Quorvane - movido")));
  EXPECT_FALSE(e.ultimo_movimiento.copy().has_value());
}

TEST_F(MoverRespaldo, ACompleteMoveThenTheOldPlaceLinked) {
  tree("Respaldo/Fotos", 20, 3000);
  std::vector<std::string> titulos;
  eventos->al_emitir([&](std::string_view n, const J&) {
    if (n == lib::EVENTO_AVANCE_ACCION && titulos.empty()) titulos = lib::running_operations();
  });
  const J r = moved("D:\\Respaldo\\Fotos", "e:\\\\");
  eventos->al_emitir({});
  std::vector<std::string> claves;
  for (auto it = r.begin(); it != r.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"destino", "archivos", "bytes", "fallidos", "sin_borrar", "cancelado",
                                              "pausado", "en_la_nube"}));
  EXPECT_EQ(r["destino"], "E:\\Quorvane - movido\\Fotos");
  EXPECT_EQ(r["archivos"], 20);
  EXPECT_EQ(std::to_string(r["bytes"].get<std::uint64_t>()) + "\n",
            shell("find " + q(d.h("antes/Fotos")) + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
  EXPECT_EQ(titulos, std::vector<std::string>{"Mover \"Fotos\" a otro disco"});
  EXPECT_EQ(shell("diff -r " + q(d.h("antes/Fotos")) + " " + q(eh("Quorvane - movido/Fotos"))), "");
  EXPECT_FALSE(exists(d.h("Respaldo/Fotos")));
  EXPECT_FALSE(exists(eh("Quorvane - movido/Fotos/" + kMarcador)));
  std::vector<std::string> fases;
  for (const auto& m : eventos->de(lib::EVENTO_DETALLE_MOVER)) fases.push_back(m["fase"]);
  EXPECT_EQ(fases, (std::vector<std::string>{"contando", "copiando", "borrando"}));
  EXPECT_FALSE(eventos->de(lib::EVENTO_AVANCE_ACCION).empty());
  ASSERT_TRUE(e.ultimo_movimiento.copy().has_value());

  // Only the very pair stored, byte for byte.
  const std::string solo_despues = "Sólo se puede dejar un acceso justo después de mover esa carpeta.";
  EXPECT_EQ(refused(comandos::enlazar_origen(e, "d:\\respaldo\\fotos", r["destino"])), solo_despues);
  EXPECT_EQ(refused(comandos::enlazar_origen(e, "D:\\Respaldo\\Fotos", "E:\\quorvane - movido\\Fotos")), solo_despues);
  auto l = comandos::enlazar_origen(e, "D:\\Respaldo\\Fotos", r["destino"]);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_TRUE(l.valor.is_null());
  EXPECT_EQ(shell("readlink " + q(d.h("Respaldo/Fotos"))), eh("Quorvane - movido/Fotos") + "/\n");
  // The old place lists the moved files, each whole.
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));
  EXPECT_EQ(refused(comandos::enlazar_origen(e, "D:\\Respaldo\\Fotos", r["destino"])),
            "En D:\\Respaldo\\Fotos ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.");
  // After a restart nothing is stored.
  comandos::Estado otro(d.w("datos"));
  EXPECT_EQ(refused(comandos::enlazar_origen(otro, "D:\\Respaldo\\Fotos", r["destino"])), solo_despues);
  // The junction is no folder to move.
  EXPECT_EQ(refused(comandos::plan_mover("D:\\Respaldo\\Fotos", "E")), "Sólo se pueden mover carpetas.");
}

// A restart between the move and the link: the moved folder (its old name,
// no marker) and the emptied old place still prove the pair; another old
// name, or a marker, do not.
TEST_F(MoverRespaldo, AfterARestartTheMovedFolderStillProvesThePair) {
  tree("Respaldo/Fotos", 5, 300);
  const J r = moved("D:\\Respaldo\\Fotos", "E");
  ASSERT_EQ(r["destino"], "E:\\Quorvane - movido\\Fotos");
  comandos::Estado otro(d.w("datos"));
  const std::string solo_despues = "Sólo se puede dejar un acceso justo después de mover esa carpeta.";
  EXPECT_EQ(refused(comandos::enlazar_origen(otro, "D:\\Respaldo\\Otra", r["destino"])), solo_despues);
  std::ofstream(eh("Quorvane - movido/Fotos/" + kMarcador)) << "D:\\Respaldo\\Fotos\r\n";
  EXPECT_EQ(refused(comandos::enlazar_origen(otro, "D:\\Respaldo\\Fotos", r["destino"])), solo_despues);
  ::unlink(eh("Quorvane - movido/Fotos/" + kMarcador).c_str());
  auto l = comandos::enlazar_origen(otro, "D:\\Respaldo\\Fotos", r["destino"]);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(shell("readlink " + q(d.h("Respaldo/Fotos"))), eh("Quorvane - movido/Fotos") + "/\n");
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));
}

TEST_F(MoverRespaldo, PausedFromAnotherThreadThenResumed) {
  tree("Respaldo/Fotos", 12, 65536);
  fp::registrar_lecturas(true);
  int leidas = 0;
  fp::al_leer([&](const fp::Lectura& l) {
    if (l.ruta_host.find("/Respaldo/Fotos/") != std::string::npos && ++leidas == 5)
      std::thread([&] { comandos::pausar_mover(e); }).join();
  });
  J r = moved("D:\\Respaldo\\Fotos");
  fp::al_leer({});
  fp::registrar_lecturas(false);
  EXPECT_TRUE(r["pausado"]);
  EXPECT_TRUE(r["cancelado"]);  // stopped through the stop flag, its copy kept
  EXPECT_FALSE(e.ultimo_movimiento.copy().has_value());
  EXPECT_TRUE(exists(eh("Quorvane - movido/Fotos/" + kMarcador)));
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));  // the source untouched
  EXPECT_EQ(refused(comandos::enlazar_origen(e, "D:\\Respaldo\\Fotos", "E:\\Quorvane - movido\\Fotos")),
            "Sólo se puede dejar un acceso justo después de mover esa carpeta.");

  // The plan finds the copy; its figures from find, the marker left out.
  const std::string copia = eh("Quorvane - movido/Fotos");
  const auto p = comandos::plan_mover("D:\\Respaldo\\Fotos", "E:");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.valor["destino"], "E:\\Quorvane - movido\\Fotos");
  EXPECT_TRUE(p.valor["a_medias"]);
  const auto sin_marcador = " -type f ! -name " + q(kMarcador);
  EXPECT_EQ(std::to_string(p.valor["archivos_copiados"].get<std::uint64_t>()) + "\n",
            shell("find " + q(copia) + sin_marcador + " | wc -l"));
  EXPECT_EQ(std::to_string(p.valor["bytes_copiados"].get<std::uint64_t>()) + "\n",
            shell("find " + q(copia) + sin_marcador + " -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
  EXPECT_GT(p.valor["archivos_copiados"].get<std::uint64_t>(), 0u);

  // Not deleted while another operation runs.
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    EXPECT_EQ(refused(comandos::descartar_copia(e, "E:\\Quorvane - movido\\Fotos")),
              "Espera a que termine lo que se está haciendo.");
  }
  EXPECT_TRUE(exists(eh("Quorvane - movido/Fotos/" + kMarcador)));

  // The resume carries on in the same place without copying again.
  eventos->clear();
  r = moved("D:\\Respaldo\\Fotos", "E");
  EXPECT_FALSE(r["pausado"]);
  EXPECT_EQ(r["archivos"], 12);
  std::uint64_t retomados = 0;
  for (const auto& m : eventos->de(lib::EVENTO_DETALLE_MOVER))
    if (m["fase"] == "copiando") retomados = m["archivos_retomados"];
  EXPECT_GT(retomados, 0u);
  EXPECT_EQ(sums(copia), sums(d.h("antes/Fotos")));
  EXPECT_FALSE(exists(copia + "/" + kMarcador));
  EXPECT_FALSE(exists(d.h("Respaldo/Fotos")));
  EXPECT_EQ(e.ultimo_movimiento.copy(),
            std::make_optional(
                std::make_pair(std::string("D:\\Respaldo\\Fotos"), std::string("E:\\Quorvane - movido\\Fotos"))));
}

TEST_F(MoverRespaldo, ACancelRemovesWhatItMade) {
  tree("Respaldo/Fotos", 9, 65536);
  fp::registrar_lecturas(true);
  int leidas = 0;
  fp::al_leer([&](const fp::Lectura& l) {
    if (l.ruta_host.find("/Respaldo/Fotos/") != std::string::npos && ++leidas == 4) e.parar_accion = true;
  });
  const J r = moved("D:\\Respaldo\\Fotos");
  fp::al_leer({});
  EXPECT_TRUE(r["cancelado"]);
  EXPECT_FALSE(r["pausado"]);
  EXPECT_FALSE(exists(eh("Quorvane - movido/Fotos")));
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));
}

TEST_F(MoverRespaldo, AHalfDoneCopyIsDiscardedOnlyWhileItsOriginalIsThere) {
  tree("Respaldo/Fotos", 6, 65536);
  fp::registrar_lecturas(true);
  int leidas = 0;
  fp::al_leer([&](const fp::Lectura& l) {
    if (l.ruta_host.find("/Respaldo/Fotos/") != std::string::npos && ++leidas == 3) comandos::pausar_mover(e);
  });
  ASSERT_TRUE(moved("D:\\Respaldo\\Fotos")["pausado"]);
  fp::al_leer({});
  const std::string copia = "E:\\Quorvane - movido\\Fotos";
  // The original moved away: the copy may be the only one.
  ASSERT_EQ(::rename(d.h("Respaldo/Fotos").c_str(), d.h("aparte").c_str()), 0);
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)),
            "El original ya no está: esta copia puede ser la única. No se borra.");
  ::prueba::crear_carpeta(d.h("Respaldo/Fotos").c_str());
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)),
            "El original ya no está: esta copia puede ser la única. No se borra.");
  ::rmdir(d.h("Respaldo/Fotos").c_str());
  ASSERT_EQ(::rename(d.h("aparte").c_str(), d.h("Respaldo/Fotos").c_str()), 0);
  EXPECT_TRUE(exists(eh("Quorvane - movido/Fotos/" + kMarcador)));
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)), "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  e.ajustes.lock()->solo_mirar = false;
  // A link planted inside is removed, never followed.
  ::prueba::enlace_simbolico(d.h("Respaldo/Fotos").c_str(), eh("Quorvane - movido/Fotos/enlace").c_str());
  auto r = comandos::descartar_copia(e, "E:\\Quorvane - movido\\Fotos");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(exists(eh("Quorvane - movido/Fotos")));
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));
  // Then a fresh plan.
  EXPECT_FALSE(comandos::plan_mover("D:\\Respaldo\\Fotos", "E").valor["a_medias"]);
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)), "Esa carpeta no es una copia a medias de Quorvane.");
  idioma::set_language("en");
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)), "That folder isn't a partial copy made by Quorvane.");
  idioma::set_language("es");
}

// A run stopped in its delete phase leaves a whole copy without its marker:
// the next run finishes there, each file compared by content, so a copy that
// differs from its original under the same size and time keeps the original.
TEST_F(MoverRespaldo, ACopyLeftWithoutItsMarkerIsFinishedInPlace) {
  tree("Respaldo/Fotos", 6, 3000);
  const std::string copia = eh("Quorvane - movido/Fotos");
  // What such a run leaves: every file copied, two originals gone.
  shell("mkdir -p " + q(eh("Quorvane - movido")) + " && cp -a " + q(d.h("antes/Fotos")) + " " + q(copia) + " && rm " +
        q(d.h("Respaldo/Fotos/f0")) + " " + q(d.h("Respaldo/Fotos/a/f1")));
  const auto p = comandos::plan_mover("D:\\Respaldo\\Fotos", "E");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.valor["destino"], "E:\\Quorvane - movido\\Fotos");
  EXPECT_TRUE(p.valor["a_medias"]);
  EXPECT_EQ(p.valor["archivos_copiados"], 6);
  EXPECT_EQ(refused(comandos::descartar_copia(e, "E:\\Quorvane - movido\\Fotos")),
            "Esa carpeta no es una copia a medias de Quorvane.");
  // One copy changed under the same size and time: nothing is deleted.
  shell("printf X | dd of=" + q(copia + "/a/b/f2") + " bs=1 seek=10 conv=notrunc status=none && touch -r " +
        q(d.h("antes/Fotos/a/b/f2")) + " " + q(copia + "/a/b/f2"));
  J r = moved("D:\\Respaldo\\Fotos");
  EXPECT_EQ(r["fallidos"], J::array({"D:\\Respaldo\\Fotos\\a\\b\\f2"}));
  EXPECT_TRUE(r["pausado"]);
  EXPECT_EQ(shell("cmp " + q(d.h("antes/Fotos/a/b/f2")) + " " + q(d.h("Respaldo/Fotos/a/b/f2")) + " && echo igual"),
            "igual\n");
  EXPECT_EQ(shell("find " + q(d.h("Respaldo/Fotos")) + " -type f | wc -l"), "4\n");
  EXPECT_FALSE(e.ultimo_movimiento.copy().has_value());
  // Put right, the next run ends the move there.
  shell("cp -a " + q(d.h("antes/Fotos/a/b/f2")) + " " + q(copia + "/a/b/f2"));
  r = moved("D:\\Respaldo\\Fotos");
  EXPECT_FALSE(r["pausado"]);
  EXPECT_EQ(r["destino"], "E:\\Quorvane - movido\\Fotos");
  EXPECT_EQ(shell("diff -r " + q(d.h("antes/Fotos")) + " " + q(copia) + " && echo igual"), "igual\n");
  EXPECT_FALSE(exists(d.h("Respaldo/Fotos")));
  EXPECT_FALSE(exists(eh("Quorvane - movido/Fotos (2)")));
  EXPECT_TRUE(e.ultimo_movimiento.copy().has_value());
}

// The sweeps over an 8-file move (20 files took up to 240 s a test on a
// loaded machine): each layer call failed in turn, or the process killed at
// it, then a second run. No file is ever lost (each whole, by sha256, at the
// source or in "Quorvane - movido"), an original goes only in the delete
// phase, no copy is discarded once an original has gone, and the second run
// ends the move in one folder with the old place linked to it.
class Barrido : public MoverRespaldo {
 protected:
  using Sumas = std::map<std::string, std::string>;
  void SetUp() override {
    MoverRespaldo::SetUp();
    tree("Respaldo/Fotos", 8, 700);
    antes_ = sha(d.h("antes/Fotos"));
    ASSERT_EQ(antes_.size(), 8u);
  }
  // sha256sum of every file below a host folder, by relative path ("a/f1").
  Sumas sha(const std::string& host) {
    Sumas r;
    if (!exists(host)) return r;
    std::istringstream lineas(shell("cd " + q(host) + "/ && find . -type f -print0 | sort -z | xargs -0 -r sha256sum"));
    std::string l;
    while (std::getline(lineas, l)) r[l.substr(68)] = l.substr(0, 64);  // "<64 hex>  ./a/f1"
    return r;
  }
  // The sums of the source and of each folder in E:\Quorvane - movido, by one
  // run of the tool.
  struct Vista {
    Sumas fuente;
    std::map<std::string, Sumas> destinos;
  };
  Vista look() {
    const std::string fuente = d.h("Respaldo/Fotos") + "/", base = eh("Quorvane - movido") + "/";
    std::istringstream lineas(shell("for c in " + q(fuente) + " " + q(base) +
                                    "; do [ -d \"$c\" ] && find \"$c\" -type f -print0; done | xargs -0 -r sha256sum; "
                                    "[ -d " +
                                    q(base) + " ] && find " + q(base) +
                                    " -mindepth 1 -maxdepth 1 -printf 'carpeta %f\\n'; true"));
    Vista v;
    std::string l;
    while (std::getline(lineas, l)) {
      if (l.starts_with("carpeta ")) {
        v.destinos[l.substr(8)];
        continue;
      }
      const std::string ruta = l.substr(66), hash = l.substr(0, 64);
      if (ruta.starts_with(fuente)) {
        v.fuente[ruta.substr(fuente.size())] = hash;
      } else if (ruta.starts_with(base)) {
        const std::string resto = ruta.substr(base.size());
        const auto barra = resto.find('/');
        v.destinos[resto.substr(0, barra)][resto.substr(barra + 1)] = hash;
      }
    }
    return v;
  }
  void fresh() {
    shell("rm -rf " + q(d.h("Respaldo/Fotos")) + " " + q(eh("Quorvane - movido")) + " && cp -a " +
          q(d.h("antes/Fotos")) + " " + q(d.h("Respaldo/")));
  }
  static std::string relative(const std::string& ventana) {
    std::string r = ventana.substr(std::string("D:\\Respaldo\\Fotos\\").size());
    std::replace(r.begin(), r.end(), '\\', '/');
    return r;
  }
  // A whole move, counting its layer calls: of `op`, or of every kind.
  // `borrando` gets the count when the delete phase began, `borrado` when
  // its last original went.
  std::uint64_t count_calls(std::optional<fp::Operacion> op, std::uint64_t* borrando = nullptr,
                            std::uint64_t* borrado = nullptr) {
    // Once before, so what a process does only at its first move is not counted.
    fresh();
    moved("D:\\Respaldo\\Fotos");
    fresh();
    fp::limpiar_fallos();
    bool en_borrado = false;
    eventos->al_emitir([&](std::string_view n, const J& m) {
      if (n == lib::EVENTO_DETALLE_MOVER && m["fase"] == "borrando") {
        en_borrado = true;
        if (borrando) *borrando = fp::llamadas_todas();
      }
      if (n == lib::EVENTO_AVANCE_ACCION && en_borrado && m["hechos"] == m["total"] && borrado)
        *borrado = fp::llamadas_todas();
    });
    const J r = moved("D:\\Respaldo\\Fotos");
    eventos->al_emitir({});
    EXPECT_EQ(r["archivos"], 8);
    return op ? fp::llamadas(*op) : fp::llamadas_todas();
  }

  // After a first run cut short: nothing lost or changed; with `nada_borrado`
  // (before the delete phase) every original still there; with `quedan`, just
  // those originals left. While an original is missing, no folder there may
  // be discarded.
  void expect_after_first_run(bool nada_borrado, const std::optional<std::set<std::string>>& quedan) {
    const auto [fuente, destinos] = look();
    bool falta = false;
    for (const auto& [f, h] : antes_) {
      const bool aqui = fuente.count(f) && fuente.at(f) == h;
      bool alla = false;
      for (const auto& [c, s] : destinos) alla = alla || (s.count(f) && s.at(f) == h);
      EXPECT_TRUE(aqui || alla) << f << " lost";
      EXPECT_TRUE(aqui || !fuente.count(f)) << f << " changed at the source";
      if (nada_borrado) {
        EXPECT_TRUE(aqui) << f << " deleted before the delete phase";
      }
      if (quedan) {
        EXPECT_EQ(fuente.count(f), quedan->count(f)) << f << " at the source";
      }
      falta = falta || !aqui;
    }
    for (const auto& [c, s] : destinos)
      for (const auto& [f, h] : s)
        if (f != kMarcador && !f.ends_with(".quorvane-parte")) {
          EXPECT_EQ(antes_.count(f) ? antes_.at(f) : "", h) << c << "/" << f << " is not a whole copy";
        }
    if (!falta) return;
    comandos::Estado otro(d.w("datos"));
    for (const auto& [c, s] : destinos)
      EXPECT_FALSE(comandos::descartar_copia(otro, "E:\\Quorvane - movido\\" + c).ok) << c << " discarded";
    EXPECT_EQ(look().destinos, destinos);
  }

  // The second run ends the move: nothing at the source, every file once and
  // whole in one folder (any other holds nothing: a kill before its marker),
  // and the old place linked to that folder, also when the first run had
  // already ended it.
  void expect_second_run_ends_it() {
    fp::limpiar_fallos();
    comandos::Estado s(d.w("datos"));
    const bool quedaba = exists(d.h("Respaldo/Fotos"));
    const auto r = comandos::mover_carpeta_respaldo(s, "D:\\Respaldo\\Fotos", "E");
    if (!quedaba) {
      EXPECT_EQ(r.error, "Esa carpeta ya no existe.");
    } else {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_FALSE(r.valor["pausado"]) << r.valor.dump();
      EXPECT_EQ(r.valor["fallidos"], J::array());
      EXPECT_EQ(r.valor["sin_borrar"], J::array());
    }
    EXPECT_FALSE(exists(d.h("Respaldo/Fotos")));
    std::string lleno;
    const auto v = look();
    for (const auto& [c, sumas] : v.destinos) {
      if (sumas.empty()) continue;
      EXPECT_TRUE(lleno.empty()) << "files in " << lleno << " and in " << c;
      EXPECT_EQ(sumas, antes_) << c;
      lleno = c;
    }
    // A run killed after its last original went: the restarted program may
    // still link the old place to the one folder that holds it all.
    const std::string movida = "E:\\Quorvane - movido\\" + lleno;
    if (r.ok) {
      EXPECT_EQ(r.valor["destino"], movida);
    } else {
      ASSERT_FALSE(lleno.empty()) << "the files are nowhere";
    }
    const auto l = comandos::enlazar_origen(s, "D:\\Respaldo\\Fotos", movida);
    EXPECT_TRUE(l.ok) << l.error;
    EXPECT_EQ(sha(d.h("Respaldo/Fotos")), antes_);
  }

  Sumas antes_;
};

class BarridoFallando : public Barrido, public ::testing::WithParamInterface<std::pair<fp::Operacion, const char*>> {};

TEST_P(BarridoFallando, EachCallFailedInTurnThenRunAgain) {
  const auto [op, nombre] = GetParam();
  const std::uint64_t total = count_calls(op);
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
    SCOPED_TRACE(testing::Message() << nombre << " call " << n << " of " << total);
    fresh();
    comandos::Estado propio(d.w("datos"));
    fp::limpiar_fallos();
    fp::fallar_en(op, n, win::kErrorDiskFull);
    const auto r = comandos::mover_carpeta_respaldo(propio, "D:\\Respaldo\\Fotos", "E");
    fp::limpiar_fallos();
    // Complete: the originals left are those it could not delete, listed.
    const bool completo = r.ok && !r.valor["pausado"] && !r.valor["cancelado"];
    std::optional<std::set<std::string>> quedan;
    if (completo) {
      quedan.emplace();
      for (const auto& s : r.valor["sin_borrar"]) quedan->insert(relative(s));
    }
    expect_after_first_run(!completo, quedan);
    expect_second_run_ends_it();
    if (HasFailure()) break;
  }
}
INSTANTIATE_TEST_SUITE_P(Operaciones, BarridoFallando, ::testing::ValuesIn(barrido::kOperaciones),
                         [](const auto& i) { return std::string(i.param.second); });

// The hooked calls shared out among eight tests (call n goes to test n mod 8),
// each within its time limit on a loaded machine.
class BarridoMatando : public Barrido, public ::testing::WithParamInterface<int> {};

TEST_P(BarridoMatando, KilledAtEachCallThenRunAgain) {
  std::uint64_t borrando = 0, borrado = 0;
  const std::uint64_t total = count_calls(std::nullopt, &borrando, &borrado);
  ASSERT_GT(borrando, 8u);
  ASSERT_GT(borrado, borrando);
  for (const std::uint64_t n : prueba::puntos_de_barrido_de(1, total + 1, GetParam(), 8)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total << ", deleting from " << borrando + 1
                                    << " to " << borrado);
    fresh();
    comandos::Estado propio(d.w("datos"));
    EXPECT_EQ(prueba::killed_at(n, [&] { comandos::mover_carpeta_respaldo(propio, "D:\\Respaldo\\Fotos", "E"); }),
              n <= total);
    // Killed before its call ran: call n of the delete phase deleted nothing yet.
    std::optional<std::set<std::string>> quedan;
    if (n > borrado) quedan.emplace();
    expect_after_first_run(n <= borrando + 1, quedan);
    expect_second_run_ends_it();
    if (HasFailure()) break;
  }
}
INSTANTIATE_TEST_SUITE_P(Octavos, BarridoMatando, ::testing::Range(0, 8));

}  // namespace
