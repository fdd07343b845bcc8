// The start screen's drive and cloud lists and the folder picker's levels.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/carpeta_temporal.h"
#include "comandos/inicio.h"
#include "comandos/estado.h"
#include "win/unidad_de_prueba.h"

TEST(Subcarpetas, SoloCarpetasRealesOrdenadas) {
  prueba::UnidadDePrueba t;
  for (const char* c : {"System Volume Information", "$RECYCLE.BIN", "b", "A", "c", "grande", "oculta", "chica/hija",
                        "destino"})
    win::create_directory_all(t.w(c));
  t.escribir("archivo.txt", "x");
  ::symlink(t.h("destino").c_str(), t.h("enlace").c_str());
  win::SetFileAttributesW(t.w("oculta"), win::kFileAttributeHidden);
  const bool con_atributos = win::GetFileAttributesW(t.w("oculta")).valor_o(0) & win::kFileAttributeHidden;
  const std::map<std::string, std::uint64_t> tamanos = {
      {"grande", 500}, {"oculta", 900}, {"chica", 10}, {"b", 10}, {"a", 10}, {"destino", 0}};
  auto lista = comandos::list_subfolders(t.raiz(), [&](std::string_view r) {
    EXPECT_EQ(r, t.raiz());
    return std::optional(tamanos);
  });
  std::vector<std::string> nombres;
  for (const auto& s : lista) nombres.push_back(s.nombre);
  // Hidden last however large; equal sizes by lower-cased name; no size counts as 0.
  std::vector<std::string> esperado = {"grande", "A", "b", "chica", "c", "destino"};
  if (con_atributos) esperado.push_back("oculta");
  else esperado.insert(esperado.begin(), "oculta");
  EXPECT_EQ(nombres, esperado);
  for (const auto& s : lista) {
    EXPECT_EQ(s.ruta, t.w(s.nombre));
    EXPECT_EQ(s.tiene_hijas, s.nombre == "chica") << s.nombre;
    EXPECT_EQ(s.tam.has_value(), s.nombre != "c") << s.nombre;
  }
  EXPECT_TRUE(comandos::list_subfolders(t.w("no-existe"), {}).empty());
  EXPECT_TRUE(comandos::list_subfolders(t.w("archivo.txt"), {}).empty());
}

TEST(Subcarpetas, SinResultadoTamanoNulo) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("x"));
  comandos::Estado e(t.w("datos"));
  auto r = comandos::subcarpetas(e, t.raiz());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor.dump(), R"([{"nombre":"x","ruta":")" + std::string("T:\\\\x") + R"(","tam":null,"oculta":false,"tiene_hijas":false}])");
}

TEST(Inicio, DiscosConMuestraYNubes) {
  prueba::CarpetaTemporal d;
  comandos::Estado e(d.ruta());
  std::vector<std::string> pasos;
  comandos::ServiciosInicio s;
  s.list_drives = [&] {
    pasos.push_back("discos");
    plataforma::Disco c;
    c.letra = "C:";
    c.raiz = "C:\\";
    c.total = 100;
    c.libre = 40;
    return std::vector<plataforma::Disco>{c};
  };
  s.record_free_space_history = [&](const std::string& carpeta, const std::vector<plataforma::Disco>& discos) {
    pasos.push_back("libre " + carpeta + " " + std::to_string(discos.size()) + " " + discos[0].medio);
  };
  s.fill_drive_media = [&](std::vector<plataforma::Disco>& discos) {
    pasos.push_back("medio");
    discos[0].medio = "SSD";
  };
  s.find_cloud_roots = [&] {
    pasos.push_back("nubes");
    std::vector<escaneo::RaizNube> r(2);
    r[0].nombre = "OneDrive";
    r[0].ruta = "C:\\Users\\ana\\OneDrive";
    r[0].es_onedrive = true;
    r[1].nombre = "Box";
    r[1].ruta = "C:\\Box";
    return r;
  };
  auto r = comandos::inicio(e, s);
  ASSERT_TRUE(r.ok);
  // The sample is taken with the drive list before its media are filled in.
  EXPECT_EQ(pasos, (std::vector<std::string>{"discos", "libre " + d.ruta() + " 1 ", "medio", "nubes"}));
  EXPECT_EQ(r.valor["discos"][0]["medio"], "SSD");
  EXPECT_EQ(r.valor["discos"][0]["libre"], 40);
  EXPECT_EQ(r.valor["nubes"].dump(),
            R"([{"ruta":"C:\\Users\\ana\\OneDrive","nombre":"OneDrive","tipo":"onedrive"},{"ruta":"C:\\Box","nombre":"Box","tipo":"otra"}])");
}
