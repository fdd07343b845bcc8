// Archiving through the built program and its web shell, with two drives on
// two file systems (F: under the test folder, G: on /dev/shm): an analysis
// finds a cold folder, `aplicar` archives it with a junction left behind, and
// the history entry, archivo.json and G:'s catalogue say where it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;

namespace {

using prueba::del_sistema;
using prueba::Ventana;

struct ArchivoVentana : prueba::Mundo {
  fs::path f, g;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    f = raiz / "f";
    fs::create_directories(f);
    fs::create_directories(raiz / "home");
    const auto otra = prueba::carpeta_en_otro_sistema("qv-archivo");
    if (!otra) GTEST_SKIP() << "no second file system to write on";
    g = *otra;
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << nlohmann::json{
        {"C", {{"carpeta", "/"}}},
        {"F", {{"carpeta", f.string()}, {"tipo", "fijo"}}},
        {"G",
         {{"carpeta", g.string()},
          {"tipo", "extraible"},
          {"etiqueta", "Copias"}}}}.dump();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", (raiz / "home").string()},
               {"XDG_DATA_HOME", (raiz / "home/.local/share").string()},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
  }
  void TearDown() override {
    if (!g.empty()) fs::remove_all(g);
    prueba::Mundo::TearDown();
  }
};

TEST_F(ArchivoVentana, AColdFolderIsArchivedWithAJunctionAndBothRecords) {
  // A cold folder: 1 GiB (sparse) and two small files, untouched for three years.
  fs::create_directories(f / "viejo" / "fotos");
  escribir(f / "viejo" / "fotos" / "a.jpg", "foto a");
  escribir(f / "viejo" / "léeme.txt", "hola");
  ASSERT_EQ(del_sistema("truncate -s 1G '" + (f / "viejo" / "grande.bin").string() + "'"), "");
  // Linux keeps no settable birth time: the layer reads it from this attribute.
  ASSERT_EQ(del_sistema("find '" + (f / "viejo").string() + "' -exec touch -h -d '3 years ago' {} + && find '" +
                        (f / "viejo").string() + "' -type f -exec setfattr -n user.quorvane.creado -v " +
                        "$(date -d '3 years ago' +%s) {} +"),
            "");
  const std::string antes =
      del_sistema("cd '" + (f / "viejo").string() + "' && find . -type f -exec b3sum {} + | sort");

  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const auto hallazgos = v.analizar({"F:\\"});
  const auto frias = Ventana::finding(hallazgos, "carpetas_frias");
  ASSERT_TRUE(frias.is_object()) << hallazgos.dump();
  ASSERT_EQ(frias["accion"], "archivar");
  ASSERT_EQ(frias["items"][0]["ruta"], "F:\\viejo");

  // The same drive is refused before anything moves.
  auto [e0, mismo] =
      v.orden("aplicar", {{"id", frias["id"]}, {"rutas", {"F:\\viejo"}}, {"destino", "F:"}, {"definitivo", true}});
  EXPECT_EQ(e0, 422);
  EXPECT_EQ(mismo, "F:\\viejo ya está en ese disco: elige otro.");

  auto [e1, cuerpo] =
      v.orden("aplicar", {{"id", frias["id"]}, {"rutas", {"F:\\viejo"}}, {"destino", "G:"}, {"definitivo", true}});
  ASSERT_EQ(e1, 200) << cuerpo;
  const auto r = nlohmann::json::parse(cuerpo)["resultado"];
  EXPECT_EQ(r["hechos"], 1) << cuerpo;
  EXPECT_EQ(r["fallidos"], nlohmann::json::array());
  const std::string archivada = "G:\\Quorvane - Archivo\\F\\viejo";
  EXPECT_EQ(r["accion"]["tipo"], "archivar");
  EXPECT_EQ(r["accion"]["items"][0]["ruta"], "F:\\viejo");
  EXPECT_EQ(r["accion"]["items"][0]["destino"], archivada);

  // The junction opens the archive, whose files are the ones analysed.
  const fs::path en_g = g / "Quorvane - Archivo" / "F" / "viejo";
  EXPECT_EQ(del_sistema("readlink '" + (f / "viejo").string() + "'"), en_g.string() + "/");
  EXPECT_EQ(del_sistema("cd '" + en_g.string() + "' && find . -type f -exec b3sum {} + | sort"), antes);
  EXPECT_EQ(leer(f / "viejo" / "léeme.txt"), "hola");

  // Both records hold it; the history file too.
  const std::string indice = (datos_host() / "archivo.json").string();
  const std::string catalogo = (g / "Quorvane - Archivo" / "catalogo.json").string();
  EXPECT_EQ(del_sistema("jq -r '.[0] | [.origen, .destino, .disco, .archivos, .dejado] | @tsv' '" + indice + "'"),
            "F:\\\\viejo\tG:\\\\Quorvane - Archivo\\\\F\\\\viejo\tCopias (G:)\t3\tacceso");
  EXPECT_EQ(del_sistema("jq -c . '" + indice + "'"), del_sistema("jq -c . '" + catalogo + "'"));
  EXPECT_EQ(del_sistema("jq -r '.[0].items[0].destino' '" + (datos_host() / "historial.json").string() + "'"),
            "G:\\Quorvane - Archivo\\F\\viejo");
}

}  // namespace
