// What a new-disk move offers of one disk: the user folders on it, the other
// top-level folders of its non-system drives largest first, sizes as find
// sums them less what is only in the cloud.
#include "mudanza/opciones.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "idioma/idioma.h"
#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

std::string shell(const std::string& o) { return externo::salida_entera(o); }
// Single quotes keep the shell from expanding the $ in "$RECYCLE.BIN" and from splitting names
// with spaces.
std::string q(const std::string& h) { return "'" + h + "'"; }

// Each letter becomes a partition of its own; the letters are what tie a physical disk to the
// drives built by drive().
salud::PhysicalDisk disk(std::uint32_t numero, std::vector<std::string> letras, bool sistema = false) {
  salud::PhysicalDisk d;
  d.numero = numero;
  d.es_sistema = sistema;
  for (auto& l : letras) {
    salud::DiskPartition p;
    p.letra = std::move(l);
    d.particiones.push_back(std::move(p));
  }
  return d;
}

plataforma::Disco drive(std::string letra, bool sistema = false) {
  plataforma::Disco d;
  d.letra = letra;
  d.raiz = letra + "\\";
  d.clase = "fijo";
  d.es_sistema = sistema;
  return d;
}

// The bytes find counts below `h`, less the files whose stored bits say offline.
std::uint64_t find_bytes(const std::string& h) {
  std::uint64_t r = 0;
  const std::string lista = shell("find " + q(h) + " -type f -printf '%s %p\\n'");
  std::size_t i = 0;
  while (i < lista.size()) {
    const auto fin = lista.find('\n', i);
    const std::string linea = lista.substr(i, fin - i);
    i = fin + 1;
    // The first blank ends the size, so blanks within the path stay in the path.
    const auto blanco = linea.find(' ');
    const std::string ruta = linea.substr(blanco + 1);
    char buf[64] = {};
    // getxattr adds no terminator; reading one byte less than the zeroed buffer leaves one in
    // place for stoul.
    const auto n = ::getxattr(ruta.c_str(), "user.quorvane.atributos", buf, sizeof buf - 1);
    // A file without the attribute gives -1 and is counted. The value is decimal text: 0x400000 is
    // stored as "4194304".
    if (n > 0 && (std::stoul(buf) & (0x1000 | 0x400000))) continue;
    r += std::stoull(linea.substr(0, blanco));
  }
  return r;
}

