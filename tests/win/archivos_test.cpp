/*
 * These tests build files, folders and links in a scratch area and check that the win layer
 * reports and changes them as Windows would. In most of them one side prepares the state and the
 * other verifies it: t.h() gives the host path for POSIX calls, t.w() the drive path for the win
 * functions, and t.escribir() and t.leer() work on host names. Listings go through listar(), which
 * drains a search into a map. Injected failures are state shared by the whole process, so the
 * tests that set them clear them before they end.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "win/vista.h"

namespace {

using namespace win;

// Drains a whole listing into a map keyed by name. A folder that cannot be opened records a
// failure and gives an empty map, with error_final left untouched. A name reported twice also
// fails the test, because emplace refuses the second one instead of hiding it.
std::map<std::string, WIN32_FIND_DATAW> listar(const std::string& carpeta, DWORD* error_final = nullptr,
                                               DatosListado datos = DatosListado::completos) {
  std::map<std::string, WIN32_FIND_DATAW> r;
  auto h = FindFirstFileExW(carpeta, datos);
  EXPECT_TRUE(h) << carpeta << " " << h.error();
  if (!h) return r;
  WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) EXPECT_TRUE(r.emplace(d.cFileName, d).second) << "twice: " << d.cFileName;
  // FindNextFileW gives false both at the end and on an error, so the code left in the handle is
  // what tells them apart; callers expect kErrorNoMoreFiles for a complete listing.
  if (error_final) *error_final = h->error();
  return r;
}

// Probes by doing: the attribute is set and then removed, and both must succeed. The removal runs
// only after a successful set, so a file that passes the probe is left without the extra
// attribute.
bool admite_xattr(const std::string& host) {
  return ::setxattr(host.c_str(), "user.quorvane.prueba", "1", 1, 0) == 0 &&
         ::removexattr(host.c_str(), "user.quorvane.prueba") == 0;
}

TEST(Listado, UnaEntradaPorArchivoConTamanoAtributosYEnlaceComoReparse) {
  prueba::UnidadDePrueba t;
  t.escribir("a.txt", "hola!");
  ::mkdir(t.h("sub").c_str(), 0777);
  t.escribir("sub/dentro.bin", std::string(10000, 'x'));
  // The target is relative, so it is resolved from the folder that holds the link and points to
  // the "sub" beside it.
  ASSERT_EQ(::symlink("sub", t.h("enlace").c_str()), 0);
  t.escribir("solo.txt", "r");
  ::chmod(t.h("solo.txt").c_str(), 0444);

  DWORD fin = 0;
  auto l = listar(t.w(), &fin);
  EXPECT_EQ(fin, kErrorNoMoreFiles);
  ASSERT_EQ(l.size(), 4u);  // no "." or "..", and the link's target is not listed through it
  // operator[] adds a blank entry for an absent name, so a missing file shows here as a wrong
  // value and not as a crash.
  EXPECT_EQ(l["a.txt"].nFileSize, 5u);
  EXPECT_EQ(l["a.txt"].dwFileAttributes, kFileAttributeNormal);
  EXPECT_GT(l["a.txt"].ftLastWriteTime, kFiletimeUnixEpoch);
  EXPECT_NE(l["a.txt"].ftCreationTime, 0u);
  EXPECT_EQ(l["sub"].dwFileAttributes & kFileAttributeDirectory, kFileAttributeDirectory);
  EXPECT_EQ(l["sub"].nFileSize, 0u);
  // Both bits are masked but only the reparse bit is expected: the link must not carry the
  // directory bit even though its target is a folder.
  EXPECT_EQ(l["enlace"].dwFileAttributes & (kFileAttributeReparsePoint | kFileAttributeDirectory),
            kFileAttributeReparsePoint);
  EXPECT_EQ(l["enlace"].dwReserved0, kIoReparseTagSymlink);
  EXPECT_EQ(l["solo.txt"].dwFileAttributes, kFileAttributeReadonly);

  auto sub = listar(t.w("SUB\\*"));  // the pattern form and another case
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub["dentro.bin"].nFileSize, 10000u);
  // Only a lower bound, since the space given to 10000 bytes depends on the block size of the
  // host's file system.
  EXPECT_GE(sub["dentro.bin"].allocated, 8192u);
}

// Tag values as Windows' headers define them: the bit that says "another
// name" makes a link, whatever else the tag is; without the reparse attribute
// a stale tag means nothing.
TEST(Enlaces, SoloLosPuntosQueNombranOtroLugarSonEnlaces) {
  struct Caso {
    DWORD atributos, etiqueta;
    bool enlace;
  };
  // The deciding bit is 0x20000000. A tag starting with 0xA (binary 1010) has it, while one
  // starting with 0x8 (1000) or 0x9 (1001) does not. The last two rows carry link tags without the
  // reparse attribute and must give false.
  const Caso casos[] = {
      {kFileAttributeReparsePoint, 0xA000000C, true},                            // symbolic link
      {kFileAttributeReparsePoint | kFileAttributeDirectory, 0xA0000003, true},  // junction
      {kFileAttributeReparsePoint, 0xA000001D, true},                            // WSL symbolic link
      {kFileAttributeReparsePoint, 0x80000013, false},                           // deduplicated file
      {kFileAttributeReparsePoint, 0x80000017, false},                           // compressed (WOF)
      {kFileAttributeReparsePoint, 0x9000601A, false},                           // cloud placeholder
      {kFileAttributeReparsePoint, 0x8000001B, false},                           // app execution alias
      {kFileAttributeNormal, 0xA000000C, false},
      {kFileAttributeDirectory, 0xA0000003, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(is_link(c.atributos, c.etiqueta), c.enlace) << std::hex << c.atributos << " " << c.etiqueta;
    // The same pair goes through the find-data and file-information overloads too, so the three
    // forms of is_link cannot drift apart.
    WIN32_FIND_DATAW d;
    d.dwFileAttributes = c.atributos;
    d.dwReserved0 = c.etiqueta;
    InfoArchivo i;
    i.atributos = c.atributos;
    i.etiqueta_reparse = c.etiqueta;
    EXPECT_EQ(is_link(d), c.enlace);
    EXPECT_EQ(is_link(i), c.enlace);
  }

  prueba::UnidadDePrueba t;
  ::mkdir(t.h("sub").c_str(), 0777);
  ASSERT_EQ(::symlink("sub", t.h("enlace").c_str()), 0);
  auto l = listar(t.w());
  EXPECT_TRUE(is_link(l["enlace"]));
  EXPECT_FALSE(is_link(l["sub"]));
  // The second argument decides whose data comes back: false describes the link itself, true what
  // it leads to. The same path is therefore a link in the first answer and a plain folder in the
  // second.
  auto propio = GetFileInformation(t.w("enlace"), false), destino = GetFileInformation(t.w("enlace"), true);
  ASSERT_TRUE(propio && destino);
  EXPECT_TRUE(is_link(*propio));
  EXPECT_FALSE(is_link(*destino));
}

// The lighter listings give the same names, folder and link bits; sizes only
// where asked, and never the stored attribute bits.
TEST(Listado, LasFormasLivianasDanLoQuePrometen) {
  prueba::UnidadDePrueba t;
  t.escribir("oculto.txt", "hola!");
  ::mkdir(t.h("sub").c_str(), 0777);
  ASSERT_EQ(::symlink("sub", t.h("enlace").c_str()), 0);
  // The hidden bit needs a user xattr on the host. Without that support only the checks that
  // depend on the bit are dropped; names, sizes and link bits are still compared.
  const bool con_xattr = admite_xattr(t.h("oculto.txt"));
  if (con_xattr) {
    ASSERT_EQ(SetFileAttributesW(t.w("oculto.txt"), kFileAttributeHidden), kErrorSuccess);
  }

  const auto completos = listar(t.w());
  const auto tamanos = listar(t.w(), nullptr, DatosListado::tamanos);
  const auto sin_guardado = listar(t.w(), nullptr, DatosListado::tamanos_sin_guardado);
  const auto nombres = listar(t.w(), nullptr, DatosListado::nombres);
  ASSERT_EQ(completos.size(), 3u);
  const DWORD forma = kFileAttributeDirectory | kFileAttributeReparsePoint;
  // Equal sizes plus at(), which throws for an absent name, prove that each lighter listing holds
  // exactly the names of the full one.
  for (const auto* l : {&tamanos, &sin_guardado, &nombres}) {
    ASSERT_EQ(l->size(), 3u);
    for (const auto& [nombre, d] : completos) {
      EXPECT_EQ(l->at(nombre).dwFileAttributes & forma, d.dwFileAttributes & forma) << nombre;
      EXPECT_EQ(l->at(nombre).dwReserved0, d.dwReserved0) << nombre;
    }
  }
  if (con_xattr) {
    EXPECT_EQ(completos.at("oculto.txt").dwFileAttributes, kFileAttributeHidden);
  }
  // Where the hidden bit was stored, the full listing shows it and this one still says normal: the
  // lighter forms trade the stored bits away.
  EXPECT_EQ(tamanos.at("oculto.txt").dwFileAttributes, kFileAttributeNormal);
  EXPECT_EQ(tamanos.at("oculto.txt").nFileSize, 5u);
  EXPECT_EQ(tamanos.at("oculto.txt").ftLastWriteTime, completos.at("oculto.txt").ftLastWriteTime);
  EXPECT_EQ(sin_guardado.at("oculto.txt").dwFileAttributes, kFileAttributeNormal);
  EXPECT_EQ(sin_guardado.at("oculto.txt").nFileSize, 5u);
  EXPECT_EQ(sin_guardado.at("oculto.txt").ftLastWriteTime, completos.at("oculto.txt").ftLastWriteTime);
  // The file holds 5 bytes, so zero here means that the size was not asked for, not that the file
  // is empty.
  EXPECT_EQ(nombres.at("oculto.txt").nFileSize, 0u);
}

TEST(Listado, CarpetaVaciaQueFaltaOQueEsArchivo) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("vacia").c_str(), 0777);
  t.escribir("archivo", "x");
  DWORD fin = 0;
  // An empty folder is a successful search that ends at once. The errors below come from opening
  // the search: a missing folder, a file given as a folder, and a drive that is not mapped.
  EXPECT_TRUE(listar(t.w("vacia"), &fin).empty());
  EXPECT_EQ(fin, kErrorNoMoreFiles);
  EXPECT_EQ(FindFirstFileExW(t.w("falta")).error(), kErrorPathNotFound);
  EXPECT_EQ(FindFirstFileExW(t.w("archivo")).error(), kErrorDirectory);
  EXPECT_EQ(FindFirstFileExW("Q:\\").error(), kErrorPathNotFound);
}

TEST(Atributos, LosQueLinuxNoTieneVanYVuelvenPorElXattr) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "x");
  ::mkdir(t.h("d").c_str(), 0777);
  if (!admite_xattr(t.h("f"))) GTEST_SKIP() << "the file system keeps no user xattrs";
  const DWORD extra = kFileAttributeHidden | kFileAttributeSystem | kFileAttributeOffline | kFileAttributePinned |
                      kFileAttributeRecallOnDataAccess | kFileAttributeCompressed;
  // poner is what is asked for and leer what must be read back; they differ where a requested bit
  // describes the object itself and cannot be set.
  struct Caso {
    DWORD poner;
    DWORD leer;
  } casos[] = {
      {extra, extra},
      {extra | kFileAttributeReadonly, extra | kFileAttributeReadonly},
      {kFileAttributeHidden | kFileAttributeDirectory, kFileAttributeHidden},  // host bits are not stored
      {kFileAttributeNormal, kFileAttributeNormal},
  };
  // The rows act on one file in order, so each must replace what the row before left. The third
  // has to clear the read-only bit of the second, and the last has to clear everything.
  for (const auto& c : casos) {
    ASSERT_EQ(SetFileAttributesW(t.w("f"), c.poner), kErrorSuccess);
    // A failed query reads as 0, which no row expects, so it cannot pass unnoticed.
    EXPECT_EQ(GetFileAttributesW(t.w("f")).valor_o(0), c.leer) << c.poner;
    struct stat st;
    ::stat(t.h("f").c_str(), &st);
    // Read-only on a file is kept in the host's mode: all three write bits (0222) are clear
    // exactly when the attribute is expected.
    EXPECT_EQ((st.st_mode & 0222) == 0, (c.leer & kFileAttributeReadonly) != 0) << c.poner;
  }
  // a folder's read-only bit is only a mark: the folder stays writable
  ASSERT_EQ(SetFileAttributesW(t.w("d"), kFileAttributeReadonly | kFileAttributeHidden), kErrorSuccess);
  EXPECT_EQ(GetFileAttributesW(t.w("d")).valor_o(0),
            kFileAttributeDirectory | kFileAttributeReadonly | kFileAttributeHidden);
  // The listing and the direct query must agree on the stored bits of a folder.
  EXPECT_EQ(listar(t.w())["d"].dwFileAttributes,
            kFileAttributeDirectory | kFileAttributeReadonly | kFileAttributeHidden);
  EXPECT_EQ(write_file_bytes(t.w("d\\nuevo"), "x"), kErrorSuccess);
  EXPECT_EQ(SetFileAttributesW(t.w("falta"), kFileAttributeHidden), kErrorFileNotFound);
}

TEST(Errores, LosCodigosQueDariaWindows) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "contenido");
  ::mkdir(t.h("llena").c_str(), 0777);
  t.escribir("llena/x", "x");
  t.escribir("ro", "guardado");
  ::chmod(t.h("ro").c_str(), 0444);
  // The calls run while the array is being built, from top to bottom, and the loop below only
  // compares codes. Each call is expected to be refused, so every row finds the same files as the
  // first.
  struct Caso {
    const char* que;
    DWORD obtenido;
    DWORD esperado;
  } casos[] = {
      {"open missing file", Archivo::CreateFileW(t.w("falta"), kGenericRead, kOpenExisting).error(),
       kErrorFileNotFound},
      {"open in missing folder", Archivo::CreateFileW(t.w("no\\f"), kGenericRead, kOpenExisting).error(),
       kErrorPathNotFound},
      {"create new over existing", Archivo::CreateFileW(t.w("f"), kGenericWrite, kCreateNew).error(), kErrorFileExists},
      {"open a folder as a file", Archivo::CreateFileW(t.w("llena"), kGenericRead, kOpenExisting).error(),
       kErrorAccessDenied},
      {"truncate a read-only file", Archivo::CreateFileW(t.w("ro"), kGenericWrite, kCreateAlways).error(),
       kErrorAccessDenied},
      {"delete a read-only file", DeleteFileW(t.w("ro")), kErrorAccessDenied},
      {"delete a folder as a file", DeleteFileW(t.w("llena")), kErrorAccessDenied},
      {"make an existing folder", CreateDirectoryW(t.w("llena")), kErrorAlreadyExists},
      {"make a folder in a missing one", CreateDirectoryW(t.w("no\\d")), kErrorPathNotFound},
      {"remove a full folder", RemoveDirectoryW(t.w("llena")), kErrorDirNotEmpty},
      {"remove a file as a folder", RemoveDirectoryW(t.w("f")), kErrorDirectory},
      {"move over existing", MoveFileExW(t.w("f"), t.w("ro"), 0), kErrorAlreadyExists},
      {"move over read-only", MoveFileExW(t.w("f"), t.w("ro"), kMovefileReplaceExisting), kErrorAccessDenied},
      {"move a missing file", MoveFileExW(t.w("falta"), t.w("g"), 0), kErrorFileNotFound},
      {"copy over existing", CopyFileW(t.w("f"), t.w("ro"), true), kErrorFileExists},
      {"unmapped drive", DeleteFileW("Q:\\x"), kErrorPathNotFound},
  };
  for (const auto& c : casos) EXPECT_EQ(c.obtenido, c.esperado) << c.que;
  // A refused truncate, move, copy or delete must also leave the contents alone, which the codes
  // by themselves do not show.
  EXPECT_EQ(t.leer("ro"), "guardado");
  EXPECT_EQ(t.leer("f"), "contenido");
  EXPECT_EQ(format_os_error(kErrorAccessDenied), "Access is denied. (os error 5)");
}

TEST(Archivos, MoverCopiarYEnlazar) {
  prueba::UnidadDePrueba t;
  t.escribir("f", "uno");
  t.escribir("g", "dos");
  ::mkdir(t.h("Carpeta").c_str(), 0777);
  EXPECT_EQ(MoveFileExW(t.w("f"), t.w("g"), kMovefileReplaceExisting | kMovefileWriteThrough), kErrorSuccess);
  EXPECT_EQ(t.leer("g"), "uno");
  EXPECT_FALSE(path_exists(t.w("f")));

  // The first element is the access time and the second the write time, both set to 1,000,000,000
  // seconds after the Unix epoch.
  struct timespec viejo[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, t.h("g").c_str(), viejo, 0);
  // The copy is asked for under "carpeta" and read back as "Carpeta", the exact host name: the
  // existing folder must be matched by case-insensitive lookup. The last argument forbids
  // replacing a file.
  ASSERT_EQ(CopyFileW(t.w("g"), t.w("carpeta\\copia"), true), kErrorSuccess);
  EXPECT_EQ(t.leer("Carpeta/copia"), "uno");
  auto info = GetFileInformation(t.w("carpeta\\copia"));
  ASSERT_TRUE(info);
  // File times count units of 100 ns, so the seconds are multiplied by 10,000,000 and added to the
  // value that stands for 1970.
  EXPECT_EQ(info->escrito, kFiletimeUnixEpoch + 1000000000ull * 10000000ull);  // CopyFile keeps the write time

  // The new name comes first and the existing file second, the reverse of CopyFileW. Afterwards
  // both names share one file id and a link count of 2.
  ASSERT_EQ(CreateHardLinkW(t.w("duro"), t.w("g")), kErrorSuccess);
  EXPECT_EQ(GetFileInformation(t.w("g"))->enlaces, 2u);
  EXPECT_EQ(GetFileInformation(t.w("duro"))->id_archivo, GetFileInformation(t.w("g"))->id_archivo);
  EXPECT_EQ(GetFileInformation(t.w("g"))->serie_volumen, find_drive('T')->serie.value_or(1));

  ASSERT_EQ(CreateSymbolicLinkW(t.w("blando"), t.w("CARPETA")), kErrorSuccess);
  // The result must carry the names as stored on disk and the link replaced by its target, however
  // the request was typed.
  EXPECT_EQ(final_path_name(t.w("BLANDO\\COPIA")).valor_o("?"), t.w("Carpeta\\copia"));
  EXPECT_TRUE(is_directory(t.w("blando")));
  // A plain attribute query describes the link, while is_directory and the query with true look at
  // the folder behind it.
  EXPECT_EQ(GetFileAttributesW(t.w("blando")).valor_o(0) & kFileAttributeReparsePoint, kFileAttributeReparsePoint);
  EXPECT_TRUE(GetFileInformation(t.w("blando"), true)->atributos & kFileAttributeDirectory);
}

TEST(Archivos, BorrarUnArbolNoSigueEnlaces) {
  prueba::UnidadDePrueba t;
  ::mkdir(t.h("fuera").c_str(), 0777);
  t.escribir("fuera/valioso", "x");
  ASSERT_EQ(create_directory_all(t.w("arbol\\a\\b")), kErrorSuccess);
  EXPECT_EQ(create_directory_all(t.w("arbol\\a\\b")), kErrorSuccess);  // present is fine
  t.escribir("arbol/a/b/f", "x");
  // The link sits inside the tree and points outside it. Deleting through it would take "valioso",
  // so it has to be removed as an entry of its own.
  ASSERT_EQ(::symlink(t.h("fuera").c_str(), t.h("arbol/a/enlace").c_str()), 0);
  EXPECT_EQ(remove_directory_all(t.w("arbol")), kErrorSuccess);
  EXPECT_FALSE(path_exists(t.w("arbol")));
  EXPECT_EQ(t.leer("fuera/valioso"), "x");
  // a link given as the folder is removed, not what it points to
  ASSERT_EQ(::symlink(t.h("fuera").c_str(), t.h("enlace").c_str()), 0);
  EXPECT_EQ(remove_directory_all(t.w("enlace")), kErrorSuccess);
  EXPECT_EQ(t.leer("fuera/valioso"), "x");
}

TEST(FallosInyectados, LaEnesimaEscrituraFallaConElCodigoPedido) {
  prueba::UnidadDePrueba t;
  // Starts from a known state, since a failure armed earlier would shift the counts below.
  pruebas::limpiar_fallos();
  auto a = Archivo::CreateFileW(t.w("f"), kGenericWrite, kCreateAlways);
  ASSERT_TRUE(a);
  // Arms the second write from here: "uno" passes, "dos" fails and "tres" passes again. With a
  // further argument of true, as for the flush below, the failure stays until it is cleared.
  pruebas::fallar_en(pruebas::Operacion::escribir, 2, kErrorDiskFull);
  EXPECT_EQ(a->write_all("uno"), kErrorSuccess);
  EXPECT_EQ(a->write_all("dos"), kErrorDiskFull);
  EXPECT_EQ(a->write_all("tres"), kErrorSuccess);  // only the second one
  pruebas::fallar_en(pruebas::Operacion::vaciar, 1, kErrorIoDevice, true);
  EXPECT_EQ(a->FlushFileBuffers(), kErrorIoDevice);
  EXPECT_EQ(a->FlushFileBuffers(), kErrorIoDevice);  // and every later one
  // The failed write counts as a call too, so the total is 3 and not 2.
  EXPECT_EQ(pruebas::llamadas(pruebas::Operacion::escribir), 3u);
  pruebas::fallar_en(pruebas::Operacion::renombrar, 1, kErrorAccessDenied);
  EXPECT_EQ(MoveFileExW(t.w("f"), t.w("g"), 0), kErrorAccessDenied);
  // The injected failure must stop the move before anything changes, so the old name is still
  // there.
  EXPECT_TRUE(path_exists(t.w("f")));
  pruebas::limpiar_fallos();
  EXPECT_EQ(a->FlushFileBuffers(), kErrorSuccess);
  a->close();
  // The refused "dos" left no bytes and did not move the position, so "tres" follows "uno"
  // directly.
  EXPECT_EQ(t.leer("f"), "unotres");
}

TEST(Archivos, LeerEscribirYPosicion) {
  prueba::UnidadDePrueba t;
  // The length is given because a plain literal would end at the zero byte and test only "a".
  ASSERT_EQ(write_file_bytes(t.w("f"), std::string("a\0b", 3)), kErrorSuccess);
  EXPECT_EQ(read_file_bytes(t.w("F")).valor_o(""), std::string("a\0b", 3));
  auto a = Archivo::CreateFileW(t.w("f"), kGenericRead, kOpenExisting);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetFileSizeEx().valor_o(0), 3u);
  char c = 0;
  // Offset 2 is the third byte, past the embedded zero.
  EXPECT_EQ(a->read_at(2, &c, 1).valor_o(0), 1u);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(a->FlushFileBuffers(), kErrorAccessDenied);  // read handle
  EXPECT_EQ(a->WriteFile("x", 1).error(), kErrorAccessDenied);
  auto espacio = GetDiskFreeSpaceExW(t.raiz());
  ASSERT_TRUE(espacio);
  EXPECT_GT(espacio->total, 0u);
  // Quotas or reserved blocks can keep part of the free space from the user, so the user's share
  // may be smaller but not larger.
  EXPECT_LE(espacio->libre_para_usuario, espacio->libre);
}

// A view gives the file's bytes as they are; an empty file an empty view;
// a closed handle and an injected read failure their errors.
TEST(Archivos, VistaDeUnArchivoEntero) {
  prueba::UnidadDePrueba t;
  std::string datos(200'000, '\0');
  // The i / 300 term keeps pages from repeating: byte 0 is 0 but byte 4096 is 13, so a misplaced
  // page would show. The length is no multiple of 4096, so the view must also end inside a page.
  for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = char(i * 7 + i / 300);
  ASSERT_EQ(write_file_bytes(t.w("f"), datos), kErrorSuccess);
  ASSERT_EQ(write_file_bytes(t.w("vacio"), ""), kErrorSuccess);
  auto a = Archivo::CreateFileW(t.w("f"), kGenericRead, kOpenExisting);
  ASSERT_TRUE(a);
  auto v = VistaArchivo::MapViewOfFile(*a);
  ASSERT_TRUE(v);
  // The view has to outlive the handle it was made from; its bytes are compared only after this
  // close.
  a->close();
  VistaArchivo movida = std::move(*v);
  // Moving hands the mapping over and leaves the source empty, so only one object still refers to
  // it.
  EXPECT_TRUE(v->bytes().empty());
  EXPECT_EQ(movida.bytes(), datos);
  auto e = Archivo::CreateFileW(t.w("vacio"), kGenericRead, kOpenExisting);
  ASSERT_TRUE(e);
  auto ve = VistaArchivo::MapViewOfFile(*e);
  ASSERT_TRUE(ve);
  // The system refuses to map zero bytes, so an empty file must be answered as a success with no
  // bytes.
  EXPECT_TRUE(ve->bytes().empty());
  EXPECT_EQ(VistaArchivo::MapViewOfFile(*a).error(), kErrorInvalidHandle);
  // Mapping counts as a read for the injected failures, so this makes the next view fail although
  // the handle is good.
  pruebas::fallar_en(pruebas::Operacion::leer, 1, kErrorIoDevice);
  EXPECT_EQ(VistaArchivo::MapViewOfFile(*e).error(), kErrorIoDevice);
  pruebas::limpiar_fallos();
}

TEST(Archivos, SinBufferLeePasandoDeLaCache) {
  prueba::UnidadDePrueba t;
  std::string datos(16384, 'a');
  // Only the second 4096-byte block holds 'b', so a read that lands elsewhere would bring back an
  // 'a'.
  datos.replace(4096, 4096, std::string(4096, 'b'));
  ASSERT_EQ(write_file_bytes(t.w("f"), datos), kErrorSuccess);
  auto a = Archivo::CreateFileW(t.w("f"), kGenericRead, kOpenExisting, kFileFlagNoBuffering);
  ASSERT_TRUE(a);
  // The open may succeed without direct access, so the descriptor's own flags decide whether the
  // rest can be tested.
  if (!(::fcntl(a->descriptor_for_layer(), F_GETFL) & O_DIRECT))
    GTEST_SKIP() << "this file system reads through its cache only";
  // Direct reads need the buffer's address aligned as well as the offset and length; make_unique
  // honours this alignment.
  struct alignas(4096) Bloque {
    char b[4096];
  };
  auto bloque = std::make_unique<Bloque>();
  ASSERT_EQ(a->read_at(4096, bloque->b, 4096).valor_o(0), 4096u);
  EXPECT_EQ(std::string(bloque->b, 4096), std::string(4096, 'b'));
  // As Windows demands of an unbuffered handle: whole sectors or nothing.
  EXPECT_EQ(a->read_at(1, bloque->b, 4096).error(), kErrorInvalidParameter);
  // Offset 0 and length 512 are acceptable here, so the refusal can only come from the address,
  // which is one byte off.
  EXPECT_EQ(a->read_at(0, bloque->b + 1, 512).error(), kErrorInvalidParameter);
}

}  // namespace
