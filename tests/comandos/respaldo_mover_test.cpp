// A folder taken out of the Google Drive backup through its command bodies,
// from D: (ext4 of /tmp, "D:\Respaldo" backed up) to E: (tmpfs of /dev/shm):
// the refusals in order, a complete move checked against a copy kept before
// and its old place linked, a pause from another thread and the resume, a
// cancel, the half-done copy discarded, and a kill at every layer call.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "comandos/mudanza.h"
#include "comandos/respaldo_drive.h"
#include "comandos/eventos_prueba.h"
#include "comun/orden.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "mudanza/ayuda.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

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
        d('D', ", \"E\": {\"carpeta\": \"" + otra_ + "\", \"tipo\": \"fijo\"}, \"G\": {\"carpeta\": \"/tmp\", "
               "\"etiqueta\": \"Google Drive\"}, \"N\": {\"carpeta\": \"/tmp\", \"tipo\": \"red\"}"),
        e(d.w("datos")) {}
  void SetUp() override {
    d.hogar_privado();
    idioma::set_language("es");
    ::mkdir(d.h("datos").c_str(), 0700);
    ::mkdir(d.h("tmp").c_str(), 0777);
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
    std::string sql = "drop table if exists roots; create table roots (id integer primary key, root_path, "
                      "last_seen_absolute_path);";
    for (const auto& r : lista) sql += "insert into roots (root_path) values ('" + r + "');";
    d.escribir("guion.sql", sql);
    ASSERT_EQ(0, ::system(("sqlite3 " + q(d.h("home/.local/share/Google/DriveFS/root_preference_sqlite.db")) +
                           " < " + q(d.h("guion.sql")))
                              .c_str()));
  }
  // A tree of `n` files over three levels, kept whole in "antes".
  void tree(const std::string& rel, int n, std::size_t tam) {
    shell("mkdir -p " + q(d.h(rel + "/a/b")) + " " + q(d.h(rel + "/c")));
    for (int i = 0; i < n; ++i) {
      const std::string sub = i % 3 == 0 ? "" : i % 3 == 1 ? "a/" : "a/b/";
      shell("head -c " + std::to_string(tam + i) + " /dev/urandom > " + q(d.h(rel + "/" + sub + "f" + std::to_string(i))));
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
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "G")), "Elige un disco de esta PC (no uno en la nube ni de red).");
  EXPECT_EQ(refused(comandos::mover_carpeta_respaldo(e, f, "N")), "Elige un disco de esta PC (no uno en la nube ni de red).");
  // The plan does not look at the drive list.
  auto p = comandos::plan_mover(f, "q");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.valor.dump(), R"({"destino":"Q:\\Quorvane - movido\\Fotos","a_medias":false,"bytes_copiados":0,"archivos_copiados":0})");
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
  EXPECT_EQ(e.ultimo_movimiento.copy(), std::make_optional(std::make_pair(std::string("D:\\Respaldo\\Fotos"),
                                                                           std::string("E:\\Quorvane - movido\\Fotos"))));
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
  ::mkdir(d.h("Respaldo/Fotos").c_str(), 0777);
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)),
            "El original ya no está: esta copia puede ser la única. No se borra.");
  ::rmdir(d.h("Respaldo/Fotos").c_str());
  ASSERT_EQ(::rename(d.h("aparte").c_str(), d.h("Respaldo/Fotos").c_str()), 0);
  EXPECT_TRUE(exists(eh("Quorvane - movido/Fotos/" + kMarcador)));
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)), "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  e.ajustes.lock()->solo_mirar = false;
  // A link planted inside is removed, never followed.
  ::symlink(d.h("Respaldo/Fotos").c_str(), eh("Quorvane - movido/Fotos/enlace").c_str());
  auto r = comandos::descartar_copia(e, "E:\\QUORVANE - MOVIDO\\Fotos");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(exists(eh("Quorvane - movido/Fotos")));
  EXPECT_EQ(sums(d.h("Respaldo/Fotos")), sums(d.h("antes/Fotos")));
  // Then a fresh plan.
  EXPECT_FALSE(comandos::plan_mover("D:\\Respaldo\\Fotos", "E").valor["a_medias"]);
  EXPECT_EQ(refused(comandos::descartar_copia(e, copia)), "Esa carpeta no es una copia a medias de Quorvane.");
}

