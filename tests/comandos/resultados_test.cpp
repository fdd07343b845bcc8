// Browsing the held result: roots to analyse, children, folder and file
// searches, the two path lookups and the loose files of a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/arbol_de_prueba.h"
#include "fixtures/carpeta_temporal.h"
#include "comandos/inicio.h"
#include "comandos/resultados.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"

namespace {

std::vector<std::string> nombres(const nlohmann::ordered_json& lista, const char* clave = "nombre") {
  std::vector<std::string> r;
  for (const auto& x : lista) r.push_back(x[clave].get<std::string>());
  return r;
}

}  // namespace

TEST(NormalizarRaices, Tabla) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("Users\\ana"));
  win::create_directory_all(t.w("Fotos"));
  win::create_directory_all(t.w("Fotos2"));
  t.escribir("archivo.txt", "x");
  ::prueba::enlace_simbolico(t.h("Fotos").c_str(), t.h("enlace").c_str());
  struct Caso {
    std::vector<std::string> entrada, salida;
  };
  const std::vector<Caso> casos = {
      {{"T:\\", "t:", "T:\\Users"}, {"T:\\"}},
      {{"T:\\Users\\ana", "T:\\Users"}, {"T:\\Users"}},
      {{"T:\\Fotos2", "T:\\Fotos", "t:\\fotos\\\\"}, {"T:\\Fotos2", "T:\\Fotos"}},
      {{"T:\\archivo.txt", "T:\\no-existe", "T:\\Fotos"}, {"T:\\Fotos"}},
      {{"T:\\enlace"}, {"T:\\enlace"}},  // a link to a folder is followed
      {{"T:\\archivo.txt", "T:\\no-existe"}, {}},
      {{}, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::normalize_analysis_roots(c.entrada), c.salida) << c.entrada.size();
}

