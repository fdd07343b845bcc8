/*
 * Turns the storage entries of Windows' System log into records tied to a physical disk, and
 * counts one disk's events into its health report. map_storage_events_to_disks runs the PowerShell
 * query, builds the lookup tables from the drives and volumes present now, and hands both to
 * parse_storage_events. Each JSON candidate then goes through describe_storage_event, which finds
 * the disk through the tables and takes its texts from the row that fila_de picks.
 * apply_event_summary asks the same rows for the kind to count, so a title and its counter come
 * from one place.
 */
#include "salud/eventos.h"

#include <algorithm>

#include "plataforma/programas.h"
#include "plataforma/texto.h"
#include "salud/consultas.h"
#include "salud/numeros.h"
#include "salud/veredicto.h"
#include "win/discos_fisicos.h"
#include "win/volumenes.h"
#include "win/guiones.h"
#include "plataforma/campos_json.h"
#include "win/ruta_windows.h"

namespace salud {

namespace {

using ojson = nlohmann::ordered_json;

// Counted in code points, not bytes, so a message with accents may take more than 400 bytes.
constexpr std::size_t kMensajeMaximo = 400;

using plataforma::ascii_lower;

// "Microsoft-Windows-Ntfs" and "Ntfs" both become "ntfs". fila_de and is_storage_driver compare
// against this lower-case short form, so a raw provider name must pass through here first.
std::string normalized_provider(std::string_view p) {
  std::string n = ascii_lower(p);
  constexpr std::string_view kMs = "microsoft-windows-";
  if (n.starts_with(kMs)) n.erase(0, kMs.size());
  return n;
}

// The prefixes cover names such as "stornvme" or "storahci", while "nvme" and "sata" may stand
// anywhere in the name. "disk" does not match, which lets fila_de tell the driver's events from
// those of the disk class.
bool is_storage_driver(const std::string& n) {
  return n.starts_with("stor") || n.starts_with("iastor") || n.starts_with("lsi_") ||
         n.find("nvme") != std::string::npos || n.find("sata") != std::string::npos || n == "uaspstor";
}

// One row of fixed texts. The pointers refer to string literals, so a row owns nothing, and one
// row may serve several event ids.
struct Fila {
  const char* gravedad;
  const char* titulo;
  const char* titulo_en;
  const char* explicacion;
  const char* explicacion_en;
  StorageEventKind tipo;
};

using K = StorageEventKind;

// An event id means something only together with its provider, so both choose the row. `n` must
// already be normalized. The rows are function statics, so the returned pointer stays valid;
// nullptr means the pair is unknown and the caller uses its general case.
const Fila* fila_de(const std::string& n, std::uint32_t id) {
  static const Fila sector{
      "grave",
      "Sector dañado",
      "Bad block",
      "El disco tiene una zona que no se pudo leer. Los archivos que estén ahí pueden estar dañados: copia lo importante.",
      "The drive has an area that could not be read. Files there may be damaged: back up important data.",
      K::bad_sector};
  static const Fila tiempo{
      "atencion",
      "El disco no respondió a tiempo",
      "The drive timed out",
      "Un pedido al disco no se completó a tiempo. Si se repite, revisa cables, alimentación y firmware.",
      "A request to the drive did not complete in time. If it repeats, check cables, power and firmware.",
      K::controller};
  static const Fila ctl_driver{
      "atencion",
      "Error del controlador",
      "Controller error",
      "El controlador detectó un error al hablar con el disco. Suele ser el cable, el puerto o el disco.",
      "The controller hit an error talking to the drive. Usually the cable, port or drive.",
      K::controller};
  static const Fila ctl_disco{
      "atencion",
      "Error del controlador",
      "Controller error",
      "Windows detectó un error al comunicarse con el disco. Suele ser el cable, el puerto o el disco.",
      "Windows hit an error communicating with the drive. Usually the cable, port or drive.",
      K::controller};
  static const Fila no_listo{
      "atencion",
      "El disco no estaba listo",
      "Drive not ready",
      "El disco no estaba listo para responder. Pasa con discos que se apagan para ahorrar energía o que fallan al despertar.",
      "The drive was not ready. Happens with drives that power down to save energy or fail to wake up.",
      K::controller};
  static const Fila volcado{
      "info",
      "Volcado de memoria no disponible",
      "Crash dump unavailable",
      "Windows no pudo preparar el archivo de volcado de memoria para cuando hay un pantallazo azul. No afecta tus datos.",
      "Windows could not set up the crash dump file used after a blue screen. Your data is not affected.",
      K::other};
  static const Fila escritura{
      "grave",
      "Se perdieron datos al escribir",
      "Delayed write failed",
      "Windows no pudo terminar de guardar datos en el disco. Algún archivo pudo quedar incompleto.",
      "Windows could not finish saving data. Some file may be incomplete.",
      K::file_system};
  static const Fila paginacion{
      "atencion",
      "Error al leer o escribir",
      "Paging error",
      "Falló una lectura o escritura (por ejemplo del archivo de paginación). Si se repite, puede ser el cable o el disco.",
      "A read or write failed (for example of the page file). If it repeats, it may be the cable or the drive.",
      K::controller};
  // Its kind is bad_sector, so a predicted failure adds to sectores_danados in the summary, just
  // as the hardware failure row does.
  static const Fila prediccion{"grave",
                               "El disco anticipa una falla",
                               "Drive predicts failure",
                               "El propio disco avisó a Windows que espera fallar pronto. Copia todo ya y reemplázalo.",
                               "The drive itself told Windows it expects to fail soon. Back up now and replace it.",
                               K::bad_sector};
  static const Fila corrupto{
      "grave",
      "Sistema de archivos dañado",
      "File system corrupt",
      "Hay daño en la estructura de archivos de este volumen. Conviene revisarlo con chkdsk y tener una copia.",
      "The file system structure on this volume is damaged. Run chkdsk and keep a backup.",
      K::file_system};
  // Although ntfs reports it, its kind is other: an unplugged drive is not counted as file system
  // damage.
  static const Fila vaciado{
      "atencion",
      "No se pudieron guardar datos",
      "Failed to flush data",
      "No se pudo terminar de guardar datos, casi siempre porque se desconectó un disco (USB) sin expulsarlo.",
      "Data could not be flushed, almost always because a (USB) drive was unplugged without ejecting.",
      K::other};
  static const Fila particiones{"atencion",
                                "Tabla de particiones con problemas",
                                "Partition table issue",
                                "Windows encontró algo raro en la tabla de particiones del disco.",
                                "Windows found something odd in the drive's partition table.",
                                K::other};
  static const Fila revision{"atencion",
                             "El volumen necesita revisión",
                             "Volume needs a check",
                             "Windows encontró problemas en el sistema de archivos y pide revisarlo (chkdsk).",
                             "Windows found file-system problems and asks for a check (chkdsk).",
                             K::file_system};
  static const Fila reinicio{
      "atencion",
      "El disco dejó de responder",
      "The drive stopped responding",
      "El disco tardó demasiado en contestar y Windows tuvo que reiniciarlo. Uno suelto no es grave; muchos seguidos suelen indicar un problema de firmware, alimentación, conector o del propio disco.",
      "The drive took too long to answer and Windows had to reset it. One is not serious; many in a row usually point to firmware, power, the connector or the drive itself.",
      K::reset};
  static const Fila transacciones{
      "atencion",
      "Error de transacciones del sistema de archivos",
      "File system transaction error",
      "El registro de transacciones del volumen tuvo un error. Suele resolverse con chkdsk.",
      "The volume's transaction log hit an error. Usually fixed by chkdsk.",
      K::file_system};
  static const Fila reintento{
      "atencion",
      "Se reintentó una lectura o escritura",
      "I/O operation retried",
      "Windows tuvo que repetir una operación con el disco. Algunas sueltas no son graves; muchas indican un disco o cable con problemas.",
      "Windows had to retry an operation. A few are harmless; many point to a failing drive or cable.",
      K::retry};
  static const Fila hardware{"grave",
                             "Falla de hardware del disco",
                             "Hardware I/O failure",
                             "Una operación falló por un error de hardware del disco. Copia lo importante.",
                             "An operation failed due to a drive hardware error. Back up important data.",
                             K::bad_sector};
  static const Fila quitado{
      "atencion",
      "El disco se desconectó de golpe",
      "Drive surprise-removed",
      "El disco desapareció sin aviso. Pasa al desenchufar un USB sin expulsarlo o si el cable o la alimentación fallan.",
      "The drive disappeared without warning. Happens when unplugging USB without ejecting, or with bad cables or power.",
      K::removal};

  // At most one of these three is true for a name: the first two are exact matches, and neither
  // "disk" nor "ntfs" fits the driver patterns.
  const bool disco = n == "disk", ntfs = n == "ntfs", driver = is_storage_driver(n);
  switch (id) {
    case 7:
      return disco ? &sector : nullptr;
    case 9:
      return driver ? &tiempo : nullptr;
    case 11:
      // Both the driver and the disk class log id 11. The texts differ, but both rows count as
      // controller.
      return driver ? &ctl_driver : disco ? &ctl_disco : nullptr;
    case 15:
      return disco ? &no_listo : nullptr;
    case 45:
    case 46:
    case 49:
    case 161:
    case 162:
      return n == "volmgr" ? &volcado : nullptr;
    case 50:
      return ntfs ? &escritura : nullptr;
    case 51:
      return disco ? &paginacion : nullptr;
    case 52:
      return disco ? &prediccion : nullptr;
    case 55:
      return ntfs ? &corrupto : nullptr;
    case 57:
    case 140:
      return ntfs ? &vaciado : nullptr;
    case 58:
    case 59:
      return n == "partmgr" ? &particiones : nullptr;
    case 98:
      return ntfs ? &revision : nullptr;
    case 129:
      // A reset is accepted only from a storage driver, while the retry of id 153 is accepted only
      // from "disk". The same ids from other providers get no row.
      return driver ? &reinicio : nullptr;
    case 137:
      return ntfs ? &transacciones : nullptr;
    case 153:
      return disco ? &reintento : nullptr;
    case 154:
      return disco ? &hardware : nullptr;
    case 157:
      return disco ? &quitado : nullptr;
    default:
      return nullptr;
  }
}

// The first `n` code points of a UTF-8 text (a lead byte starts each).
std::string first_code_points(const std::string& s, std::size_t n) {
  std::size_t vistos = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, and the cut falls just before the lead byte of
    // code point n + 1, so no character is split. For "año" and n = 2, the loop reaches "o" at
    // byte 3 with vistos at 2 and returns "añ".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && vistos++ == n) return s.substr(0, i);
  }
  return s;
}

// The run of digits right after the first `prefijo`, when it fits 32 bits.
std::optional<std::uint32_t> number_after(std::string_view copia, std::string_view prefijo) {
  const auto i = copia.find(prefijo);
  if (i == std::string_view::npos) return std::nullopt;
  std::size_t j = i + prefijo.size();
  // A prefix without a digit right behind it gives nothing. So "\device\harddiskvolume3" searched
  // for "\device\harddisk" stops at the "v", and a volume number is not taken for a disk number.
  if (j >= copia.size() || copia[j] < '0' || copia[j] > '9') return std::nullopt;
  std::uint64_t n = 0;
  for (; j < copia.size() && copia[j] >= '0' && copia[j] <= '9'; ++j) {
    n = n * 10 + std::uint64_t(copia[j] - '0');
    // Checked after every digit, so the 64-bit sum cannot wrap however long the run is. 4294967295
    // passes, 4294967296 does not.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(n);
}

// Member "a" may hold a list or a single value, which counts as a list of one. Absent or null
// gives an empty list, and the event then stays without a disk.
std::vector<std::string> property_texts(const nlohmann::json& c) {
  std::vector<std::string> r;
  if (!c.is_object()) return r;
  auto it = c.find("a");
  if (it == c.end() || it->is_null()) return r;
  auto texto = [](const nlohmann::json& v) {
    // Values that are not strings are kept as their JSON text. The replace handler matters because
    // dump would otherwise throw on invalid UTF-8.
    return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (it->is_array())
    for (const auto& v : *it) r.push_back(texto(v));
  else r.push_back(texto(*it));
  return r;
}

// Looks for a device path in every text first, and tries drive letters only if none has one. The
// first match ends the search even when the tables do not know its disk: `dispositivo` is then set
// and `disco` stays empty.
void attribute(StorageEvent& e, const std::vector<std::string>& textos, const EventLookupTables& t) {
  for (const auto& texto : textos) {
    // Matching uses the lower-case copy, while `dispositivo` keeps the text as Windows wrote it.
    const std::string copia = ascii_lower(texto);
    if (auto n = number_after(copia, "\\device\\harddiskvolume")) {
      // The key is rebuilt from the number alone, so whatever follows it in the text does not
      // matter: "\Device\HarddiskVolume3\x" looks up "\device\harddiskvolume3". It must keep the
      // lower-case form that build_event_lookup_tables stores.
      const auto it = t.volumenes.find("\\device\\harddiskvolume" + std::to_string(*n));
      if (it != t.volumenes.end()) e.disco = it->second;
      e.dispositivo = texto;
      return;
    }
    if (auto n = number_after(copia, "\\device\\harddisk")) {
      // Here the path carries the disk number itself, so no table is needed:
      // "\Device\Harddisk1\DR1" gives disk 1.
      e.disco = *n;
      e.dispositivo = texto;
      return;
    }
    auto puerto = number_after(copia, "\\device\\raidport");
    if (!puerto) puerto = number_after(copia, "\\device\\scsiport");
    if (puerto) {
      // The table is keyed by one byte. Without this limit the cast would turn port 256 into port
      // 0 and could blame the wrong disk.
      if (*puerto <= 255) {
        const auto it = t.puertos.find(std::uint8_t(*puerto));
        // A port with several disks does not tell which one failed, so only a port with exactly
        // one disk gives an attribution.
        if (it != t.puertos.end() && it->second.size() == 1) e.disco = it->second.front();
      }
      e.dispositivo = texto;
      return;
    }
  }
  for (const auto& texto : textos) {
    const std::string_view s = plataforma::trim_unicode_space(texto);
    // Only a bare "C:" counts, after trimming. A longer path that merely begins with a drive is
    // passed over.
    const bool letra = s.size() == 2 && win::starts_with_drive(s);
    if (!letra) continue;
    if (auto it = t.letras.find(s[0]); it != t.letras.end()) e.disco = it->second;
    e.dispositivo = std::string(s);
    return;
  }
}

// A field of the time text: optional sign, then digits only.
std::optional<std::int64_t> field(std::string_view s) {
  std::size_t i = 0;
  bool negativo = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negativo = s[0] == '-';
    i = 1;
  }
  // An empty text or a lone sign has no digits and is refused. The callers pass at most four
  // characters, so the sum below cannot overflow.
  if (i >= s.size()) return std::nullopt;
  std::int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    n = n * 10 + (s[i] - '0');
  }
  return negativo ? -n : n;
}

}  // namespace

