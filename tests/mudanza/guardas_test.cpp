// The path guards, by hand-made cases.
#include "mudanza/guardas.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "comun/archivos_host.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

using mudanza::find_drive_entry;
using mudanza::is_inside_archive_folder;
using mudanza::is_partial_copy_of;
using mudanza::strip_verbatim_prefix;

TEST(Guardas, VerbatimPrefixes) {
  const std::pair<std::string, std::string> casos[] = {
      {"C:\\Users\\Ana", "C:\\Users\\Ana"},
      {"\\\\?\\C:\\Users\\Ana", "C:\\Users\\Ana"},
      {"\\??\\C:\\Users\\Ana", "C:\\Users\\Ana"},
      {"\\\\?\\UNC\\srv\\share\\a", "UNC\\srv\\share\\a"},
      {"\\\\?\\", ""},
      {"\\??\\", ""},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0"},
      {"C:\\mal\xff", "C:\\mal\xef\xbf\xbd"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(strip_verbatim_prefix(entrada), esperado) << entrada;
}

TEST(Guardas, ArchiveFolderComponents) {
  const std::pair<std::string, bool> casos[] = {
      {"E:\\Quorvane - Archivo\\C\\Fotos", true},
      {"E:\\QUORVANE - ARCHIVO\\C\\Fotos", true},
      {"E:\\quorvane - archivo", true},
      {"\\\\?\\E:\\Quorvane - Archivo\\x", true},
      {"E:\\Quorvane - Archivos\\C", false},
      {"E:\\Quorvane - Archivo2\\C", false},
      {"E:\\Mis cosas\\Fotos", false},
      {"E:\\Quorvane - Árchivo\\C", false},  // only ASCII letters fold
      {"", false},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(is_inside_archive_folder(ruta), esperado) << ruta;
}

TEST(Guardas, DriveTexts) {
  std::vector<plataforma::Disco> discos(3);
  discos[0].letra = "C:";
  discos[0].raiz = "C:\\";
  discos[1].letra = "D:";
  discos[1].raiz = "D:\\";
  discos[2].letra = "";
  discos[2].raiz = "C:\\Montajes\\Datos\\";
  const std::pair<std::string, std::string> casos[] = {
      {"d:", "D:\\"},
      {"D:\\\\", "D:\\"},
      {"D", "D:\\"},
      {"d", "D:\\"},
      {"D:/", "D:\\"},
      {"c", "C:\\"},
      {"C:\\montajes\\datos", "C:\\Montajes\\Datos\\"},
      {"", ""},
      {":", ""},
      {"\\", ""},
      {"E:", ""},
  };
  for (const auto& [texto, raiz] : casos) {
    auto d = find_drive_entry(texto, discos);
    EXPECT_EQ(d ? d->raiz : "", raiz) << texto;
  }
}

TEST(Guardas, PrefixByComponents) {
  EXPECT_TRUE(mudanza::strip_prefix_nocase("T:\\Fotos\\2020", "t:\\FOTOS"));
  EXPECT_EQ(mudanza::strip_prefix_nocase("T:\\Fotos\\2020\\a", "T:\\Fotos\\")->size(), 2u);
  EXPECT_FALSE(mudanza::strip_prefix_nocase("T:\\Fotos viejas", "T:\\Fotos"));
  EXPECT_FALSE(mudanza::strip_prefix_nocase("U:\\Fotos", "T:\\Fotos"));
  EXPECT_TRUE(mudanza::strip_prefix_nocase("T:\\ÁRBOL\\x", "T:\\árbol"));
}

class Marcador : public ::testing::Test {
 protected:
  void marker(const std::string& datos) {
    prueba::crear_carpeta(u.h("d"));
    u.escribir("d/Quorvane - copia a medias.txt", datos);
  }
  prueba::UnidadDePrueba u;
};

TEST_F(Marcador, FirstLineNamesTheSource) {
  const std::string fuente = "T:\\Fotos Viejas\\Año";
  const std::pair<std::string, bool> casos[] = {
      {"t:\\fotos viejas\\AÑO\r\n\r\nEsta carpeta...", true},
      {"T:\\Fotos Viejas\\Año\nresto", true},
      {"T:\\Fotos Viejas\\Año", true},
      {"\\\\?\\T:\\Fotos Viejas\\Año\r\n", false},  // the marker holds the plain text
      {"T:\\Otra\r\n", false},
      {"", false},
      {"\r\n", false},
      {std::string(1 << 20, 'x'), false},
  };
  for (const auto& [datos, esperado] : casos) {
    marker(datos);
    EXPECT_EQ(is_partial_copy_of(u.w("d"), fuente), esperado) << datos.substr(0, 40);
    EXPECT_EQ(is_partial_copy_of(u.w("d"), "\\\\?\\" + fuente), esperado) << datos.substr(0, 40);
  }
}

TEST_F(Marcador, AFolderALinkOrNothingIsNoMarker) {
  EXPECT_FALSE(is_partial_copy_of(u.w("no-existe"), "T:\\a"));
  prueba::crear_carpeta(u.h("d"));
  prueba::crear_carpeta(u.h("d/Quorvane - copia a medias.txt"));
  EXPECT_FALSE(is_partial_copy_of(u.w("d"), "T:\\a"));
  prueba::crear_carpeta(u.h("e"));
  u.escribir("real.txt", "T:\\a\r\n");
  ASSERT_TRUE(prueba::enlace_simbolico(u.h("real.txt"), u.h("e/Quorvane - copia a medias.txt")));
  EXPECT_FALSE(is_partial_copy_of(u.w("e"), "T:\\a"));
}

class Entorno : public ::testing::Test {
 protected:
  Entorno() {
    u.hogar_privado();
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", u.h("registro.json"));
    prueba::crear_carpeta(u.h("datos"));
    prueba::crear_carpeta(u.h("datos/Roaming"));
    win::SetEnvironmentVariableW("APPDATA", u.w("datos\\Roaming"));
  }
  prueba::UnidadDePrueba u;
};

TEST_F(Entorno, ProgramFoldersIgnoreRelativeValues) {
  win::SetEnvironmentVariableW("OneDrive", "nube\\relativa");
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  const std::pair<std::string, bool> casos[] = {
      {u.w("datos\\Roaming"), true},   {u.w("DATOS\\roaming\\Programa\\x.ini"), true},
      {u.w("datos\\Roaming2"), false}, {u.w("datos"), false},
      {"nube\\relativa", false},       {"nube\\relativa\\x", false},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(mudanza::is_program_or_cloud_folder(ruta), esperado) << ruta;
}

TEST_F(Entorno, ProtectedFoldersAreCanonicalOrAsGiven) {
  win::SetEnvironmentVariableW("OneDrive", "nube\\relativa");
  prueba::crear_carpeta(u.h("real"));
  ASSERT_TRUE(prueba::enlace_simbolico(u.h("real"), u.h("atajo")));
  win::SetEnvironmentVariableW("OneDriveConsumer", u.w("atajo"));
  win::SetEnvironmentVariableW("OneDriveCommercial", u.w("no\\existe"));
  const auto l = mudanza::protected_user_folders();
  const auto tiene = [&](const std::string& r) { return std::find(l.begin(), l.end(), r) != l.end(); };
  EXPECT_TRUE(tiene(u.w("datos\\Roaming")));
  EXPECT_TRUE(tiene(u.w("real")));
  EXPECT_FALSE(tiene(u.w("atajo")));
  EXPECT_TRUE(tiene(u.w("no\\existe")));
  EXPECT_FALSE(tiene("nube\\relativa"));
  EXPECT_EQ(l.back(), u.w("no\\existe"));
}

}  // namespace