TEST(RutaDeLaInterfaz, UnaSolaForma) {
  const std::pair<std::string, std::string> casos[] = {
      {"G:\\proyectos\\py\\", "G:\\proyectos\\py"},
      {"G:\\proyectos\\\\py\\\\", "G:\\proyectos\\py"},
      {"G:/proyectos//py/", "G:\\proyectos\\py"},
      {"G:\\", "G:\\"},
      {"G:\\\\", "G:\\"},
      {"G:/", "G:\\"},
      {"G:", "G:"},
      {"\\\\srv\\c\\", "\\\\srv\\c"},  // still a network path, refused later
      {"\\\\\\srv", "\\\\srv"},
      {"G:\\a b \\c.txt", "G:\\a b \\c.txt"},
      {"", ""},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(comandos::normalize_interface_path(entrada), salida) << entrada;
}

TEST(Hijos, LosDoscientosMayoresEmpatesEnOrdenDelArbol) {
  prueba::ArbolDePrueba a;
  const auto raiz = a.raiz("D:\\", 0);
  // 250 children; sizes repeat so that ties exist across the cut.
  for (int i = 0; i < 250; ++i) a.nodo("c" + std::to_string(i), raiz, static_cast<std::uint64_t>(i % 50) * 10);
  a.nodo("nieto", raiz + 1, 5);
  comandos::Estado e("C:\\datos");
  EXPECT_TRUE(comandos::held_children(e, 0).empty());  // nothing held yet
  a.sostener(e);
  const auto hijos = comandos::held_children(e, raiz);
  ASSERT_EQ(hijos.size(), 200u);
  // 5 children of each size 490, 480, ..., 100: in tree order within a size.
  EXPECT_EQ(hijos[0].nombre, "c49");
  EXPECT_EQ(hijos[1].nombre, "c99");
  EXPECT_EQ(hijos[4].nombre, "c249");
  EXPECT_EQ(hijos[199].tam, 100u);
  for (std::size_t i = 1; i < hijos.size(); ++i) EXPECT_GE(hijos[i - 1].tam, hijos[i].tam);
  const auto c0 = comandos::held_children(e, raiz + 1).at(0);
  EXPECT_EQ(c0.ruta, "D:\\c0\\nieto");
  EXPECT_EQ(c0.carpetas, 0u);
  EXPECT_EQ(hijos[0].ruta, "D:\\c49");
  EXPECT_TRUE(comandos::held_children(e, static_cast<std::uint32_t>(a.h.arbol.size())).empty());
  const auto j = comandos::hijos(e, raiz).valor;
  EXPECT_EQ(j[0].dump(),
            R"({"id":50,"nombre":"c49","ruta":"D:\\c49","tam":490,"local":245,"archivos":0,"carpetas":0})");
}

TEST(BuscarEnArbol, Tabla) {
  prueba::ArbolDePrueba a;
  const auto raiz = a.raiz("D:\\Fotos", 100);
  const auto viaje = a.nodo("Viaje Fotos", raiz, 30);
  a.nodo("fotos chicas", viaje, 30);
  a.nodo("FÓTOS", raiz, 90);
  a.nodo("otra", raiz, 50);
  comandos::Estado e("C:\\datos");
  EXPECT_TRUE(comandos::search_tree(e, "fotos").empty());
  a.sostener(e);
  struct Caso {
    std::string consulta;
    std::vector<std::string> rutas;
  };
  const std::vector<Caso> casos = {
      {" a ", {}},
      {"a", {}},
      {"  \xE3\x80\x80 fo \t",
       {"D:\\Fotos\\Viaje Fotos", "D:\\Fotos\\Viaje Fotos\\fotos chicas"}},           // ideographic space trimmed
      {"FOTOS", {"D:\\Fotos\\Viaje Fotos", "D:\\Fotos\\Viaje Fotos\\fotos chicas"}},  // root never, accents not folded
      {"fótos", {"D:\\Fotos\\FÓTOS"}},
      {"ÓT", {"D:\\Fotos\\FÓTOS"}},  // two characters, not two bytes
      {"tra", {"D:\\Fotos\\otra"}},
      {"zz", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(nombres(comandos::search_tree(e, c.consulta), "ruta"), c.rutas) << c.consulta;
  EXPECT_EQ(comandos::search_tree(e, "otra").dump(),
            R"([{"id":4,"nombre":"otra","ruta":"D:\\Fotos\\otra","tam":50,"archivos":1}])");
}

TEST(BuscarEnArbol, TopeDeDoscientosPorTamano) {
  prueba::ArbolDePrueba a;
  const auto raiz = a.raiz("E:\\", 0);
  for (int i = 0; i < 300; ++i) a.nodo("cache" + std::to_string(i), raiz, static_cast<std::uint64_t>(i % 3));
  comandos::Estado e("C:\\datos");
  a.sostener(e);
  const auto r = comandos::search_tree(e, "CACHE");
  ASSERT_EQ(r.size(), 200u);
  EXPECT_EQ(r[0]["nombre"], "cache2");
  EXPECT_EQ(r[1]["nombre"], "cache5");
  EXPECT_EQ(r[100]["nombre"], "cache1");  // the 100 of size 2 first, then size 1 in node order
}

TEST(RutasDelAnalisis, EstaEnElAnalisisYNodoPorRuta) {
  prueba::ArbolDePrueba a;
  const auto fotos = a.raiz("D:\\Fotos", 10);
  const auto y2024 = a.nodo("2024", fotos, 5);
  const auto enero = a.nodo("Enero", y2024, 5);
  const auto c = a.raiz("C:\\", 10);
  const auto users = a.nodo("Users", c, 5);
  comandos::Estado e("C:\\datos");
  EXPECT_FALSE(comandos::is_path_in_analysis(e, "C:\\"));
  a.sostener(e);
  struct Caso {
    std::string ruta;
    bool dentro;
    std::optional<std::uint32_t> nodo;
  };
  const std::vector<Caso> casos = {
      {"D:\\Fotos", true, fotos},
      {"d:\\fotos\\", true, fotos},
      {"D:\\FOTOS\\2024\\\\enero", true, enero},
      {"D:\\Fotos\\2024\\Febrero", true, std::nullopt},
      {"D:\\Fotos2", false, std::nullopt},
      {"D:\\Fot", false, std::nullopt},
      {"D:\\", false, std::nullopt},
      {"c:\\users", true, users},
      {"C:", true, c},
      {"C:\\\\", true, c},
      {"c:\\Windows\\System32", true, std::nullopt},
      {"E:\\x", false, std::nullopt},
  };
  for (const auto& k : casos) {
    EXPECT_EQ(comandos::is_path_in_analysis(e, k.ruta), k.dentro) << k.ruta;
    auto r = e.resultado.lock();
    EXPECT_EQ(comandos::find_node_by_path(**r, k.ruta), k.nodo) << k.ruta;
  }
  // The folder picker's sizes come from the node the path names.
  auto tamanos = comandos::held_child_sizes(e, "d:\\fotos");
  ASSERT_TRUE(tamanos);
  EXPECT_EQ(*tamanos, (std::map<std::string, std::uint64_t>{{"2024", 5}}));
  EXPECT_FALSE(comandos::held_child_sizes(e, "D:\\Otra"));
}

TEST(ConsultaDeArchivos, Tabla) {
  constexpr std::uint64_t GB = 1073741824ULL, MB = 1048576ULL;
  struct Caso {
    std::string texto;
    std::vector<std::string> terminos, extensiones;
    std::uint64_t minimo;
  };
  const std::vector<Caso> casos = {
      {">1 gb", {}, {}, GB},
      {"> 1 gb", {}, {}, GB},
      {">1gb", {}, {}, GB},
      {"> 1gb", {}, {}, GB},
      {">1,5 gb", {}, {}, 1610612736ULL},
      {">500", {}, {}, 500 * MB},
      {">2g", {}, {}, 2 * MB},
      {">2 kb", {}, {}, 2048},
      {">3 TB", {}, {}, 3 * 1099511627776ULL},
      {">1 gigas", {"gigas"}, {}, MB},  // not a unit word: stays a name term
      {">", {}, {}, 0},
      {"> gb", {}, {}, 0},
      {">1.2.3 gb", {}, {}, 0},
      {">1 >2", {}, {}, 2 * MB},  // a later size replaces an earlier one
      {">999999999999999999999999999999 tb", {}, {}, UINT64_MAX},
      {">0,0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       {},
       {},
       0},
      {"*.ISO factura", {"factura"}, {"iso"}, 0},
      {"*.iso, *.img", {}, {"iso", "img"}, 0},
      {"*. x", {"x"}, {""}, 0},
      {"* Informe\xC2\xA0"
       "Anual",
       {"*", "informe", "anual"},
       {},
       0},  // no-break space splits
  };
  for (const auto& c : casos) {
    const auto q = comandos::parse_file_query(c.texto);
    EXPECT_EQ(q.terminos, c.terminos) << c.texto;
    EXPECT_EQ(q.extensiones, c.extensiones) << c.texto;
    EXPECT_EQ(q.minimo, c.minimo) << c.texto;
  }
  EXPECT_EQ(comandos::clamp_size(1e300), UINT64_MAX);
  EXPECT_EQ(comandos::clamp_size(-5), 0u);
  EXPECT_EQ(comandos::clamp_size(std::nan("")), 0u);
  EXPECT_EQ(comandos::clamp_size(18446744073709551615.0), UINT64_MAX);
  EXPECT_EQ(comandos::clamp_size(2.9), 2u);
}

TEST(BuscarArchivos, FiltraOrdenaYCorta) {
  prueba::ArbolDePrueba a;
  a.raiz("D:\\", 0);
  a.archivo("D:\\iso\\Ubuntu.ISO", 3 * 1048576ULL, 11);
  a.archivo("D:\\docs\\Factura-2024.pdf", 2 * 1048576ULL, 12);
  a.archivo("D:\\docs\\factura.iso", 5 * 1048576ULL, 13);
  a.archivo("D:\\docs\\disco.img", 2 * 1048576ULL, 14);
  a.archivo("D:\\docs\\isoimg", 9 * 1048576ULL, 15);
  comandos::Estado e("C:\\datos");
  EXPECT_TRUE(comandos::search_files(e, "factura").empty());  // nothing held
  a.sostener(e);
  struct Caso {
    std::string texto;
    std::vector<std::string> nombres;
  };
  const std::vector<Caso> casos = {
      {"*.iso factura", {"factura.iso"}},
      {"*.iso", {"factura.iso", "Ubuntu.ISO"}},
      {"*.iso *.img", {"factura.iso", "Ubuntu.ISO", "disco.img"}},
      {"FACTURA", {"factura.iso", "Factura-2024.pdf"}},
      {">4 mb", {"isoimg", "factura.iso"}},
      {"> 4", {"isoimg", "factura.iso"}},
      {"docs", {}},  // the name only, not the folders
      {"   ", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(nombres(comandos::search_files(e, c.texto)), c.nombres) << c.texto;
  EXPECT_EQ(comandos::search_files(e, "ubuntu").dump(),
            R"([{"ruta":"D:\\iso\\Ubuntu.ISO","nombre":"Ubuntu.ISO","tam":3145728,"modificado":11}])");

  prueba::ArbolDePrueba muchos;
  muchos.raiz("D:\\", 0);
  for (int i = 0; i < 450; ++i)
    muchos.archivo("D:\\v" + std::to_string(i) + ".mkv", 1048576ULL + static_cast<std::uint64_t>(i % 3));
  muchos.sostener(e);
  const auto r = comandos::search_files(e, "*.mkv");
  ASSERT_EQ(r.size(), 200u);
  EXPECT_EQ(r[0]["nombre"], "v2.mkv");
  EXPECT_EQ(r[1]["nombre"], "v5.mkv");
  EXPECT_EQ(r[199]["tam"], 1048577u);
}

TEST(ArchivosCarpeta, MilDeMilQuinientosSinEnlacesYNubeSinLocal) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("carpeta\\sub"));
  std::uint64_t suma = 0;
  for (int i = 0; i < 1500; ++i) {
    const auto tam = static_cast<std::size_t>(i % 37);
    t.escribir("carpeta/f" + std::to_string(i), std::string(tam, 'x'));
    suma += tam;
  }
  t.escribir("carpeta/grande.bin", std::string(5000, 'g'));
  t.escribir("carpeta/nube.bin", std::string(4000, 'n'));
  suma += 9000;
  ::prueba::enlace_simbolico(t.h("carpeta/grande.bin").c_str(), t.h("carpeta/enlace").c_str());
  const bool con_atributos =
      win::SetFileAttributesW(t.w("carpeta\\nube.bin"), win::kFileAttributeOffline) == win::kErrorSuccess;

  comandos::Estado e(t.w("datos"));
  EXPECT_EQ(comandos::loose_files(e, t.w("carpeta"))["total"], 0);  // nothing analysed yet
  prueba::ArbolDePrueba a;
  a.raiz(t.raiz(), 0);
  a.sostener(e);
  const auto r = comandos::loose_files(e, t.w("carpeta"));
  EXPECT_EQ(r["total"], 1502);
  EXPECT_EQ(r["bytes"], suma);
  const auto& lista = r["archivos"];
  ASSERT_EQ(lista.size(), 1000u);
  EXPECT_EQ(lista[0]["nombre"], "grande.bin");
  EXPECT_EQ(lista[0]["ruta"], t.w("carpeta\\grande.bin"));
  EXPECT_EQ(lista[0]["local"], 5000);
  EXPECT_EQ(lista[1]["nombre"], "nube.bin");
  EXPECT_EQ(lista[1]["local"], con_atributos ? 0 : 4000);
  EXPECT_GT(lista[0]["modificado"].get<std::uint64_t>(), 1'600'000'000u);
  for (const auto& f : lista) {
    EXPECT_NE(f["nombre"], "enlace");
    EXPECT_NE(f["nombre"], "sub");
  }
  EXPECT_EQ(lista[999]["bytes"], 12);  // 1000 of 1502, largest first
  for (const auto& fuera : {std::string("\\\\servidor\\c"), std::string("Q:\\x"), t.w("no-existe")})
    EXPECT_EQ(comandos::loose_files(e, fuera).dump(), R"({"archivos":[],"total":0,"bytes":0})") << fuera;
}

// A folder of the root that is a link to one outside it lists nothing.
TEST(ArchivosCarpeta, UnEnlaceAFueraNoSeLista) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("raiz\\propia"));
  win::create_directory_all(t.w("fuera"));
  t.escribir("fuera/secreto.txt", "secreto");
  t.escribir("raiz/propia/a.txt", "a");
  ASSERT_TRUE(::prueba::enlace_simbolico(t.h("fuera").c_str(), t.h("raiz/enlace").c_str()));
  comandos::Estado e(t.w("datos"));
  corrida::HeldAnalysis h;
  h.arbol.resize(1);
  h.arbol[0].nombre = t.w("raiz");
  h.raices = {0};
  e.resultado.set(h);
  EXPECT_EQ(comandos::loose_files(e, t.w("raiz\\propia"))["total"], 1);
  EXPECT_EQ(comandos::loose_files(e, t.w("raiz\\enlace")).dump(), R"({"archivos":[],"total":0,"bytes":0})");
}
