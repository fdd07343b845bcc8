// Findings that depend on a file's age, end to end through the built program
// and its web shell: the files are made here with old write times and an old
// stored creation time (user.quorvane.creado), the analysis offers them,
// `aplicar` acts and `deshacer` brings each back; find, getfattr and b3sum
// say what is on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "mundo.h"
#include "win/archivos.h"
#include "ventana_web.h"

namespace fs = std::filesystem;
using J = nlohmann::json;

namespace {

using prueba::del_sistema;
using prueba::Ventana;

constexpr std::uint64_t MiB = 1'048'576;

std::string citado(const fs::path& p) { return "'" + p.string() + "'"; }
std::string b3(const fs::path& p) { return del_sistema("b3sum --no-names " + citado(p)); }
// A stored attribute as getfattr reads it; empty when there is none.
std::string atributo(const fs::path& p, const std::string& nombre) {
  return externo::salida("getfattr --only-values -n user.quorvane." + nombre + " " + citado(p) + " 2>/dev/null");
}
// The stored attribute bits (0 when none).
std::uint64_t bits(const fs::path& p) {
  const std::string v = atributo(p, "atributos");
  return v.empty() || v.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stoull(v);
}

// S: the system drive, D: and E: two more fixed drives, all under the test
// folder; TEMP is S:\Temp and OneDrive D:\OneDrive.
struct EdadesVentana : prueba::Mundo {
  fs::path s, d, e;
  std::vector<std::pair<std::string, std::string>> entorno;
  std::int64_t ahora = 0;

  void SetUp() override {
    prueba::Mundo::SetUp();
    s = raiz / "s";
    d = raiz / "d";
    e = raiz / "e";
    for (const auto& p : {s / "Temp", d / "OneDrive", e, raiz / "home"}) fs::create_directories(p);
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}},
                                 {"S", {{"carpeta", s.string()}, {"tipo", "fijo"}}},
                                 {"D", {{"carpeta", d.string()}, {"tipo", "fijo"}}},
                                 {"E", {{"carpeta", e.string()}, {"tipo", "fijo"}}}}
                                   .dump();
    const std::string home = (raiz / "home").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", home + "/.local/share"},
               {"SystemDrive", "S:"},
               // The host's temporary folder is the program's %TEMP%: S:\Temp.
               {"TMPDIR", (s / "Temp").string()},
               {"TEMP", (s / "Temp").string()},
               {"TMP", (s / "Temp").string()},
               {"OneDrive", "D:\\OneDrive"},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
    ahora =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  // Written and created `dias` days ago.
  void envejecer(const fs::path& p, int dias) const {
    const std::int64_t t = ahora - std::int64_t(dias) * 86400;
    ASSERT_EQ(del_sistema("touch -h -d @" + std::to_string(t) + " " + citado(p)), "");
    const std::string v = std::to_string(t);
    ASSERT_TRUE(prueba::poner_creado(p, v)) << p;
  }
  // A file of `tam` bytes, its blocks allocated (fallocate) and its first
  // bytes its own, `dias` days old, and its folders as old.
  void archivo(const fs::path& p, std::uint64_t tam, int dias) const {
    fs::create_directories(p.parent_path());
    ASSERT_EQ(del_sistema("fallocate -l " + std::to_string(tam) + " " + citado(p)), "");
    ASSERT_EQ(del_sistema("printf %s " + citado(p.filename()) + " | dd of=" + citado(p) + " conv=notrunc status=none"),
              "");
    envejecer(p, dias);
  }

  static J items(const J& h) {
    std::vector<std::string> r;
    for (const auto& i : h["items"]) r.push_back(i["ruta"]);
    std::sort(r.begin(), r.end());
    return r;
  }
  // aplicar on every item of `h`; the recorded entry.
  J aplicar(Ventana& v, const J& h, const std::optional<std::string>& destino = std::nullopt) {
    J args = {{"id", h["id"]}, {"rutas", items(h)}};
    if (destino) args["destino"] = *destino;
    const auto [estado, cuerpo] = v.orden("aplicar", args);
    EXPECT_EQ(estado, 200) << h["regla"] << ": " << cuerpo;
    if (estado != 200) return nullptr;
    const J r = J::parse(cuerpo)["resultado"];
    EXPECT_EQ(r["hechos"], h["items"].size()) << h["regla"] << ": " << cuerpo;
    EXPECT_EQ(r["fallidos"], J::array()) << h["regla"] << ": " << cuerpo;
    return r["accion"];
  }
  void deshacer(Ventana& v, const J& accion, std::size_t cuantos) {
    ASSERT_TRUE(accion.is_object());
    const auto [estado, cuerpo] = v.orden("deshacer", {{"id", accion["id"]}});
    ASSERT_EQ(estado, 200) << accion["tipo"] << ": " << cuerpo;
    const J r = J::parse(cuerpo);
    EXPECT_EQ(r["recuperados"], cuantos) << accion["tipo"] << ": " << cuerpo;
    EXPECT_EQ(r["fallidos"], J::array()) << accion["tipo"] << ": " << cuerpo;
  }
};