// Counts in years that begin in March, which puts the leap day last. For 1970-01-01 that gives
// year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted first. This keeps yoe
  // within 0 to 399 in every era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March counts as month 0. The division gives the days before each month without a table: for
  // April, (153 * 1 + 2) / 5 is 31.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years, and 719468 the days from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Reads the numbers at fixed positions and takes them as UTC. Whatever follows the seconds, such
// as a fraction or "Z", is ignored.
std::int64_t event_time_seconds(std::string_view f) {
  if (f.size() < 19) return 0;
  const auto y = field(f.substr(0, 4)), mo = field(f.substr(5, 2)), d = field(f.substr(8, 2)),
             h = field(f.substr(11, 2)), mi = field(f.substr(14, 2)), s = field(f.substr(17, 2));
  if (!y || !mo || !d || !h || !mi || !s) return 0;
  // `field` accepts a sign, so a negative month or day can get this far. It must be refused before
  // the cast to unsigned turns it into a huge number.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31) return 0;
  return days_from_civil(*y, unsigned(*mo), unsigned(*d)) * 86400 + *h * 3600 + *mi * 60 + *s;
}

nlohmann::ordered_json to_json(const StorageEvent& e) {
  using E = StorageEvent;
  return plataforma::json_de_campos(e, "fecha", &E::fecha, "segundos", &E::segundos, "origen", &E::origen, "id", &E::id,
                                    "nivel", &E::nivel, "gravedad", &E::gravedad, "disco", &E::disco, "dispositivo",
                                    &E::dispositivo, "titulo", &E::titulo, "titulo_en", &E::titulo_en, "explicacion",
                                    &E::explicacion, "explicacion_en", &E::explicacion_en, "mensaje_windows",
                                    &E::mensaje_windows);
}

