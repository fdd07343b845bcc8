// End to end through the analysis run with two NTFS images as drives: the
// phase "tabla" the first time, "cambios" the next, the catch-up noted over
// both drives, and sizes equal to a folder walk of the same trees.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "corrida/analisis.h"
#include "corrida/fase_tablas.h"
#include "lib/protegido.h"
#include "mft/copia.h"
#include "mft/imagenes.h"
#include "tools/diario/diario_usn.h"
#include "win/archivos.h"

namespace {

// Each line is a manifest entry: operation, path and a third field, split by tabs. `d` makes a
// folder, `f` a file of the size in the third field, and `S` and `j` a link whose third field is
// the target. A folder must come before what it holds, because the entries are applied in order.
const char* const ARBOL_N =
    "d\tDocs\nf\tDocs/a.txt\t100\nf\tDocs/b.bin\t70000\nd\tDocs/Sub\nf\tDocs/Sub/c.txt\t12\n"
    "f\tsuelto.bin\t3000\nd\tVacia\nS\tDocs/atajo.txt\ta.txt\nj\tunion\tDocs\n";
const char* const ARBOL_O = "d\tFotos\nf\tFotos/x.jpg\t50000\nd\tFotos/2024\nf\tFotos/2024/y.jpg\t123\n";
// Applied on top of `ARBOL_N`. The `x` line removes a path, so the 3000 bytes of `suelto.bin` go
// and 4005 bytes arrive. The `f` sizes then add up to 74117.
const char* const CAMBIO_N = "f\tDocs/nuevo.txt\t4000\nx\tsuelto.bin\nd\tOtra\nf\tOtra/z.txt\t5\n";

// The same tree as plain files: folders, file sizes and links of the lines.
void extraer(const std::string& carpeta, const std::string& manifiesto) {
  // A `d` or `x` line has no third field, so the last `getline` fails and leaves `tam` empty.
  std::istringstream in(manifiesto);
  for (std::string l; std::getline(in, l);) {
    std::istringstream c(l);
    std::string op, ruta, tam;
    std::getline(c, op, '\t');
    std::getline(c, ruta, '\t');
    std::getline(c, tam, '\t');
    const std::string p = carpeta + "/" + ruta;
    if (op == "d") prueba::ejecutar("mkdir -p '" + p + "'");
    // `truncate` gives the file its length without writing data, which is enough because only
    // sizes and counts are compared.
    if (op == "f") prueba::ejecutar("truncate -s " + tam + " '" + p + "'");
    if (op == "x") prueba::ejecutar("rm -rf '" + p + "'");
    // Links: to a file (S) and to a folder (j, a junction on NTFS).
    if (op == "S" || op == "j") {
      // The target of `S` stays relative to the folder of the link, so `a.txt` means `Docs/a.txt`.
      // The target of `j` is counted from the root of the tree and needs `carpeta` in front.
      prueba::ejecutar("ln -s '" + (op == "S" ? tam : carpeta + "/" + tam) + "' '" + p + "'");
    }
  }
}

// The images and the temporary folder are member initializers, so each test gets new ones before
// `SetUp` runs. `guardados` and `datos` last for the whole test, which lets a second run find what
// the first one left.
class Analisis : public ::testing::Test {
 protected:
  prueba::Imagen n = prueba::Imagen::crear(512, 4096, 16, ARBOL_N);
  prueba::Imagen o = prueba::Imagen::crear(512, 4096, 16, ARBOL_O);
  std::string host = prueba::carpeta_temporal("quorvane-analisis");
  escaneo::Reglas reglas;
  lib::Protegido<std::vector<corrida::Registro>> guardados;
  corrida::RunOptions opciones;
  std::string datos;

  void SetUp() override {
    for (const char* d : {"/home", "/datos", "/p", "/r"}) prueba::ejecutar("mkdir -p '" + host + d + "'");
    // C: maps to `/`, so any host path can be written as a Windows path. N: and O: name an image
    // as their volume; P: and R: are plain ext4 folders and have to be listed.
    std::ofstream(host + "/u.json") << "{\"C\": {\"carpeta\": \"/\"}, \"N\": {\"carpeta\": \"" << n.carpeta
                                    << "\", \"volumen\": \"" << n.imagen
                                    << "\", \"sistema\": \"NTFS\"}, \"O\": {\"carpeta\": \"" << o.carpeta
                                    << "\", \"volumen\": \"" << o.imagen
                                    << "\", \"sistema\": \"NTFS\"}, \"P\": {\"carpeta\": \"" << host
                                    << "/p\", \"sistema\": \"ext4\"}, \"R\": {\"carpeta\": \"" << host
                                    << "/r\", \"sistema\": \"ext4\"}}";
    prueba::poner_variable("QUORVANE_UNIDADES", (host + "/u.json"));
    prueba::poner_variable("HOME", (host + "/home"));
    prueba::poner_variable("XDG_CONFIG_HOME", (host + "/home/.config"));
    prueba::poner_variable("XDG_DATA_HOME", (host + "/home/.local/share"));
    // Makes the process count as elevated, so tables are read in this process and no helper copy
    // is started.
    prueba::poner_variable("QUORVANE_ELEVADO", "1");
    win::reload_drive_map();
    prueba::DiarioUsn().escribir(n.imagen);
    prueba::DiarioUsn().escribir(o.imagen);
    datos = "C:" + host + "/datos";
    std::replace(datos.begin(), datos.end(), '/', '\\');
    // Empty drive and cloud lists, a fixed processor count and a zero penalty keep the results
    // independent of the machine running the test.
    opciones.list_drives = [] { return std::vector<plataforma::Disco>{}; };
    opciones.cloud_roots = [] { return std::vector<escaneo::RaizNube>{}; };
    opciones.walk.procesadores = 4;
    opciones.walk.penalizacion = [](std::string_view) { return 0; };
  }
  void TearDown() override {
    // The savers write under `host`, so they have to finish before the folder is deleted.
    mft::wait_cache_savers();
    prueba::quitar_variable("QUORVANE_ELEVADO");
    prueba::ejecutar("rm -rf '" + host + "'");
  }

