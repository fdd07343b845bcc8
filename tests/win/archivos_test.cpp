#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace win;

std::map<std::string, WIN32_FIND_DATAW> listar(const std::string& carpeta, DWORD* error_final = nullptr) {
  std::map<std::string, WIN32_FIND_DATAW> r;
  auto h = FindFirstFileExW(carpeta);
  EXPECT_TRUE(h) << carpeta << " " << h.error();
  if (!h) return r;
  WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) EXPECT_TRUE(r.emplace(d.cFileName, d).second) << "twice: " << d.cFileName;
  if (error_final) *error_final = h->error();
  return r;
}

bool admite_xattr(const std::string& host) {
  return ::setxattr(host.c_str(), "user.quorvane.prueba", "1", 1, 0) == 0 &&
         ::removexattr(host.c_str(), "user.quorvane.prueba") == 0;
}

TEST(Listado, UnaEntradaPorArchivoConTamanoAtributosYEnlaceComoReparse) {
  prueba::UnidadDePrueba t;
  t.escribir("a.txt", "hola!");
  ::mkdir(t.h("sub").c_str(), 0777);
  t.escribir("sub/dentro.bin", std::string(10000, 'x'));
  ASSERT_EQ(::symlink("sub", t.h("enlace").c_str()), 0);
  t.escribir("solo.txt", "r");
  ::chmod(t.h("solo.txt").c_str(), 0444);

  DWORD fin = 0;
  auto l = listar(t.w(), &fin);
  EXPECT_EQ(fin, ERROR_NO_MORE_FILES);
  ASSERT_EQ(l.size(), 4u);  // no "." or "..", and the link's target is not listed through it
  EXPECT_EQ(l["a.txt"].nFileSize, 5u);
  EXPECT_EQ(l["a.txt"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_GT(l["a.txt"].ftLastWriteTime, FILETIME_UNIX_EPOCH);
  EXPECT_NE(l["a.txt"].ftCreationTime, 0u);
  EXPECT_EQ(l["sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(l["sub"].nFileSize, 0u);
  EXPECT_EQ(l["enlace"].dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
            FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(l["enlace"].dwReserved0, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(l["solo.txt"].dwFileAttributes, FILE_ATTRIBUTE_READONLY);

  auto sub = listar(t.w("SUB\\*"));  // the pattern form and another case
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub["dentro.bin"].nFileSize, 10000u);
  EXPECT_GE(sub["dentro.bin"].allocated, 8192u);
}

TEST(Listado, CarpetaVaciaQueFaltaOQueEsArchivo) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("vacia").c_str(), 0777);
  t.escribir("archivo", "x");
  DWORD fin = 0;
  EXPECT_TRUE(listar(t.w("vacia"), &fin).empty());
  EXPECT_EQ(fin, ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindFirstFileExW(t.w("falta")).error(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileExW(t.w("archivo")).error(), ERROR_DIRECTORY);
  EXPECT_EQ(FindFirstFileExW("Q:\\").error(), ERROR_PATH_NOT_FOUND);
}

TEST(Atributos, LosQueLinuxNoTieneVanYVuelvenPorElXattr) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "x");
  ::mkdir(t.h("d").c_str(), 0777);
  if (!admite_xattr(t.h("f"))) GTEST_SKIP() << "the file system keeps no user xattrs";
  const DWORD extra = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_PINNED |
                      FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS | FILE_ATTRIBUTE_COMPRESSED;
  struct Caso {
    DWORD poner;
    DWORD leer;
  } casos[] = {
      {extra, extra},
      {extra | FILE_ATTRIBUTE_READONLY, extra | FILE_ATTRIBUTE_READONLY},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_HIDDEN},  // host bits are not stored
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
  };
  for (const auto& c : casos) {
    ASSERT_EQ(SetFileAttributesW(t.w("f"), c.poner), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesW(t.w("f")).valor_o(0), c.leer) << c.poner;
    struct stat st;
    ::stat(t.h("f").c_str(), &st);
    EXPECT_EQ((st.st_mode & 0222) == 0, (c.leer & FILE_ATTRIBUTE_READONLY) != 0) << c.poner;
  }
  // a folder's read-only bit is only a mark: the folder stays writable
  ASSERT_EQ(SetFileAttributesW(t.w("d"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  EXPECT_EQ(GetFileAttributesW(t.w("d")).valor_o(0),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(listar(t.w())["d"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(write_file_bytes(t.w("d\\nuevo"), "x"), ERROR_SUCCESS);
  EXPECT_EQ(SetFileAttributesW(t.w("falta"), FILE_ATTRIBUTE_HIDDEN), ERROR_FILE_NOT_FOUND);
}

TEST(Errores, LosCodigosQueDariaWindows) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "contenido");
  ::mkdir(t.h("llena").c_str(), 0777);
  t.escribir("llena/x", "x");
  t.escribir("ro", "guardado");
  ::chmod(t.h("ro").c_str(), 0444);
  struct Caso {
    const char* que;
    DWORD obtenido;
    DWORD esperado;
  } casos[] = {
      {"open missing file", Archivo::CreateFileW(t.w("falta"), GENERIC_READ, OPEN_EXISTING).error(), ERROR_FILE_NOT_FOUND},
      {"open in missing folder", Archivo::CreateFileW(t.w("no\\f"), GENERIC_READ, OPEN_EXISTING).error(), ERROR_PATH_NOT_FOUND},
      {"create new over existing", Archivo::CreateFileW(t.w("f"), GENERIC_WRITE, CREATE_NEW).error(), ERROR_FILE_EXISTS},
      {"open a folder as a file", Archivo::CreateFileW(t.w("llena"), GENERIC_READ, OPEN_EXISTING).error(), ERROR_ACCESS_DENIED},
      {"truncate a read-only file", Archivo::CreateFileW(t.w("ro"), GENERIC_WRITE, CREATE_ALWAYS).error(), ERROR_ACCESS_DENIED},
      {"delete a read-only file", DeleteFileW(t.w("ro")), ERROR_ACCESS_DENIED},
      {"delete a folder as a file", DeleteFileW(t.w("llena")), ERROR_ACCESS_DENIED},
      {"make an existing folder", CreateDirectoryW(t.w("llena")), ERROR_ALREADY_EXISTS},
      {"make a folder in a missing one", CreateDirectoryW(t.w("no\\d")), ERROR_PATH_NOT_FOUND},
      {"remove a full folder", RemoveDirectoryW(t.w("llena")), ERROR_DIR_NOT_EMPTY},
      {"remove a file as a folder", RemoveDirectoryW(t.w("f")), ERROR_DIRECTORY},
      {"move over existing", MoveFileExW(t.w("f"), t.w("ro"), 0), ERROR_ALREADY_EXISTS},
      {"move over read-only", MoveFileExW(t.w("f"), t.w("ro"), MOVEFILE_REPLACE_EXISTING), ERROR_ACCESS_DENIED},
      {"move a missing file", MoveFileExW(t.w("falta"), t.w("g"), 0), ERROR_FILE_NOT_FOUND},
      {"copy over existing", CopyFileW(t.w("f"), t.w("ro"), true), ERROR_FILE_EXISTS},
      {"unmapped drive", DeleteFileW("Q:\\x"), ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtenido, c.esperado) << c.que;
  EXPECT_EQ(t.leer("ro"), "guardado");
  EXPECT_EQ(t.leer("f"), "contenido");
  EXPECT_EQ(format_os_error(ERROR_ACCESS_DENIED), "Access is denied. (os error 5)");
}

TEST(Archivos, MoverCopiarYEnlazar) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "uno");
  t.escribir("g", "dos");
  ::mkdir(t.h("Carpeta").c_str(), 0777);
  EXPECT_EQ(MoveFileExW(t.w("f"), t.w("g"), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), ERROR_SUCCESS);
  EXPECT_EQ(t.leer("g"), "uno");
  EXPECT_FALSE(path_exists(t.w("f")));

  struct timespec viejo[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, t.h("g").c_str(), viejo, 0);
  ASSERT_EQ(CopyFileW(t.w("g"), t.w("carpeta\\copia"), true), ERROR_SUCCESS);
  EXPECT_EQ(t.leer("Carpeta/copia"), "uno");
  auto info = GetFileInformation(t.w("carpeta\\copia"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->escrito, FILETIME_UNIX_EPOCH + 1000000000ull * 10000000ull);  // CopyFile keeps the write time

  ASSERT_EQ(CreateHardLinkW(t.w("duro"), t.w("g")), ERROR_SUCCESS);
  EXPECT_EQ(GetFileInformation(t.w("g"))->enlaces, 2u);
  EXPECT_EQ(GetFileInformation(t.w("duro"))->id_archivo, GetFileInformation(t.w("g"))->id_archivo);
  EXPECT_EQ(GetFileInformation(t.w("g"))->serie_volumen, find_drive('T')->serie.value_or(1));

  ASSERT_EQ(CreateSymbolicLinkW(t.w("blando"), t.w("CARPETA")), ERROR_SUCCESS);
  EXPECT_EQ(final_path_name(t.w("BLANDO\\COPIA")).valor_o("?"), t.w("Carpeta\\copia"));
  EXPECT_TRUE(is_directory(t.w("blando")));
  EXPECT_EQ(GetFileAttributesW(t.w("blando")).valor_o(0) & FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(GetFileInformation(t.w("blando"), true)->atributos & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Archivos, BorrarUnArbolNoSigueEnlaces) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("fuera").c_str(), 0777);
  t.escribir("fuera/valioso", "x");
  ASSERT_EQ(create_directory_all(t.w("arbol\\a\\b")), ERROR_SUCCESS);
  EXPECT_EQ(create_directory_all(t.w("arbol\\a\\b")), ERROR_SUCCESS);  // present is fine
  t.escribir("arbol/a/b/f", "x");
  ASSERT_EQ(::symlink(t.h("fuera").c_str(), t.h("arbol/a/enlace").c_str()), 0);
  EXPECT_EQ(remove_directory_all(t.w("arbol")), ERROR_SUCCESS);
  EXPECT_FALSE(path_exists(t.w("arbol")));
  EXPECT_EQ(t.leer("fuera/valioso"), "x");
  // a link given as the folder is removed, not what it points to
  ASSERT_EQ(::symlink(t.h("fuera").c_str(), t.h("enlace").c_str()), 0);
  EXPECT_EQ(remove_directory_all(t.w("enlace")), ERROR_SUCCESS);
  EXPECT_EQ(t.leer("fuera/valioso"), "x");
}

TEST(FallosInyectados, LaEnesimaEscrituraFallaConElCodigoPedido) {
  prueba::UnidadDePrueba t;
  pruebas::limpiar_fallos();
  auto a = Archivo::CreateFileW(t.w("f"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_TRUE(a);
  pruebas::fallar_en(pruebas::Operacion::escribir, 2, ERROR_DISK_FULL);
  EXPECT_EQ(a->write_all("uno"), ERROR_SUCCESS);
  EXPECT_EQ(a->write_all("dos"), ERROR_DISK_FULL);
  EXPECT_EQ(a->write_all("tres"), ERROR_SUCCESS);  // only the second one
  pruebas::fallar_en(pruebas::Operacion::vaciar, 1, ERROR_IO_DEVICE, true);
  EXPECT_EQ(a->FlushFileBuffers(), ERROR_IO_DEVICE);
  EXPECT_EQ(a->FlushFileBuffers(), ERROR_IO_DEVICE);  // and every later one
  EXPECT_EQ(pruebas::llamadas(pruebas::Operacion::escribir), 3u);
  pruebas::fallar_en(pruebas::Operacion::renombrar, 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(MoveFileExW(t.w("f"), t.w("g"), 0), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(path_exists(t.w("f")));
  pruebas::limpiar_fallos();
  EXPECT_EQ(a->FlushFileBuffers(), ERROR_SUCCESS);
  a->close();
  EXPECT_EQ(t.leer("f"), "unotres");
}

TEST(Archivos, LeerEscribirYPosicion) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(write_file_bytes(t.w("f"), std::string("a\0b", 3)), ERROR_SUCCESS);
  EXPECT_EQ(read_file_bytes(t.w("F")).valor_o(""), std::string("a\0b", 3));
  auto a = Archivo::CreateFileW(t.w("f"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetFileSizeEx().valor_o(0), 3u);
  char c = 0;
  EXPECT_EQ(a->read_at(2, &c, 1).valor_o(0), 1u);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(a->FlushFileBuffers(), ERROR_ACCESS_DENIED);  // read handle
  EXPECT_EQ(a->WriteFile("x", 1).error(), ERROR_ACCESS_DENIED);
  auto espacio = GetDiskFreeSpaceExW(t.raiz());
  ASSERT_TRUE(espacio);
  EXPECT_GT(espacio->total, 0u);
  EXPECT_LE(espacio->libre_para_usuario, espacio->libre);
}

}  // namespace