TEST(Opciones, WhatIsOfferedOfADisk) {
  idioma::set_language("es");
  prueba::UnidadDePrueba u('D');
  // truncate sets the length without writing data, so gigabyte files cost almost no disk space
  // while find still reports their full size.
  const auto sparse = [&](const std::string& rel, const char* tam) {
    shell("mkdir -p \"$(dirname " + q(u.h(rel)) + ")\" && truncate -s " + tam + " " + q(u.h(rel)));
  };
  sparse("Fotos/2019/a.jpg", "1G");
  sparse("Fotos/b.jpg", "1G");
  sparse("Juegos/j.bin", "1G");
  // At 5M each, these are larger than "Nube", which is offered, so it is their names and not their
  // size that keep them out.
  for (const char* n : {"$RECYCLE.BIN/x", "System Volume Information/x", "Quorvane - Archivo/x",
                        "Quorvane - movido desde C/x", ".oculta/x"})
    sparse(n, "5M");
  shell("mkdir -p " + q(u.h("Vacía")));
  // 900K here plus 200K in the cloud makes 1100K and the folder is offered, while "Poco" with 900K
  // alone is not: the cloud bytes count towards the minimum size.
  sparse("Nube/local.bin", "900K");
  sparse("Nube/lejos.bin", "200K");
  ASSERT_EQ(shell("setfattr -n user.quorvane.atributos -v " + std::to_string(0x400000) + " " +
                  q(u.h("Nube/lejos.bin")) + " && echo ok"),
            "ok\n");
  sparse("Poco/solo.bin", "900K");
  // "Datos" holds a user folder, so it is not offered itself, even with 4M of other data in it;
  // "Documentos" is offered in its own right.
  sparse("Datos/Documentos/carta.txt", "3M");
  sparse("Datos/otro.bin", "4M");
  // A junction to elsewhere counts nothing behind it.
  shell("mkdir -p " + q(u.h("fuera")) + " && truncate -s 512M " + q(u.h("fuera/grande")) + " && ln -s " +
        q(u.h("fuera")) + " " + q(u.h("Juegos/enlace")));

  plataforma::UserShellFolder docs{"Personal", "Documentos", "Documents", u.w("Datos\\Documentos")};
  // This folder lies on C:, which belongs to disk 0, so it must not show up among the options of
  // disk 1.
  plataforma::UserShellFolder musica{"My Music", "Música", "Music", "C:\\Users\\x\\Music"};
  const std::vector<salud::PhysicalDisk> discos = {disk(0, {"C:"}, true), disk(1, {"D:"})};
  const std::vector<plataforma::Disco> unidades = {drive("C:", true), drive("D:")};
  const auto r = mudanza::new_disk_move_options(1, discos, unidades, {musica, docs});
  EXPECT_FALSE(r.es_sistema);
  EXPECT_EQ(r.unidades, std::vector<std::string>{"D:"});
  std::vector<std::string> nombres;
  for (const auto& c : r.carpetas) nombres.push_back(c.nombre + "|" + c.tipo);
  // User folders come first, then the rest by size: 2G, 1G, 512M and "Nube". "fuera" is listed as
  // a top-level folder in its own right, not through the link in "Juegos".
  EXPECT_EQ(nombres, (std::vector<std::string>{"Documentos|usuario", "Fotos|carpeta", "Juegos|carpeta", "fuera|carpeta",
                                               "Nube|carpeta"}));
  // The checks below index up to 4, so a shorter list has to stop the test here.
  ASSERT_EQ(r.carpetas.size(), 5u);
  EXPECT_EQ(r.carpetas[0].ruta, u.w("Datos\\Documentos"));
  EXPECT_EQ(r.carpetas[1].bytes, find_bytes(u.h("Fotos")));
  EXPECT_EQ(r.carpetas[1].archivos, 2u);
  EXPECT_EQ(r.carpetas[2].bytes, find_bytes(u.h("Juegos")));  // find does not follow the link either
  // Cloud bytes are reported apart from the local ones, and the file count likewise covers just
  // the local file.
  EXPECT_EQ(r.carpetas[4].bytes, 900u * 1024);
  EXPECT_EQ(r.carpetas[4].en_la_nube, 200u * 1024);
  EXPECT_EQ(r.carpetas[4].archivos, 1u);
  EXPECT_EQ(r.carpetas[4].bytes, find_bytes(u.h("Nube")));

  // In English the user folder has its English name; the system disk offers only user folders.
  idioma::set_language("en");
  EXPECT_EQ(mudanza::new_disk_move_options(1, discos, unidades, {docs}).carpetas[0].nombre, "Documents");
  idioma::set_language("es");
  // Disk number 1 is the sole element of this list, at index 0, so the disk must be found by its
  // number and not its position. "Fotos" and the other folders are still there but are not
  // offered.
  const auto sistema = mudanza::new_disk_move_options(1, {disk(1, {"D:"}, true)}, {drive("D:", true)}, {docs});
  EXPECT_TRUE(sistema.es_sistema);
  ASSERT_EQ(sistema.carpetas.size(), 1u);
  EXPECT_EQ(sistema.carpetas[0].tipo, "usuario");
  // A disk no drive lies on.
  const auto nada = mudanza::new_disk_move_options(7, discos, unidades, {docs});
  EXPECT_TRUE(nada.carpetas.empty());
  EXPECT_TRUE(nada.unidades.empty());
}

}  // namespace
