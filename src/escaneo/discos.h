#pragma once
// The drive list and the media of the drives.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/disco.h"
#include "win/archivos.h"

namespace escaneo {

using plataforma::Disco;

// 1 rotating disk, 0 solid-state, 2 no answer (not a letter, no device).
int drive_seek_penalty(std::string_view unidad);
// The same question answered by what the disk does: 1 when a quarter of its
// small random reads take kLecturaQueBusca or more (the seeks of a rotating
// disk) and reads at once gain less than kGananciaJuntas over one at a time
// (a busy disk that is not seeking serves them together), else 0; measured
// once per disk while the program runs (win/lecturas_al_azar.h). Where
// nothing of the drive can be read, what drive_seek_penalty says. Whoever
// reads a drive's files in parallel or one by one (the walk, the
// duplicates' reads) asks this.
inline constexpr std::chrono::milliseconds kLecturaQueBusca{2};
inline constexpr double kGananciaJuntas = 3;
int measured_seek_penalty(std::string_view unidad);

// Every drive of at least 2 GiB that can be analysed, in letter order; never
// fails (a drive that cannot be examined is left out). `medio` stays empty.
std::vector<Disco> list_drives();
// "SSD" / "HDD" / empty on every drive that is neither "red" nor "nube".
void fill_drive_media(std::vector<Disco>& discos);
// "d:" of every drive whose medio is "HDD", in list order.
std::vector<std::string> drives_with_hdd(const std::vector<Disco>& discos);
// Component by component ("C:\x\" equals "C:\x").
bool paths_equal(std::string_view a, std::string_view b);

// What the system answers about one letter (GetDriveTypeW,
// GetDiskFreeSpaceExW, GetVolumeInformationW, QueryDosDeviceW).
struct HechosUnidad {
  unsigned tipo = 0;  // 2 removable, 3 fixed, 4 remote, 5 CD, 6 RAM, 0/1 unknown
  std::optional<win::EspacioDisco> espacio;
  bool con_volumen = false;  // GetVolumeInformationW succeeded
  std::string etiqueta, sistema;
  std::uint32_t serie = 0;
  std::optional<std::string> destino_dos;  // first target of QueryDosDeviceW
};
std::vector<Disco> list_drives_from(std::uint32_t letras, std::string_view unidad_sistema,
                                    const std::function<HechosUnidad(char)>& hechos);
// The answers of this machine's drive map.
HechosUnidad drive_facts(char letra);

}  // namespace escaneo