std::string storage_events_script(std::uint64_t dias) {
  // `dias` is an integer, so only digits land between the two halves of the script and no quoting
  // is needed.
  return std::string(win::guiones::kEventosAntes) + std::to_string(dias) + std::string(win::guiones::kEventosDespues);
}

// Works by best effort: a drive or volume that does not open or answer is left out, and the events
// that needed it simply stay without a disk.
EventLookupTables build_event_lookup_tables() {
  EventLookupTables t;
  for (const auto& [numero, nombre] : map_disk_numbers_to_devices()) {
    auto h = open_physical_drive(numero, 0);
    auto* m = std::get_if<Manejador>(&h);
    // The result may hold something other than a handle, or an empty handle; both are skipped.
    if (!m || !*m) continue;
    unsigned char direccion[win::kScsiAddressSize] = {};
    win::DWORD devueltos = 0;
    if ((*m)->DeviceIoControl(win::kIoctlScsiGetAddress, nullptr, 0, direccion, sizeof direccion, devueltos) !=
            win::kErrorSuccess ||
        devueltos < 5)
      continue;
    // Byte 4 follows the 4-byte length of the SCSI address and holds the port number, hence the
    // check above for at least 5 bytes.
    t.puertos[direccion[4]].push_back(numero);
  }

  std::string nombre;
  auto busqueda = win::BusquedaVolumenes::FindFirstVolumeW(nombre, 300);
  // With no volume search the port table is still worth returning.
  if (!busqueda) return t;
  do {
    std::string sin_barra = nombre;
    // Opening the volume itself needs the name without its final backslash, since with it Windows
    // would open the root folder. `nombre` stays untouched because
    // GetVolumePathNamesForVolumeNameW needs the backslash.
    sin_barra = std::string(win::trim_trailing_backslashes(sin_barra));
    std::string_view corto = sin_barra;
    // QueryDosDeviceW takes the bare device name, "Volume{...}", without the "\\?\" in front.
    if (corto.starts_with("\\\\?\\")) corto.remove_prefix(4);
    const auto dispositivo = win::QueryDosDeviceW(corto, 512);
    // Access 0 is enough to query the device and asks for no right to read the volume's data.
    auto v = win::Dispositivo::CreateFileW(sin_barra, 0, win::kFileShareRead | win::kFileShareWrite, 0);
    // In a do-while, `continue` jumps to the condition, so the search still moves on to the next
    // volume.
    if (!v) continue;
    unsigned char numero[12] = {};
    win::DWORD devueltos = 0;
    if ((*v)->DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, devueltos) !=
            win::kErrorSuccess ||
        devueltos < 8)
      continue;
    // The answer holds the device type, the device number and the partition number, 4 bytes each.
    // Bytes 4 to 7 are the disk in little-endian order: 02 00 00 00 is disk 2.
    const std::uint32_t disco = std::uint32_t(numero[4]) | std::uint32_t(numero[5]) << 8 |
                                std::uint32_t(numero[6]) << 16 | std::uint32_t(numero[7]) << 24;
    if (dispositivo) t.volumenes[ascii_lower(*dispositivo)] = disco;
    if (auto rutas = win::GetVolumePathNamesForVolumeNameW(nombre, 1024))
      for (const auto& r : *rutas)
        if (r.size() == 3 && r[1] == ':' && r[2] == '\\') t.letras[r[0]] = disco;
  } while (busqueda->FindNextVolumeW(nombre, 300) == win::kErrorSuccess);
  return t;
}

