// A folder taken out of the Google Drive backup through the real program's
// web shell: D: (ext4 of /tmp) with "D:\Respaldo" in Drive's database (filled
// by the sqlite3 tool), E: on tmpfs as the destination, and G: labelled
// "Google Drive" with its quota set by the drive map. The plan, the move with
// its events, the junction at the old place, all checked on disk against a
// copy kept before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "corrida/shell_del_programa.h"

namespace corrida {
namespace {

using J = nlohmann::ordered_json;

std::string q(const std::string& t) { return "'" + t + "'"; }

class GoogleDriveReal : public ShellDelPrograma {
 protected:
  void SetUp() override {
    ShellDelPrograma::SetUp();
    ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
    char plantilla[] = "/dev/shm/quorvane-drive-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    otra = plantilla;
    fs::create_directories(raiz / "d");
    fs::create_directories(raiz / "g");
    const std::uint64_t gib = 1ULL << 30;
    nlohmann::json mapa = {{"C", {{"carpeta", "/"}}},
                           {"D", {{"carpeta", (raiz / "d").string()}, {"etiqueta", "Datos"}, {"tipo", "fijo"}}},
                           {"E",
                            {{"carpeta", otra.string()},
                             {"etiqueta", "Copias"},
                             {"tipo", "fijo"},
                             {"espacio", {{"total", 64 * gib}, {"libre", 32 * gib}}}}},
                           {"G",
                            {{"carpeta", (raiz / "g").string()},
                             {"etiqueta", "Google Drive"},
                             {"tipo", "fijo"},
                             {"espacio", {{"total", 16 * gib}, {"libre", gib}}}}}};
    std::ofstream(raiz / "unidades.json") << mapa.dump();
    // D:\Respaldo\Proyecto: 30 files over three folders and an empty one.
    const fs::path p = raiz / "d/Respaldo/Proyecto";
    fs::create_directories(p / "datos/viejos");
    fs::create_directories(p / "vacía");
    prueba::salida("cd " + q(p.string()) +
                   " && for i in $(seq 0 29); do case $((i % 3)) in 0) c=.;; 1) c=datos;; "
                   "*) c=datos/viejos;; esac; head -c $((5000 + i * 7919)) /dev/urandom > $c/f$i.bin; done");
    prueba::salida("cp -a " + q(p.string()) + " " + q((raiz / "antes").string()));
    const fs::path drivefs = raiz / "home/.local/share/Google/DriveFS";
    fs::create_directories(drivefs);
    ASSERT_EQ(prueba::salida("sqlite3 " + q((drivefs / "root_preference_sqlite.db").string()) +
                             " \"create table roots (id integer primary key, root_path, last_seen_absolute_path); "
                             "insert into roots (root_path) values ('D:\\Respaldo');\" && echo hecho"),
              "hecho\n");
  }
  void TearDown() override {
    ShellDelPrograma::TearDown();
    std::error_code e;
    fs::remove_all(otra, e);
  }
  // sha256sum of every file below a host folder, by relative path.
  static std::string sums(const fs::path& host) {
    return prueba::salida("cd " + q(host.string()) + "/ && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
  }
  J parsed(const std::string& orden, const std::string& cuerpo) {
    const auto texto = call(orden, cuerpo);
    const auto r = J::parse(texto, nullptr, false);
    EXPECT_FALSE(r.is_discarded()) << orden << ": " << texto;
    return r;
  }
  fs::path otra;
};

TEST_F(GoogleDriveReal, PlannedMovedAndLinkedOnDisk) {
  start_program("LC_ALL=es_ES.UTF-8 ");  // the program's first language is the system's
  const std::string origen = R"("origen": "D:\\Respaldo\\Proyecto")";
  const fs::path movida = otra / "Quorvane - movido/Proyecto";

  // The plan changes nothing, and does not look at the drive list.
  EXPECT_EQ(
      call("plan_mover", "{" + origen + R"(, "destino": "e:\\"})"),
      R"({"destino":"E:\\Quorvane - movido\\Proyecto","a_medias":false,"bytes_copiados":0,"archivos_copiados":0})");
  EXPECT_EQ(
      call("plan_mover", "{" + origen + R"(, "destino": "G"})"),
      R"({"destino":"G:\\Quorvane - movido\\Proyecto","a_medias":false,"bytes_copiados":0,"archivos_copiados":0})");
  EXPECT_FALSE(fs::exists(otra / "Quorvane - movido"));
  // The account's drive is no place to move to.
  EXPECT_EQ(call("mover_carpeta_respaldo", "{" + origen + R"(, "destino": "G"})"),
            "Elige un disco de esta PC (no uno en la nube ni de red).");
  EXPECT_EQ(call("enlazar_origen", "{" + origen + R"(, "destino": "E:\\Quorvane - movido\\Proyecto"})"),
            "Sólo se puede dejar un acceso justo después de mover esa carpeta.");

  const J r = parsed("mover_carpeta_respaldo", "{" + origen + R"(, "destino": "E"})");
  std::vector<std::string> claves;
  for (const auto& [k, x] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"destino", "archivos", "bytes", "fallidos", "sin_borrar", "cancelado",
                                              "pausado", "en_la_nube"}));
  EXPECT_EQ(r["destino"], "E:\\Quorvane - movido\\Proyecto");
  const fs::path antes = raiz / "antes";
  EXPECT_EQ(std::to_string(r["archivos"].get<std::uint64_t>()) + "\n",
            prueba::salida("find " + q(antes.string()) + " -type f | wc -l"));
  EXPECT_EQ(std::to_string(r["bytes"].get<std::uint64_t>()) + "\n",
            prueba::salida("find " + q(antes.string()) + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
  EXPECT_EQ(r["fallidos"], J::array());
  EXPECT_EQ(r["sin_borrar"], J::array());
  EXPECT_FALSE(r["cancelado"]);
  EXPECT_FALSE(r["pausado"]);
  EXPECT_EQ(r["en_la_nube"], 0);

  // On disk: the copy is the tree kept before, empty folder too; the source is gone.
  EXPECT_EQ(prueba::salida("diff -r " + q(antes.string()) + " " + q(movida.string()) + " && echo igual"), "igual\n");
  EXPECT_FALSE(fs::exists(movida / "Quorvane - copia a medias.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(raiz / "d/Respaldo/Proyecto")));
  EXPECT_TRUE(fs::exists(raiz / "d/Respaldo"));

  // Its events: the three phases with the pair named, the last item reported.
  ASSERT_TRUE(wait_for(raiz / "eventos.txt", R"("hechos":30,"total":30,)"));
  std::vector<std::string> fases;
  for (const auto& d : events("detalle-mover")) {
    fases.push_back(d["fase"]);
    EXPECT_EQ(d["origen"], "D:\\Respaldo\\Proyecto");
    EXPECT_EQ(d["destino"], "E:\\Quorvane - movido\\Proyecto");
  }
  EXPECT_EQ(fases, (std::vector<std::string>{"contando", "copiando", "borrando"}));
  const auto avances = events("avance-accion");
  ASSERT_FALSE(avances.empty());
  EXPECT_EQ(avances.back()["hechos"], r["archivos"]);
  EXPECT_EQ(avances.back()["total"], r["archivos"]);

  // The junction at the old place opens the moved files; twice, refused.
  EXPECT_EQ(call("enlazar_origen", "{" + origen + R"(, "destino": "E:\\Quorvane - movido\\Proyecto"})"), "null");
  EXPECT_TRUE(fs::is_symlink(raiz / "d/Respaldo/Proyecto"));
  EXPECT_EQ(prueba::salida("readlink " + q((raiz / "d/Respaldo/Proyecto").string())), movida.string() + "/\n");
  EXPECT_EQ(sums(raiz / "d/Respaldo/Proyecto"), sums(antes));
  EXPECT_EQ(call("enlazar_origen", "{" + origen + R"(, "destino": "E:\\Quorvane - movido\\Proyecto"})"),
            "En D:\\Respaldo\\Proyecto ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.");
  // A finished copy is no half-done one.
  EXPECT_EQ(call("descartar_copia", R"({"destino": "E:\\Quorvane - movido\\Proyecto"})"),
            "Esa carpeta no es una copia a medias de Quorvane.");
  EXPECT_EQ(sums(movida), sums(antes));
}

}  // namespace
}  // namespace corrida
