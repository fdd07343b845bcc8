// Why a path is or is not suggested, on a mapped drive with hand-made
// settings and findings. Expected sentences are the product's fixed texts.
#include "comandos/por_que.h"

#include <gtest/gtest.h>

#include "comandos/estado.h"
#include "idioma/idioma.h"
#include <filesystem>

#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

using comandos::Hallazgo;
using comandos::Item;
using comandos::Resumen;

const std::string NO_EXISTE = "No existe esa ruta en este equipo.";
const std::string EXCLUIDA = "Está dentro de una carpeta que sacaste del análisis en \"Elegir carpetas\".";
const std::string FUERA = "No está dentro de ningún lugar elegido para analizar.";
const std::string SISTEMA = "Es un lugar del sistema o de programas instalados: Quorvane nunca sugiere tocarlo.";
const std::string APPDATA =
    "Está en AppData, donde cada programa guarda lo suyo: sólo se sugieren las cachés conocidas.";
const std::string OCULTO = "Es oculto o de sistema.";
const std::string NINGUNA =
    "No coincide con ninguna regla: no es una caché conocida, no está repetido, no es una copia con fecha ni es "
    "grande y viejo. Mira su tamaño en Explorar.";
std::string aparece(const std::string& t) { return "Sí aparece, en \"" + t + "\"."; }
std::string siempre(const std::string& t) { return "Lo marcaste \"No me interesa\" para siempre, en \"" + t + "\"."; }
std::string un_tiempo(const std::string& t) {
  return "Lo marcaste \"No me interesa\" por un tiempo, en \"" + t + "\".";
}
const std::string ENTERA = "Quorvane nunca sugiere borrar esta carpeta entera, sólo lo que tiene dentro.";
std::string dentro(const std::string& t, int n) {
  return "Sí aparece lo que tiene dentro, en \"" + t + "\": " + std::to_string(n) + " de sus elementos.";
}
std::string contiene(const std::string& c, const std::string& t) {
  return "Sí aparece la carpeta que lo contiene, \"" + c + "\", en \"" + t + "\".";
}
std::string conocida(const std::string& t, int mb) {
  return "Es una caché conocida, \"" + t + "\": se sugiere cuando ocupa al menos " + std::to_string(mb) + " MB.";
}
std::string chico(int mb) {
  return "Es más pequeño que " + std::to_string(mb) +
         " MB, el tamaño desde el que se buscan archivos repetidos (se cambia en Ajustes).";
}

Item item(std::string ruta, std::optional<std::uint64_t> hasta = std::nullopt) {
  Item i;
  i.ruta = std::move(ruta);
  i.hasta = hasta;
  return i;
}

class PorQue : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    for (const char* c : {"Windows\\System32", "Backup\\Program Files (x86)", "Excluida\\dentro", "Datos",
                          "Users\\ana\\AppData\\Local\\Excluida", "Otra"})
      win::create_directory_all(t.w(std::string(c)));
    for (const char* f :
         {"Datos/a.txt", "Datos/ñ.txt", "Datos/oculto.bin", "Datos/b.txt", "Datos/c.txt", "Datos/d.txt"})
      t.escribir(f, "x");
    ASSERT_EQ(win::SetFileAttributesW(t.w("Datos\\oculto.bin"), win::kFileAttributeHidden), win::kErrorSuccess);
    e.ajustes.con([&](lib::Ajustes& a) {
      a.seleccion = {"T:\\"};
      a.excluidas = {"T:\\Excluida\\", "t:\\users\\ana\\appdata\\local\\excluida"};
    });
    Hallazgo uno, dos;
    uno.titulo = "Archivos viejos";
    uno.items = {item("T:\\DATOS\\A.TXT"), item("T:\\Datos\\Ñ.txt"), item("T:\\Datos\\b.txt")};
    dos.titulo = "Copias repetidas";
    dos.pospuestos = {item("T:\\Datos\\b.txt", 4102444800ULL), item("T:\\Datos\\c.txt", 4102444799ULL),
                      item("T:\\Datos\\d.txt")};
    Resumen r;
    r.hallazgos = {uno, dos};
    e.resumen_actual.set(r);
  }
  prueba::UnidadDePrueba t;
  comandos::Estado e{"C:\\datos"};
};

