// A profile whose home trash and drive trash are full, analysed by the built
// program ("quorvane analizar --json -"): nothing inside either bin is offered
// again, and the Recycle Bin card's figure is what `du -sb` counts of the
// trashed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "copia_del_programa.h"
#include "mundo.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIB = 1'048'576;

struct PapeleraAnalisis : prueba::Mundo {};

// A sparse file of `tam` bytes.
void ralo(const fs::path& p, std::uintmax_t tam) {
  fs::create_directories(p.parent_path());
  std::ofstream(p).close();
  fs::resize_file(p, tam);
}

TEST_F(PapeleraAnalisis, NothingInTheBinIsOfferedAndItsCardCountsWhatDuCounts) {
  const fs::path f = raiz / "f";
  const fs::path casa = f / "perfil";
  const fs::path papelera = casa / ".local/share/Trash";
  const fs::path de_unidad = f / (".Trash-" + std::to_string(::getuid()));
  // What was sent to the bin: dumps a rule would offer, and a folder.
  const std::pair<fs::path, std::string> enviados[] = {
      {papelera / "files/chrome.exe.14820.dmp", (f / "Descargas/chrome.exe.14820.dmp").string()},
      {papelera / "files/viejo", (f / "viejo").string()},
      {de_unidad / "files/juego.dmp", "juego.dmp"},
  };
  ralo(enviados[0].first, 70 * MIB);
  ralo(enviados[1].first / "dentro.dmp", 40 * MIB);
  ralo(enviados[2].first, 5 * MIB);
  for (const auto& [archivo, antes] : enviados) {
    fs::create_directories(archivo.parent_path().parent_path() / "info");
    std::ofstream(archivo.parent_path().parent_path() / "info" / (archivo.filename().string() + ".trashinfo"))
        << "[Trash Info]\nPath=" << antes << "\nDeletionDate=2026-01-02T03:04:05\n";
  }
  // And one dump outside the bins, which is offered.
  ralo(f / "Descargas/app.dmp", 2 * MIB);

  const fs::path unidades = raiz / "unidades.json";
  std::ofstream(unidades) << nlohmann::json{{"C", {{"carpeta", "/"}}},
                                            {"F", {{"carpeta", f.string()}, {"etiqueta", "Prueba"}, {"tipo", "fijo"}}}}
                                 .dump();
  const prueba::CopiaDelPrograma::Entorno entorno = {{"QUORVANE_UNIDADES", unidades.string()},
                                                     {"QUORVANE_LOCALE", "es-AR"},
                                                     {"LANGUAGE", "es"},
                                                     {"HOME", casa.string()},
                                                     {"XDG_DATA_HOME", (casa / ".local/share").string()},
                                                     {"XDG_CONFIG_HOME", (casa / ".config").string()}};
  prueba::CopiaDelPrograma terminal({"analizar", "F:\\", "--json", "-"}, entorno);
  const std::string salida = terminal.todo();
  ASSERT_EQ(terminal.fin(), 0) << terminal.errores();
  const auto doc = nlohmann::json::parse(salida);

  std::vector<std::string> ofrecidos;
  std::uint64_t tarjeta = 0;
  for (const auto& h : doc.at("resumen").at("hallazgos")) {
    if (h.at("regla") == "papelera") tarjeta += h.at("items").at(0).at("bytes").get<std::uint64_t>();
    else
      for (const auto& i : h.at("items")) ofrecidos.push_back(i.at("ruta"));
  }
  EXPECT_EQ(ofrecidos, std::vector<std::string>{"F:\\Descargas\\app.dmp"});
  const std::string du = prueba::del_sistema("du -sbc '" + (papelera / "files").string() + "'/* '" +
                                             (de_unidad / "files").string() + "'/* | tail -n 1 | cut -f 1");
  EXPECT_EQ(std::to_string(tarjeta), du);
}

}  // namespace