TEST_F(EdadesVentana, AgeBasedFindingsAreOfferedAppliedAndUndone) {
  // The user's temporary folder: a week and a day old, and a day old (a
  // place's finding starts at 10 MiB).
  const fs::path temp_viejo = s / "Temp" / "viejo.tmp", temp_nuevo = s / "Temp" / "nuevo.tmp";
  archivo(temp_viejo, 11 * MiB, 8);
  archivo(temp_nuevo, 11 * MiB, 1);
  // A folder rule: a web project's build output, untouched for 15 days.
  const fs::path next = d / "web" / ".next";
  archivo(next / "cache" / "dato.bin", MiB, 15);
  archivo(d / "web" / "package.json", 10, 15);
  envejecer(next / "cache", 15);
  envejecer(next, 15);
  // A big file unchanged for over a year on the system drive: to move.
  const fs::path grande = s / "imagenes" / "disco.iso";
  archivo(grande, 520 * MiB, 400);
  // A big old log on another drive: to compress.
  const fs::path log = d / "registros" / "servidor.log";
  archivo(log, 210 * MiB, 400);
  // A cloud file untouched for seven months: to leave only in the cloud.
  const fs::path nube = d / "OneDrive" / "fotos.tar";
  archivo(nube, 25 * MiB, 210);
  // A folder of 1 GiB where nothing changed in three years: cold (offered
  // here; archiving it is the folder move engine's, tested with it).
  const fs::path fria = e / "Proyecto 2019";
  archivo(fria / "datos.bin", 1024 * MiB + MiB, 1100);
  envejecer(fria, 1100);
  const std::string huella_grande = b3(grande), huella_temp = b3(temp_viejo);

  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const J hallazgos = v.analizar({"S:\\", "D:\\", "E:\\"});
  const J temp = Ventana::finding(hallazgos, "temp_usuario"), regla = Ventana::finding(hallazgos, "next_cache"),
          mover = Ventana::finding(hallazgos, "viejos_sistema"), comprimir = Ventana::finding(hallazgos, "comprimir"),
          libera = Ventana::finding(hallazgos, "nube_libera"), frias = Ventana::finding(hallazgos, "carpetas_frias");
  ASSERT_TRUE(temp.is_object() && regla.is_object() && mover.is_object() && comprimir.is_object() &&
              libera.is_object() && frias.is_object())
      << hallazgos.dump(1);
  EXPECT_EQ(items(temp), J::array({"S:\\Temp\\viejo.tmp"}));
  EXPECT_EQ(items(regla), J::array({"D:\\web\\.next"}));
  EXPECT_EQ(items(mover), J::array({"S:\\imagenes\\disco.iso"}));
  EXPECT_EQ(items(comprimir), J::array({"D:\\registros\\servidor.log"}));
  EXPECT_EQ(items(libera), J::array({"D:\\OneDrive\\fotos.tar"}));
  EXPECT_EQ(items(frias), J::array({"E:\\Proyecto 2019"}));

  const J a_temp = aplicar(v, temp), a_regla = aplicar(v, regla), a_mover = aplicar(v, mover, "D:"),
          a_comprimir = aplicar(v, comprimir), a_libera = aplicar(v, libera);
  EXPECT_FALSE(fs::exists(temp_viejo));
  EXPECT_TRUE(fs::exists(temp_nuevo));
  EXPECT_FALSE(fs::exists(next));
  EXPECT_FALSE(fs::exists(grande));
  EXPECT_EQ(del_sistema("find " + citado(d) + " -name disco.iso -size 532480k | wc -l"), "1");
  EXPECT_NE(atributo(log, "comprimido"), "");
  EXPECT_EQ(bits(nube) & (win::kFileAttributeUnpinned | win::kFileAttributePinned), win::kFileAttributeUnpinned)
      << atributo(nube, "atributos");

  deshacer(v, a_temp, 1);
  deshacer(v, a_regla, 1);
  deshacer(v, a_mover, 1);
  deshacer(v, a_comprimir, 1);
  deshacer(v, a_libera, 1);
  EXPECT_EQ(b3(temp_viejo), huella_temp);
  EXPECT_TRUE(fs::exists(next / "cache" / "dato.bin"));
  EXPECT_EQ(b3(grande), huella_grande);
  EXPECT_EQ(del_sistema("find " + citado(d) + " -name disco.iso | wc -l"), "0");
  EXPECT_EQ(atributo(log, "comprimido"), "");
  EXPECT_EQ(bits(nube) & (win::kFileAttributeUnpinned | win::kFileAttributePinned), win::kFileAttributePinned)
      << atributo(nube, "atributos");
}

}  // namespace