std::optional<StorageEvent> describe_storage_event(const nlohmann::json& c, const EventLookupTables& tablas) {
  const auto id = json_unsigned_field(c, "id");
  // An id beyond 32 bits is refused, because the cast would turn it into the id of some other
  // event.
  if (!id || *id > 0xFFFFFFFFull) return std::nullopt;
  StorageEvent e;
  e.id = std::uint32_t(*id);
  // A missing level counts as 3. Below, only 1 and 2 get names of their own, and any other number
  // reads as "advertencia".
  const std::uint64_t nivel = json_unsigned_field(c, "n").value_or(3);
  e.origen = json_text_field(c, "p");
  e.fecha = json_text_field(c, "t");
  // The cut comes before the trim, so leading blanks use up part of the 400 code points and the
  // result can be shorter.
  e.mensaje_windows =
      std::string(plataforma::trim_unicode_space(first_code_points(json_text_field(c, "m"), kMensajeMaximo)));
  attribute(e, property_texts(c), tablas);
  e.nivel = nivel == 1 ? "critico" : nivel == 2 ? "error" : "advertencia";
  // A known row decides the gravity whatever level Windows gave. The level matters only in the
  // general case, where critical and error become "atencion" and the rest "info".
  if (const Fila* f = fila_de(normalized_provider(e.origen), e.id)) {
    e.gravedad = f->gravedad;
    e.titulo = f->titulo;
    e.titulo_en = f->titulo_en;
    e.explicacion = f->explicacion;
    e.explicacion_en = f->explicacion_en;
  } else {
    e.gravedad = nivel < 3 ? "atencion" : "info";
    e.titulo = "Aviso de almacenamiento";
    e.titulo_en = "Storage warning";
    e.explicacion = "Windows registró un aviso sobre el almacenamiento. Sólo preocupa si se repite mucho.";
    e.explicacion_en = "Windows logged a storage warning. Only a concern if it repeats a lot.";
  }
  // This is the sort key of parse_storage_events. An unreadable date gives 0, which puts the event
  // after those with a current date.
  e.segundos = event_time_seconds(e.fecha);
  return e;
}

