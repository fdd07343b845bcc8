#include "generar_historial.h"

#include <string>

namespace banco {

std::vector<lib::Accion> large_journal(std::size_t items_grandes, std::size_t pequenas) {
  std::vector<lib::Accion> l;
  l.reserve(pequenas + 1);
  lib::Accion grande;
  grande.id = pequenas + 1;
  grande.fecha = 1700000000 + pequenas * 60;
  grande.titulo = "Archivos temporales de la aplicación de Fotos";
  grande.tipo = "papelera";
  grande.regla = "temp_usuario";
  grande.se_puede_deshacer = true;
  grande.items.reserve(items_grandes);
  for (std::size_t i = 0; i < items_grandes; ++i) {
    auto n = std::to_string(i);
    lib::ItemAccion it;
    it.ruta =
        "C:\\Users\\ana\\AppData\\Local\\Packages\\Microsoft.Windows.Photos_8wekyb3d8bbwe\\LocalState\\"
        "PhotosAppTile\\caché\\miniaturas\\" +
        n + "\\miniatura-" + n + ".jpg";
    it.bytes = 4096 + i * 37 % 900000;
    it.canonica =
        "C:\\USERS\\ANA\\APPDATA\\LOCAL\\PACKAGES\\MICROSOFT.WINDOWS.PHOTOS_8WEKYB3D8BBWE\\LOCALSTATE\\"
        "PHOTOSAPPTILE\\CACHÉ\\MINIATURAS\\" +
        n + "\\MINIATURA-" + n + ".JPG";
    grande.bytes += it.bytes;
    grande.items.push_back(std::move(it));
  }
  grande.fallidos = {"C:\\Users\\ana\\AppData\\Local\\Temp\\bloqueado.tmp: está en uso por otro programa"};
  l.push_back(std::move(grande));
  for (std::size_t k = 0; k < pequenas; ++k) {
    std::size_t id = pequenas - k;
    lib::Accion a;
    a.id = id;
    a.fecha = 1700000000 + id * 60;
    a.titulo = "Descargas sin terminar \"" + std::to_string(id) + "\"";
    a.tipo = k % 3 ? "papelera" : "mover";
    a.regla = k % 2 ? "descargas_incompletas" : "";
    a.deshecha = k % 7 == 0;
    a.se_puede_deshacer = !a.deshecha;
    for (int j = 0; j < 13; ++j) {
      lib::ItemAccion it;
      it.ruta =
          "C:\\Users\\ana\\Downloads\\instalador-" + std::to_string(id) + "-" + std::to_string(j) + ".exe.crdownload";
      it.bytes = 1000 + id * j;
      if (a.tipo == "mover") it.destino = "E:\\Quorvane - movido\\Downloads\\instalador-" + std::to_string(id) + ".exe";
      a.bytes += it.bytes;
      a.items.push_back(std::move(it));
    }
    l.push_back(std::move(a));
  }
  return l;
}

}  // namespace banco