// Killed at each layer call of a 20-file move and run again: every file whole
// at the source or the destination, in both places only before the delete
// phase ended, and the second run leaves each at the destination alone.
TEST_F(MoverRespaldo, KilledAtEveryCallThenRunAgain) {
  const auto fresh = [&] {
    shell("rm -rf " + q(d.h("Respaldo")) + " " + q(eh("Quorvane - movido")));
    tree("Respaldo/Fotos", 20, 700);
  };
  fresh();
  fp::limpiar_fallos();
  moved("D:\\Respaldo\\Fotos");
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GT(total, 20u);
  const std::string lista = shell("cd " + q(d.h("antes/Fotos")) + " && find . -type f | sort");
  // Every fourth call, so the run stays within its time limit under the sanitizers.
  for (std::uint64_t n = 1; n <= total + 1; n += 4) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    fresh();
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      comandos::Estado propio(d.w("datos"));
      fp::limpiar_fallos();
      fp::matar_en(n);
      comandos::mover_carpeta_respaldo(propio, "D:\\Respaldo\\Fotos", "E");
      ::_exit(0);
    }
    int st = 0;
    ::waitpid(hijo, &st, 0);
    const bool con_marcador = exists(eh("Quorvane - movido/Fotos/" + kMarcador));
    std::size_t i = 0;
    while (i < lista.size()) {
      const std::size_t fin = lista.find('\n', i);
      const std::string f = lista.substr(i + 2, fin - i - 2);
      i = fin + 1;
      const std::string original = d.h("antes/Fotos/" + f), fuente = d.h("Respaldo/Fotos/" + f),
                        copia = eh("Quorvane - movido/Fotos/" + f);
      const bool aqui = shell("cmp -s " + q(original) + " " + q(fuente) + " && echo s") == "s\n";
      const bool alla = shell("cmp -s " + q(original) + " " + q(copia) + " && echo s") == "s\n";
      EXPECT_TRUE(aqui || alla) << f << " lost";
      // While the marker stands no original has gone.
      if (con_marcador) {
        EXPECT_TRUE(aqui) << f << " deleted before the copy was complete";
      }
    }
    // The second run ends the move. Killed in the delete phase, the first
    // copy is complete and has no marker: what was left goes to a numbered one.
    comandos::Estado s(d.w("datos"));
    auto r = comandos::mover_carpeta_respaldo(s, "D:\\Respaldo\\Fotos", "E");
    if (!r.ok) {
      EXPECT_EQ(r.error, "Esa carpeta ya no existe.");  // killed after the source had all gone
    } else {
      EXPECT_FALSE(r.valor["pausado"]) << r.valor.dump();
      EXPECT_EQ(r.valor["fallidos"], J::array());
    }
    EXPECT_FALSE(exists(d.h("Respaldo/Fotos")));
    i = 0;
    while (i < lista.size()) {
      const std::size_t fin = lista.find('\n', i);
      const std::string f = lista.substr(i + 2, fin - i - 2);
      i = fin + 1;
      const std::string original = d.h("antes/Fotos/" + f);
      int veces = 0;
      for (const char* c : {"Fotos", "Fotos (2)"})
        if (shell("cmp -s " + q(original) + " " + q(eh(std::string("Quorvane - movido/") + c + "/" + f)) + " && echo s") == "s\n")
          ++veces;
      // Killed while the originals went, the first copy is whole and the rest moves to "(2)":
      // a file may then stand in both, never in neither.
      EXPECT_GE(veces, 1) << f;
    }
    EXPECT_EQ(shell("find " + q(eh("Quorvane - movido")) + " -name '*.quorvane-parte'"), "");
    // A marker stays only where a kill cut it short before any file: a folder holding nothing else.
    for (const char* c : {"Fotos", "Fotos (2)"}) {
      const std::string carpeta = eh(std::string("Quorvane - movido/") + c);
      if (exists(carpeta + "/" + kMarcador)) {
        EXPECT_EQ(shell("find " + q(carpeta) + " -type f ! -name " + q(kMarcador) + " | wc -l"), "0\n") << c;
      }
    }
    if (HasFailure()) break;
  }
}

}  // namespace