std::vector<StorageEvent> parse_storage_events(std::string_view salida, const EventLookupTables& tablas) {
  // The answer may be a list, a single object (PowerShell writes a lone result that way) or null,
  // which gives an empty list. Candidates without a usable id are dropped silently.
  const auto doc = parse_script_json(salida);
  std::vector<StorageEvent> r;
  auto uno = [&](const nlohmann::json& c) {
    if (auto e = describe_storage_event(c, tablas)) r.push_back(std::move(*e));
  };
  if (doc.is_array())
    for (const auto& c : doc) uno(c);
  else if (!doc.is_null()) uno(doc);
  std::stable_sort(r.begin(), r.end(),
                   [](const StorageEvent& a, const StorageEvent& b) { return a.segundos > b.segundos; });
  return r;
}

std::optional<std::vector<StorageEvent>> map_storage_events_to_disks(std::uint64_t dias) {
  const auto salida = plataforma::run_powershell_script(storage_events_script(dias), 90);
  if (!salida) return std::nullopt;
  // Reached only when the script answered, so a failure returns nothing while a quiet log returns
  // an empty list. The tables describe the present layout, so an old event is matched to the
  // volume and port numbers of today.
  return parse_storage_events(*salida, build_event_lookup_tables());
}

StorageEventKind classify_storage_event(std::string_view proveedor, std::uint32_t id) {
  const Fila* f = fila_de(normalized_provider(proveedor), id);
  // "other" covers both the rows marked so and the pairs without a row.
  return f ? f->tipo : StorageEventKind::other;
}

