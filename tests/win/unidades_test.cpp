#include <gtest/gtest.h>

#include <fstream>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/unidades.h"
#include "win/interno.h"
#include "win/unidad_de_prueba.h"

namespace {

struct CasoMapa {
  const char* nombre;
  std::string json;
  bool valido;
  const char* en_el_error;  // part of the reason when not valid
};

class MapaDeUnidades : public ::testing::TestWithParam<CasoMapa> {};

TEST_P(MapaDeUnidades, SeLeeOSeRechazaConMotivo) {
  const auto& c = GetParam();
  prueba::UnidadDePrueba t;  // for a unique folder to write the map into
  std::string archivo = t.h("mapa.json");
  std::ofstream(archivo) << c.json;
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", archivo);
  win::reload_drive_map();
  if (c.valido) {
    EXPECT_EQ(win::drive_map_error(), "");
    const win::Unidad* n = win::find_drive('n');
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->carpeta, "/srv/n");  // trailing slash dropped
    EXPECT_EQ(win::find_drive('C')->carpeta, "/");
  } else {
    EXPECT_NE(win::drive_map_error().find(c.en_el_error), std::string::npos) << win::drive_map_error();
    // the default map stands in
    ASSERT_NE(win::find_drive('C'), nullptr);
    EXPECT_EQ(win::find_drive('C')->carpeta, "/");
    EXPECT_EQ(win::find_drive('N'), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, MapaDeUnidades,
    ::testing::Values(
        CasoMapa{"completo",
                 R"({"C": {"carpeta": "/"}, "N": {"carpeta": "/srv/n/", "volumen": "/srv/n.img", "tipo": "fijo",
                     "etiqueta": "Datos", "serie": 305419896, "sistema": "NTFS",
                     "disco": {"numero": 1, "imagen": "/srv/disk.img", "desplazamiento": 1048576}, "subst": false}})",
                 true, ""},
        CasoMapa{"solo_carpeta", R"({"C": {"carpeta": "/"}, "n": {"carpeta": "/srv/n"}})", true, ""},
        CasoMapa{"sin_carpeta", R"({"C": {"carpeta": "/"}, "N": {"etiqueta": "Datos"}})", false, "carpeta"},
        CasoMapa{"carpeta_relativa", R"({"N": {"carpeta": "srv/n"}})", false, "carpeta"},
        CasoMapa{"json_roto", R"({"N": {"carpeta": "/srv/n")", false, "JSON"},
        CasoMapa{"no_es_objeto", R"([1, 2])", false, "object"},
        CasoMapa{"clave_no_letra", R"({"NN": {"carpeta": "/srv/n"}})", false, "drive letter"},
        CasoMapa{"letra_repetida", R"({"n": {"carpeta": "/a"}, "N": {"carpeta": "/srv/n"}})", false, "twice"},
        CasoMapa{"serie_negativa", R"({"N": {"carpeta": "/srv/n", "serie": -1}})", false, "serie"},
        CasoMapa{"tipo_desconocido", R"({"N": {"carpeta": "/srv/n", "tipo": "disquete"}})", false, "tipo"},
        CasoMapa{"espacio",
                 R"({"C": {"carpeta": "/"}, "N": {"carpeta": "/srv/n", "espacio": {"total": 100, "libre": 40}}})", true,
                 ""},
        CasoMapa{"espacio_sin_libre", R"({"N": {"carpeta": "/srv/n", "espacio": {"total": 100}}})", false, "espacio"},
        CasoMapa{"espacio_libre_de_mas", R"({"N": {"carpeta": "/srv/n", "espacio": {"total": 100, "libre": 101}}})",
                 false, "libre"}),
    [](const auto& i) { return std::string(i.param.nombre); });

// A cloud drive's quota: what the map sets is what the volume reports.
TEST(MapaDeUnidades, ElEspacioDelMapaEsElDelVolumen) {
  prueba::UnidadDePrueba t(
      'T', ", \"G\": {\"carpeta\": \"/tmp\", \"espacio\": {\"total\": 16106127360, \"libre\": 1073741824}}");
  auto g = win::GetDiskFreeSpaceExW("G:\\");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->total, 16106127360u);
  EXPECT_EQ(g->libre, 1073741824u);
  EXPECT_EQ(g->libre_para_usuario, 1073741824u);
  auto propio = win::GetDiskFreeSpaceExW("T:\\");  // without it: the host's own figures
  ASSERT_TRUE(propio);
  EXPECT_NE(propio->total, 16106127360u);
}

TEST(MapaDeUnidades, ArchivoQueNoSePuedeLeerDejaElMapaPorDefecto) {
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", "/nonexistent/quorvane/map.json");
  win::reload_drive_map();
  EXPECT_NE(win::drive_map_error().find("cannot read"), std::string::npos);
  EXPECT_EQ(win::find_drive('c')->carpeta, "/");
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
  win::reload_drive_map();
}

TEST(MapaDeUnidades, LosDatosQueFaltanSalenDelSistema) {
  prueba::UnidadDePrueba t('T', R"(, "N": {"carpeta": "/", "serie": 7, "sistema": "NTFS", "tipo": "red"})");
  const win::Unidad* u = win::find_drive('T');
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->tipo.value_or(""), "fijo");
  EXPECT_TRUE(u->serie.has_value());
  EXPECT_TRUE(u->sistema.has_value());
  const win::Unidad* n = win::find_drive('N');
  EXPECT_EQ(n->serie.value_or(0), 7u);  // given facts are kept as given
  EXPECT_EQ(n->sistema.value_or(""), "NTFS");
  EXPECT_EQ(n->tipo.value_or(""), "red");
  EXPECT_EQ(win::GetLogicalDrives(), (1u << 2) | (1u << ('N' - 'A')) | (1u << ('T' - 'A')));
  // sorted by letter
  const auto& m = win::drive_map();
  for (std::size_t i = 1; i < m.size(); ++i) EXPECT_LT(m[i - 1].letra, m[i].letra);
}

TEST(MapaDeUnidades, ElMapaPorDefectoEmpiezaEnCYNoRepiteCarpetas) {
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
  win::reload_drive_map();
  const auto& m = win::drive_map();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].letra, 'C');
  EXPECT_EQ(m[0].carpeta, "/");
  for (std::size_t i = 1; i < m.size(); ++i) {
    EXPECT_NE(m[i].carpeta, "/");
    EXPECT_NE(m[i].carpeta.rfind("/proc", 0), 0u);
    EXPECT_NE(m[i].carpeta.rfind("/sys", 0), 0u);
  }
}

TEST(LineaDeMountinfo, SeParteConEscapesYCamposOpcionales) {
  win::interno::Montaje m;
  ASSERT_TRUE(win::interno::parse_mountinfo_line(
      "36 35 98:0 / /mnt/mis\\040datos rw,noatime master:1 shared:2 - ext4 /dev/sdb1 rw,errors=continue", m));
  EXPECT_EQ(m.punto, "/mnt/mis datos");
  EXPECT_EQ(m.tipo, "ext4");
  EXPECT_EQ(m.origen, "/dev/sdb1");
  EXPECT_FALSE(win::interno::parse_mountinfo_line("garbage line", m));
  EXPECT_FALSE(win::interno::parse_mountinfo_line("1 2 3:4 / /x rw - ext4", m));
}

}  // namespace