TEST_F(PorQue, RazonesEnOrden) {
  struct Caso {
    std::string ruta;
    std::vector<std::string> razones;
  };
  const std::vector<Caso> casos = {
      {"T:\\Windows\\System32", {SISTEMA}},
      {"T:\\Backup\\Program Files (x86)", {SISTEMA}},
      {"T:\\Excluida", {EXCLUIDA}},
      {"T:\\Excluida\\", {EXCLUIDA}},
      {"T:\\excluida\\dentro", {EXCLUIDA}},
      {"T:\\Users\\ana\\AppData\\Local\\Excluida", {EXCLUIDA, APPDATA}},
      {"T:\\datos\\a.txt", {aparece("Archivos viejos")}},  // ASCII letters fold
      {"T:\\Datos\\ñ.txt", {chico(20)}},                   // other letters do not
      {"T:\\Datos\\oculto.bin", {OCULTO}},
      {"T:\\Datos\\b.txt", {aparece("Archivos viejos"), siempre("Copias repetidas")}},
      {"T:\\Datos\\c.txt", {un_tiempo("Copias repetidas")}},
      {"T:\\Datos\\d.txt", {un_tiempo("Copias repetidas")}},
      {"T:\\Otra", {NINGUNA}},
      {"T:\\Otra\\no-existe.txt", {NO_EXISTE}},
      {"T:\\Excluida\\no-existe", {NO_EXISTE}},
      {"", {NO_EXISTE}},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::explain_path(e, c.ruta), c.razones) << c.ruta;
}

TEST_F(PorQue, FueraDeLoElegidoYSinAnalisis) {
  e.ajustes.con([](lib::Ajustes& a) { a.seleccion = {"T:\\Datos\\"}; });
  EXPECT_EQ(comandos::explain_path(e, "T:\\Otra"), std::vector<std::string>{FUERA});
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\c.txt"), std::vector<std::string>{un_tiempo("Copias repetidas")});
  e.resumen_actual.set(std::nullopt);
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\c.txt"), std::vector<std::string>{chico(20)});
}

// What the fixed list gets wrong: a user's folder is no system place, a
// folder or file reached through a suggested item does appear, and a small
// file is below the duplicate search rather than "not a duplicate".
TEST_F(PorQue, CarpetasProtegidasEnterasContenidoYTamano) {
  t.hogar_privado();
  plataforma::reset_user_folder_list_for_test();
  for (const char* c : {"home\\Pictures", "Proyecto\\node_modules\\paquete", "home\\.local\\share\\NVIDIA\\DXCache",
                        "home\\.local\\share\\Temp\\x"})
    win::create_directory_all(t.w(c));
  t.escribir("Proyecto/node_modules/paquete/index.js", "x");
  t.escribir("Otra/grande.bin", "");
  std::filesystem::resize_file(t.h("Otra/grande.bin"), 20 * 1'048'576);
  auto r = *e.resumen_actual.copy();
  Hallazgo tres;
  tres.titulo = "Dependencias";
  tres.items = {item("T:\\Proyecto\\node_modules")};
  r.hallazgos.push_back(tres);
  Hallazgo temporales;
  temporales.titulo = "Temporales";
  temporales.items = {item("T:\\home\\.local\\share\\Temp\\x"), item("T:\\home\\.local\\share\\Temp\\y.tmp")};
  r.hallazgos.push_back(temporales);
  e.resumen_actual.set(r);
  struct Caso {
    std::string ruta;
    std::vector<std::string> razones;
  };
  const std::vector<Caso> casos = {
      {"T:\\home\\Pictures", {ENTERA}},
      {"T:\\home\\Pictures\\", {ENTERA}},
      // %LOCALAPPDATA%\Temp: what it holds is suggested, which is the answer.
      {"T:\\home\\.local\\share\\Temp", {dentro("Temporales", 2)}},
      {"T:\\Datos", {dentro("Archivos viejos", 3)}},  // postponed ones are not counted
      {"T:\\Proyecto", {dentro("Dependencias", 1)}},
      {"T:\\Proyecto\\node_modules\\paquete\\index.js", {contiene("T:\\Proyecto\\node_modules", "Dependencias")}},
      {"T:\\Proyecto\\node_modules", {aparece("Dependencias")}},
      {"T:\\Otra\\grande.bin", {NINGUNA}},  // at the minimum: looked at for duplicates
      // %LOCALAPPDATA%\NVIDIA\DXCache of the catalogue, below its 100 MB.
      {"T:\\home\\.local\\share\\NVIDIA\\DXCache", {conocida("Sombreadores guardados de NVIDIA", 100)}},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::explain_path(e, c.ruta), c.razones) << c.ruta;
  e.ajustes.con([](lib::Ajustes& a) { a.repetidos_mb = 0; });  // 0 counts as 1
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\d.txt"), (std::vector<std::string>{un_tiempo("Copias repetidas")}));
  EXPECT_EQ(comandos::explain_path(e, "T:\\Proyecto\\node_modules\\paquete\\index.js").size(), 1u);
  e.resumen_actual.set(std::nullopt);
  EXPECT_EQ(comandos::explain_path(e, "T:\\Datos\\d.txt"), std::vector<std::string>{chico(1)});
  plataforma::reset_user_folder_list_for_test();
}

TEST_F(PorQue, RespuestaEnIngles) {
  idioma::set_language("en");
  const auto r = comandos::por_que(e, "T:\\Datos\\b.txt");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(
      r.valor.dump(),
      R"(["It does appear, in \"Archivos viejos\".","You marked it \"Not interested\" forever, in \"Copias repetidas\"."])");
  idioma::set_language("es");
}

}  // namespace