void apply_event_summary(HealthReport& r, const std::vector<StorageEvent>& eventos) {
  EventSummary s;
  // The period is fixed here and no date is checked below, so the caller must pass a list that
  // covers these same 30 days.
  s.dias = 30;
  for (const auto& e : eventos) {
    // Events without an attributed disk are not counted for any report.
    if (!e.disco || *e.disco != r.numero) continue;
    // StorageEvent does not store its kind, so it is worked out again from the provider and id.
    switch (classify_storage_event(e.origen, e.id)) {
      case K::reset:
        ++s.reinicios;
        break;
      case K::retry:
        ++s.reintentos;
        break;
      case K::bad_sector:
        ++s.sectores_danados;
        break;
      case K::file_system:
        ++s.sistema_archivos;
        break;
      case K::removal:
        ++s.desconexiones;
        break;
      case K::controller:
        ++s.controlador;
        break;
      case K::other:
        break;
    }
    // Events of kind other add to no counter but still move the last date. Comparing as text works
    // because the fixed "yyyy-MM-ddTHH:mm:ssZ" form sorts in time order.
    if (!s.ultimo || e.fecha > *s.ultimo) s.ultimo = e.fecha;
  }
  // The summary replaces the former one whole, so a second run does not double the counts. It must
  // be in place before the texts are worked out again.
  r.registro = std::move(s);
  health_verdict_texts(r);
}

}  // namespace salud