  struct Vuelta {
    corrida::AnalysisOutcome r;
    std::vector<std::string> fases;
  };
  // The phase codes are copied once the run has ended, in the order the phases began. Waiting for
  // the savers here means the next call finds complete copies to start from.
  Vuelta correr(const std::vector<std::string>& raices) {
    auto p = escaneo::new_progress_record(raices.size(), 0, 0);
    Vuelta v{
        corrida::run_analysis(raices, {}, reglas, {}, *p, {}, datos, guardados, 0, win::monotono(), true, opciones),
        {}};
    for (auto& f : p->phase_starts.copy()) v.fases.push_back(f.codigo);
    mft::wait_cache_savers();
    return v;
  }
  // Gives one (size, file count) pair per root, sorted, so that runs over different drive letters
  // can be compared directly.
  static std::vector<std::pair<std::uint64_t, std::uint64_t>> raices(const corrida::AnalysisOutcome& r) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (auto i : r.walk.raices) out.emplace_back(r.walk.arbol[i].tam, r.walk.arbol[i].archivos);
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool tiene(const std::vector<std::string>& v, const char* f) {
    return std::find(v.begin(), v.end(), f) != v.end();
  }
};

TEST_F(Analisis, TablaFirstCambiosNextAndSizesOfTheFolderWalk) {
  auto primera = correr({"N:\\", "O:\\"});
  EXPECT_TRUE(tiene(primera.fases, "tabla"));
  EXPECT_FALSE(tiene(primera.fases, "cambios"));
  EXPECT_FALSE(primera.r.incremental);

  // Change N and write its journal, then analyse again.
  std::string viejo = n.carpeta + "/viejo.img";
  // The old image is kept because the journal entries are worked out from the difference between
  // it and the changed one. It must be copied before `generar_ntfs` rewrites the image in place.
  prueba::ejecutar("cp '" + n.imagen + "' '" + viejo + "'");
  std::ofstream(n.carpeta + "/cambio.txt") << CAMBIO_N;
  ASSERT_EQ(prueba::ejecutar(std::string(QUORVANE_BIN_DIR) + "/generar_ntfs '" + n.imagen + "' '" + n.carpeta +
                             "/cambio.txt' '" + n.carpeta + "/tras.txt'"),
            0);
  prueba::DiarioUsn d;
  d.cambios_entre(viejo, n.imagen);
  // Without this write the image would hold the new tree but no journal entries describing how it
  // got there.
  d.escribir(n.imagen);

  auto segunda = correr({"N:\\", "O:\\"});
  EXPECT_TRUE(tiene(segunda.fases, "cambios"));
  EXPECT_FALSE(tiene(segunda.fases, "tabla"));
  ASSERT_TRUE(segunda.r.incremental);
  EXPECT_GT(segunda.r.incremental->cambios, 0u);
  // The catch-up starts from the first run's read, so its time cannot be later than that run's own
  // date; the 1 allows for rounding.
  EXPECT_LE(segunda.r.incremental->desde, primera.r.history_record.fecha + 1);
  EXPECT_LE(segunda.r.incremental->cambios, d.cuenta);
  auto resumen = corrida::build_summary(segunda.r, {"N:\\", "O:\\"});
  ASSERT_TRUE(resumen.incremental);
  EXPECT_EQ(resumen.incremental->cambios, segunda.r.incremental->cambios);
  EXPECT_EQ(resumen.incremental->desde, segunda.r.incremental->desde);

  // The same trees as plain folders, walked by listing. (A walk that had
  // listed N:'s own folder would have found the image files instead.)
  extraer(host + "/p", ARBOL_N);
  // Replaying the change over the first tree leaves P: equal to N: as it is after the change, with
  // `suelto.bin` removed.
  extraer(host + "/p", CAMBIO_N);
  extraer(host + "/r", ARBOL_O);
  auto carpetas = correr({"P:\\", "R:\\"});
  // Compares a saved table with changes merged in against a plain folder listing, two independent
  // ways to reach the same totals.
  EXPECT_EQ(raices(segunda.r), raices(carpetas.r));
  EXPECT_FALSE(carpetas.r.incremental);

  // The terminal analysis's phase: tables, and no copy touched.
  auto t = corrida::read_tables_without_copies({"N:", "o:\\", "P:\\"});
  // Keys are the lower-case letter and a colon, however the root was written. P: gives no table
  // because it is ext4.
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.count("n:") && t.count("o:"));
}

}  // namespace
