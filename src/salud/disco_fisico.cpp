/*
 * Turns the JSON answer of an inventory script into one PhysicalDisk per disk number, with its
 * partitions and volumes, and writes the texts shown for each. parse_disk_inventory merges the
 * script's lists and leaves the derived texts empty. apply_trim_state and whatever fills the link
 * fields must run before describe_disk_verdict, because the speed, class and notes are computed
 * from those fields. The to_json functions then copy the finished records out, with null for
 * unknown optional values. The functions keep no state between calls.
 */
#include "salud/disco_fisico.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plataforma/texto.h"
#include "salud/numeros.h"
#include "plataforma/campos_json.h"
#include "win/ruta_windows.h"

namespace salud {

using ojson = nlohmann::ordered_json;

namespace {

using plataforma::ascii_lower;
using plataforma::ascii_upper;

// A JSON array gives its elements, null or nothing gives none, any other
// value counts as a list of one.
std::vector<const json*> lista(const json& doc, std::string_view clave) {
  // The pointers look into `doc` and own nothing, so the document must outlive the list and stay
  // unchanged.
  std::vector<const json*> r;
  if (!doc.is_object()) return r;
  auto it = doc.find(clave);
  if (it == doc.end() || it->is_null()) return r;
  if (it->is_array()) {
    for (const auto& e : *it) r.push_back(&e);
  } else {
    r.push_back(&*it);
  }
  return r;
}

// Rejects a number above 32 bits instead of cutting it, since a cut disk number would name another
// disk; a_32 saturates because it serves sizes and partition numbers.
std::optional<std::uint32_t> numero_32(std::optional<std::uint64_t> v) {
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::uint32_t(*v);
}

// An optional "+" followed only by decimal digits, within 32 bits.
std::optional<std::uint32_t> texto_numero_32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Ten digits are the length of 4294967295, so the sum below cannot overflow 64 bits. 9999999999
  // passes this test and is turned down by numero_32.
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  return numero_32(n);
}

// `p` goes first and `d` fills in when the text is missing or empty; either pointer may be null.
std::string primero_no_vacio(const json* p, const json* d, std::string_view clave) {
  std::string v = p ? json_text_field(*p, clave) : std::string();
  if (v.empty() && d) v = json_text_field(*d, clave);
  return v;
}

// A zero from `p` counts as unknown, so `d` is asked; 0 comes back when neither has a value.
std::uint64_t primero_no_cero(const json* p, const json* d, std::string_view clave) {
  if (p)
    if (auto v = json_unsigned_field(*p, clave); v && *v) return *v;
  if (d)
    if (auto v = json_unsigned_field(*d, clave)) return *v;
  return 0;
}

std::uint32_t a_32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(v);
}

struct Rol {
  const char* es;
  const char* en;
  bool arranque = false;  // the EFI system partition: the PC starts from this disk
};

// Recognises a partition by its GPT type or by the Windows type name. The GUID is searched by its
// first group in lower case, so braces and letter case do not matter. The order decides: a "Basic"
// partition whose GUID holds de94bba4 is recovery, because that test runs before the data ones.
Rol rol_de(std::string_view tipo_texto, std::string_view gpt_texto) {
  const std::string tipo = ascii_lower(tipo_texto);
  const std::string gpt = ascii_lower(gpt_texto);
  auto tiene = [&](const char* f) { return gpt.find(f) != std::string::npos; };
  if (tiene("c12a7328") || tipo == "system") return {"Arranque (EFI)", "Boot (EFI)", true};
  if (tiene("e3c9e316") || tipo == "reserved") return {"Reservada de Windows (MSR)", "Microsoft reserved (MSR)"};
  if (tiene("de94bba4") || tipo == "recovery") return {"Recuperación de Windows", "Windows recovery"};
  if (tiene("ebd0a0a2")) return {"Datos", "Data"};
  // These names have to match in full, and they serve partitions without a known GPT type, such as
  // those of MBR disks.
  for (const char* t : {"ifs", "huge", "basic", "fat32", "fat16", "xint13", "fat32 xint13"})
    if (tipo == t) return {"Datos", "Data"};
  if (tipo == "logical" || tipo == "extended") return {"Extendida", "Extended"};
  return {"Otra o desconocida", "Other or unknown"};
}

// Fills both languages from the state code. An empty code, as for a volume without a letter, reads
// "no aplica", while a code outside the table stays visible: "7" gives "desconocido (7)".
void bitlocker_de(const std::string& valor, DiskVolume& v) {
  struct Fila {
    const char* valor;
    const char* es;
    const char* en;
  };
  static constexpr Fila FILAS[] = {
      {"", "no aplica", "not applicable"},
      {"1", "activado", "on"},
      {"2", "desactivado", "off"},
      {"3", "cifrando", "encrypting"},
      {"4", "descifrando", "decrypting"},
      {"5", "suspendido", "suspended"},
      {"6", "activado y bloqueado", "on (locked)"},
      {"8", "esperando activación", "waiting for activation"},
  };
  for (const auto& f : FILAS) {
    if (valor == f.valor) {
      v.bitlocker = f.es;
      v.bitlocker_en = f.en;
      return;
    }
  }
  v.bitlocker = "desconocido (" + valor + ")";
  v.bitlocker_en = "unknown (" + valor + ")";
}

// Brings "C:" and "C" to the same form, used to compare the system drive and to look up the
// BitLocker state.
std::string sin_dos_puntos_finales(std::string s) {
  while (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

template <class T>
ojson opcional(const std::optional<T>& v) {
  if (!v) return nullptr;
  return ojson(*v);
}

// JSON has no NaN or infinity, so these become null just like an unset value.
ojson real_opcional(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return ojson(*v);
}

}  // namespace

ojson to_json(const DiskVolume& v) {
  using V = DiskVolume;
  return plataforma::json_de_campos(v, "letra", &V::letra, "etiqueta", &V::etiqueta, "sistema_archivos",
                                    &V::sistema_archivos, "tamano", &V::tamano, "libre", &V::libre, "cluster",
                                    &V::cluster, "bitlocker", &V::bitlocker, "bitlocker_en", &V::bitlocker_en, "salud",
                                    &V::salud);
}

ojson to_json(const DiskPartition& p) {
  using P = DiskPartition;
  return plataforma::json_de_campos(p, "numero", &P::numero, "tamano", &P::tamano, "rol", &P::rol, "rol_en", &P::rol_en,
                                    "tipo_windows", &P::tipo_windows, "letra", &P::letra, "volumen", &P::volumen);
}

// ordered_json keeps the keys in the order they are assigned, so moving a line here moves the key
// in the output.
ojson to_json(const PhysicalDisk& d) {
  ojson j;
  j["numero"] = d.numero;
  j["modelo"] = d.modelo;
  j["serie"] = d.serie;
  j["firmware"] = d.firmware;
  j["bus"] = d.bus;
  j["medio"] = d.medio;
  j["tamano"] = d.tamano;
  j["estilo_particiones"] = d.estilo_particiones;
  j["salud_windows"] = d.salud_windows;
  j["salud_windows_es"] = d.salud_windows_es;
  j["estado_operativo"] = d.estado_operativo;
  j["estado_operativo_es"] = d.estado_operativo_es;
  j["rpm"] = opcional(d.rpm);
  j["sector_logico"] = d.sector_logico;
  j["sector_fisico"] = d.sector_fisico;
  j["es_sistema"] = d.es_sistema;
  j["tiene_arranque"] = d.tiene_arranque;
  j["trim_activo"] = opcional(d.trim_activo);
  j["pcie_generacion"] = opcional(d.pcie_generacion);
  j["pcie_generacion_max"] = opcional(d.pcie_generacion_max);
  j["pcie_carriles"] = opcional(d.pcie_carriles);
  j["sata_gbps"] = real_opcional(d.sata_gbps);
  j["sata_gbps_max"] = real_opcional(d.sata_gbps_max);
  j["clase"] = d.clase;
  j["clase_en"] = d.clase_en;
  j["velocidad_tipica_mb_s"] = d.velocidad_tipica_mb_s;
  ojson partes = ojson::array();
  for (const auto& p : d.particiones) partes.push_back(to_json(p));
  j["particiones"] = std::move(partes);
  j["nota"] = d.nota;
  j["nota_en"] = d.nota_en;
  return j;
}

ojson to_json(const std::vector<PhysicalDisk>& lista) {
  ojson r = ojson::array();
  for (const auto& d : lista) r.push_back(to_json(d));
  return r;
}

std::vector<PhysicalDisk> parse_disk_inventory(std::string_view respuesta, std::string_view unidad_sistema) {
  std::vector<PhysicalDisk> r;
  // `doc` has to live until the end of the function, since the lists and the D, P and vol pointers
  // below all look into it.
  const json doc = parse_script_json(respuesta);
  if (!doc.is_object()) return r;
  const auto fisicos = lista(doc, "fisicos");
  const auto discos = lista(doc, "discos");
  const auto particiones = lista(doc, "particiones");
  const auto volumenes = lista(doc, "volumenes");
  const json* bitlocker = nullptr;
  if (auto it = doc.find("bitlocker"); it != doc.end()) bitlocker = &*it;

  // The numbers come from both lists, so a disk known to just one of them still gets its record.
  // Sorting before unique is needed to drop the repeated ones and also gives the result its
  // ascending order.
  std::vector<std::uint32_t> numeros;
  for (const json* d : discos)
    if (auto n = numero_32(json_unsigned_field(*d, "numero"))) numeros.push_back(*n);
  for (const json* p : fisicos)
    if (auto n = texto_numero_32(json_text_field(*p, "id"))) numeros.push_back(*n);
  std::sort(numeros.begin(), numeros.end());
  numeros.erase(std::unique(numeros.begin(), numeros.end()), numeros.end());

  // Upper case without the colon, the form in which partition letters are compared below: "c:"
  // becomes "C".
  const std::string sistema = sin_dos_puntos_finales(ascii_upper(unidad_sistema));

  for (std::uint32_t n : numeros) {
    const json* D = nullptr;
    const json* P = nullptr;
    // The first entry with this number wins in each list. D or P stays null when its list lacks
    // the disk, so later reads must allow for that.
    for (const json* d : discos)
      if (json_unsigned_field(*d, "numero") == std::optional<std::uint64_t>(n)) {
        D = d;
        break;
      }
    const std::string texto_n = std::to_string(n);
    for (const json* p : fisicos)
      if (json_text_field(*p, "id") == texto_n) {
        P = p;
        break;
      }

    PhysicalDisk disco;
    disco.numero = n;
    disco.modelo = primero_no_vacio(P, D, "modelo");
    disco.serie = primero_no_vacio(P, D, "serie");
    disco.firmware = primero_no_vacio(P, D, "firmware");
    disco.bus = primero_no_vacio(P, D, "bus");
    const std::string medio = primero_no_vacio(P, D, "medio");
    // Storage-class memory is treated as an SSD, and any other word becomes empty, meaning
    // unknown. Later tests rely on these three values.
    disco.medio = (medio == "SSD" || medio == "SCM") ? "SSD" : medio == "HDD" ? "HDD" : "";
    disco.tamano = primero_no_cero(P, D, "tamano");
    disco.estilo_particiones = D ? ascii_upper(json_text_field(*D, "estilo")) : std::string();
    disco.salud_windows = primero_no_vacio(P, D, "salud");
    disco.estado_operativo = primero_no_vacio(P, D, "estado");
    // Read after `medio` because an SSD has no rotation to show. Values outside 1 to 99999 are
    // taken as unknown and leave `rpm` unset.
    if (P)
      if (auto rpm = json_unsigned_field(*P, "rpm"); rpm && *rpm >= 1 && *rpm <= 99999 && disco.medio != "SSD")
        disco.rpm = std::uint32_t(*rpm);
    disco.sector_logico = a_32(primero_no_cero(P, D, "sl"));
    disco.sector_fisico = a_32(primero_no_cero(P, D, "sf"));
    // These are the flags Windows gives; the partitions below can still turn them on but never
    // off.
    disco.es_sistema = D && json_flag_field(*D, "windows");
    disco.tiene_arranque = D && json_flag_field(*D, "arranque");

    for (const json* e : particiones) {
      if (json_unsigned_field(*e, "disco") != std::optional<std::uint64_t>(n)) continue;
      DiskPartition p;
      p.numero = a_32(json_unsigned_field(*e, "numero").value_or(0));
      p.tamano = json_unsigned_field(*e, "tamano").value_or(0);
      p.tipo_windows = json_text_field(*e, "tipo");
      const std::string letra = ascii_upper(json_text_field(*e, "letra"));
      // Anything but a single drive letter leaves `letra` empty, and the tests below check for
      // that before using it.
      if (letra.size() == 1 && win::is_drive_letter(letra[0])) p.letra = letra + ":";
      const Rol rol = rol_de(p.tipo_windows, json_text_field(*e, "gpt"));
      p.rol = rol.es;
      p.rol_en = rol.en;

      // A partition shown as "Arranque (EFI)" makes its disk a boot disk even
      // when Windows did not flag it: the two lines never disagree.
      if (json_flag_field(*e, "arranque") || rol.arranque) disco.tiene_arranque = true;
      // The active mark makes a boot disk just on MBR, so it is ignored for other partition
      // styles.
      if (disco.estilo_particiones == "MBR" && json_flag_field(*e, "activa")) disco.tiene_arranque = true;
      // Finds the Windows disk by its drive letter even when the disk entry is missing or not
      // flagged.
      if (!p.letra.empty() && p.letra.substr(0, 1) == sistema) disco.es_sistema = true;

      // Volume ids are matched against the access paths in lower case on both sides, so a
      // difference in case does not lose the volume.
      std::vector<std::string> rutas;
      for (const json* ruta : lista(*e, "rutas"))
        if (ruta->is_string()) rutas.push_back(ascii_lower(ruta->get_ref<const std::string&>()));

      const json* vol = nullptr;
      // Takes the first volume that matches by path or by letter. The path also finds volumes
      // without a letter, such as an EFI partition, and the empty-id test stops a volume without
      // id from matching an empty path.
      for (const json* v : volumenes) {
        const std::string id = ascii_lower(json_text_field(*v, "id"));
        if (!id.empty() && std::find(rutas.begin(), rutas.end(), id) != rutas.end()) {
          vol = v;
          break;
        }
        if (!p.letra.empty() && ascii_lower(json_text_field(*v, "letra")) == ascii_lower(p.letra.substr(0, 1))) {
          vol = v;
          break;
        }
      }
      if (vol) {
        DiskVolume v;
        const std::string propia = ascii_upper(json_text_field(*vol, "letra"));
        // The volume's own letter is preferred, and the partition's fills in when it has none.
        v.letra = propia.size() == 1 ? propia + ":" : p.letra;
        v.etiqueta = json_text_field(*vol, "etiqueta");
        v.sistema_archivos = json_text_field(*vol, "fs");
        v.salud = json_text_field(*vol, "salud");
        v.tamano = json_unsigned_field(*vol, "tamano").value_or(0);
        v.libre = json_unsigned_field(*vol, "libre").value_or(0);
        v.cluster = json_unsigned_field(*vol, "cluster").value_or(0);
        const std::string clave = sin_dos_puntos_finales(v.letra);
        // The BitLocker states are keyed by the bare letter, "C" and not "C:". Without a key or
        // without that table the state text is empty, which reads as not applicable.
        bitlocker_de(bitlocker && !clave.empty() ? json_text_field(*bitlocker, clave) : std::string(), v);
        p.volumen = std::move(v);
      }
      disco.particiones.push_back(std::move(p));
    }
    // A stable sort keeps the script's order among equal numbers; partitions without a number
    // count as 0 and come first.
    std::stable_sort(disco.particiones.begin(), disco.particiones.end(),
                     [](const DiskPartition& a, const DiskPartition& b) { return a.numero < b.numero; });
    r.push_back(std::move(disco));
  }
  return r;
}

// Reads DisableDeleteNotify line by line. The NTFS line decides at once, ReFS lines are passed
// over, and the first line without either label is kept in case no NTFS line appears. "NTFS
// DisableDeleteNotify = 0" gives activado, since the setting is a negative: 0 means that TRIM is
// not disabled.
TrimState parse_trim_state(std::string_view texto) {
  std::optional<TrimState> guardada;
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fin = texto.find('\n', inicio);
    if (fin == std::string_view::npos) fin = texto.size();
    std::string_view linea = texto.substr(inicio, fin - inicio);
    // Moved forward before any `continue`, so a skipped line cannot hold the loop in place.
    inicio = fin + 1;
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    linea = plataforma::trim_unicode_space(linea);
    const std::size_t palabra = linea.find("DisableDeleteNotify");
    if (palabra == std::string_view::npos) continue;
    const std::size_t igual = linea.find('=', palabra);
    if (igual == std::string_view::npos) continue;
    // A second "=" in the line ends the value, and just the first character of what is between
    // them is judged, so explanatory text after the digit does no harm.
    std::size_t otro = linea.find('=', igual + 1);
    if (otro == std::string_view::npos) otro = linea.size();
    const std::string_view valor = plataforma::trim_unicode_space(linea.substr(igual + 1, otro - igual - 1));
    TrimState e;
    if (!valor.empty() && valor[0] == '0') e = TrimState::activado;
    else if (!valor.empty() && valor[0] == '1') e = TrimState::desactivado;
    else continue;
    const std::string arriba = ascii_upper(linea);
    if (arriba.starts_with("NTFS")) return e;
    if (arriba.starts_with("REFS")) continue;
    if (!guardada) guardada = e;
    if (fin == texto.size()) break;
  }
  return guardada.value_or(TrimState::desconocido);
}

void apply_trim_state(std::vector<PhysicalDisk>& discos, const json& trim) {
  const TrimState e = trim.is_string() ? parse_trim_state(trim.get_ref<const std::string&>()) : TrimState::desconocido;
  for (auto& d : discos) {
    // Cleared first, so a disk that is not an SSD, or an unknown state, ends as unset and not with
    // an earlier value.
    d.trim_activo.reset();
    if (d.medio == "SSD" && e != TrimState::desconocido) d.trim_activo = e == TrimState::activado;
  }
}

std::string operational_status_text(std::string_view palabra_dada) {
  const std::string_view palabra = plataforma::trim_unicode_space(palabra_dada);
  struct Fila {
    std::string_view en;
    const char* es;
  };
  static constexpr Fila FILAS[] = {
      {"OK", "Funcionando"},
      {"Online", "En línea"},
      {"Offline", "Desconectado"},
      {"Stopped", "Detenido"},
      {"Stopping", "Detenido"},
      {"Starting", "Iniciando"},
      {"No Media", "Sin medio"},
      {"Degraded", "Degradado"},
      {"Not Ready", "No está listo"},
      {"In Maintenance", "En mantenimiento"},
      {"Transient Error", "Error pasajero"},
      {"Predictive Failure", "Falla prevista"},
      {"Lost Communication", "Sin comunicación"},
  };
  for (const auto& f : FILAS)
    if (f.en == palabra) return f.es;
  // A word outside the table is returned as it came, trimmed, so a new Windows state is still
  // shown.
  return std::string(palabra);
}

// Looks for a digit after "gen" and, failing that, after "pcie ", with optional blanks between:
// "NVMe Gen4" gives 4 and "PCIe 3.0" gives 3. Just one digit is read.
std::optional<std::uint8_t> parse_pcie_generation(std::string_view texto) {
  const std::string t = ascii_lower(texto);
  for (std::string_view marca : {std::string_view("gen"), std::string_view("pcie ")}) {
    std::size_t i = t.find(marca);
    if (i == std::string::npos) continue;
    i += marca.size();
    while (i < t.size() &&
           (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r' || t[i] == '\v' || t[i] == '\f'))
      ++i;
    if (i < t.size() && t[i] >= '0' && t[i] <= '9') return std::uint8_t(t[i] - '0');
  }
  return std::nullopt;
}

// Rough sequential speed in MB/s, chosen by bus and then by medium. For NVMe the generation comes
// from the bus text itself: "NVMe Gen4" gives 7000, plain "NVMe" falls back to 3000, and
// generation 5 or above gives 12000.
std::uint64_t typical_sequential_speed(std::string_view bus_dado, std::string_view medio) {
  const std::string bus = ascii_lower(bus_dado);
  const bool ssd = ascii_lower(medio) == "ssd";
  if (bus.find("nvme") != std::string::npos) {
    const auto g = parse_pcie_generation(bus_dado);
    if (!g || *g == 0) return 3000;
    switch (*g) {
      case 1:
        return 800;
      case 2:
        return 1500;
      case 3:
        return 3000;
      case 4:
        return 7000;
      default:
        return 12000;
    }
  }
  if (bus.find("usb") != std::string::npos) {
    // USB 2 is tested before the medium because the bus is the limit there, whatever disk is
    // behind it.
    if (bus.find("usb2") != std::string::npos || bus.find("usb 2") != std::string::npos) return 35;
    return ssd ? 400 : 150;
  }
  if (bus == "sd" || bus == "mmc") return 90;
  return ssd ? 530 : 160;
}

// Builds the short class name in both languages, whose word order differs: "SATA" with "HDD" gives
// "Disco duro SATA" and "SATA hard disk". NVMe ignores the medium and adds the generation when
// known, as in "SSD NVMe PCIe 4.0".
ClaseDisco describe_disk_class(std::string_view bus, std::string_view medio, std::optional<std::uint8_t> generacion) {
  const std::string bajo = ascii_lower(bus);
  const bool ssd = medio == "SSD";
  const std::string medio_es = ssd ? "SSD" : medio == "HDD" ? "Disco duro" : "Disco";
  const std::string medio_en = ssd ? "SSD" : medio == "HDD" ? "Hard disk" : "Disk";
  const std::string medio_en_bajo = ssd ? "SSD" : ascii_lower(medio_en);
  if (bajo.find("nvme") != std::string::npos) {
    if (generacion) {
      const std::string g = std::to_string(int(*generacion));
      return {"SSD NVMe PCIe " + g + ".0", "NVMe SSD PCIe " + g + ".0"};
    }
    return {"SSD NVMe", "NVMe SSD"};
  }
  if (bajo.find("usb") != std::string::npos) return {medio_es + " USB", "USB " + medio_en_bajo};
  if (!bus.empty()) return {medio_es + " " + std::string(bus), std::string(bus) + " " + medio_en_bajo};
  return {medio_es, medio_en};
}

namespace {

// One decimal below 2 keeps the half of 1.5; 3 and 6 need none.
std::string gbps(double v, bool espanol) { return format_decimal(v, v < 2 ? 1 : 0, espanol); }

// Trims again after removing the dots because a blank may stand before them: "AB12 . " becomes
// "AB12 .", then "AB12 " and at last "AB12".
std::string recortar_serie(std::string s) {
  s = std::string(plataforma::trim_unicode_space(s));
  while (!s.empty() && s.back() == '.') s.pop_back();
  return std::string(plataforma::trim_unicode_space(s));
}

}  // namespace

// Derives the shown texts, the typical speed and the notes from fields already filled in. The
// order matters: the class opens the note, the link and TRIM sentences are appended to it, and the
// SATA limit lowers a speed computed earlier.
void describe_disk_verdict(PhysicalDisk& d) {
  d.serie = recortar_serie(d.serie);
  d.salud_windows_es = d.salud_windows == "Healthy"     ? "Bien"
                       : d.salud_windows == "Warning"   ? "Atención"
                       : d.salud_windows == "Unhealthy" ? "Falla"
                                                        : "";
  d.estado_operativo_es.clear();
  if (!d.estado_operativo.empty()) {
    // The state may hold several words separated by commas. Each is translated alone, and
    // operational_status_text trims the blank after the comma: "OK, Degraded" gives "Funcionando,
    // Degradado".
    std::size_t inicio = 0;
    for (;;) {
      const std::size_t coma = d.estado_operativo.find(',', inicio);
      const std::string pieza =
          d.estado_operativo.substr(inicio, coma == std::string::npos ? std::string::npos : coma - inicio);
      if (inicio > 0) d.estado_operativo_es += ", ";
      d.estado_operativo_es += operational_status_text(pieza);
      if (coma == std::string::npos) break;
      inicio = coma + 1;
    }
  }
  // typical_sequential_speed learns the generation just from the bus text, so it is written into a
  // temporary one; `d.bus` stays as Windows gave it.
  const std::string bus_velocidad =
      d.pcie_generacion && ascii_lower(d.bus) == "nvme" ? "NVMe Gen" + std::to_string(int(*d.pcie_generacion)) : d.bus;
  d.velocidad_tipica_mb_s = typical_sequential_speed(bus_velocidad, d.medio);
  const ClaseDisco clase = describe_disk_class(d.bus, d.medio, d.pcie_generacion);
  d.clase = clase.es;
  d.clase_en = clase.en;

  const std::string carriles = d.pcie_carriles ? " x" + std::to_string(int(*d.pcie_carriles)) : "";
  const std::string giro_es = d.rpm ? ", " + format_thousands(*d.rpm, true) + " RPM" : "";
  const std::string giro_en = d.rpm ? ", " + format_thousands(*d.rpm, false) + " RPM" : "";
  d.nota =
      d.clase + carriles + " de " + format_size(d.tamano, true) + giro_es + (d.es_sistema ? ". Tiene Windows." : ".");
  d.nota_en = d.clase_en + carriles + giro_en + ", " + format_size(d.tamano, false) +
              (d.es_sistema ? ". Windows is installed here." : ".");

  // Both generations must be known and differ, so a link at its full speed adds no sentence.
  if (d.pcie_generacion && d.pcie_generacion_max && *d.pcie_generacion_max > *d.pcie_generacion) {
    const std::string g = std::to_string(int(*d.pcie_generacion));
    const std::string gm = std::to_string(int(*d.pcie_generacion_max));
    d.nota += " El enlace funciona en PCIe " + g + ".0 aunque el disco o la ranura admiten " + gm + ".0.";
    d.nota_en += " The link runs at PCIe " + g + ".0 although " + gm + ".0 is supported.";
  }
  if (d.sata_gbps && d.sata_gbps_max) {
    const double gs = *d.sata_gbps, gms = *d.sata_gbps_max;
    if (gms > gs) {
      d.nota += " Admite SATA de " + gbps(gms, true) + " Gb/s pero está conectado a " + gbps(gs, true) +
                " Gb/s (puerto o cable más lento).";
      d.nota_en += " It supports SATA " + gbps(gms, false) + " Gb/s but is linked at " + gbps(gs, false) +
                   " Gb/s (slower port or cable).";
    }
    if (d.medio == "SSD") {
      // SATA sends 10 bits for each byte, and a tenth more is taken off for protocol cost: 3 Gb/s
      // gives 270 MB/s, so an SSD's 530 drops to 270. At 6 Gb/s the limit is 540 and 530 stays.
      const double tope = gs * 1000 / 10 * 0.9;
      std::uint64_t t = 0;
      // Converting a NaN, negative or too large double to an integer is undefined in C++, so these
      // cases are settled before the cast.
      if (std::isnan(tope) || tope <= 0) t = 0;
      else if (tope >= 18446744073709551616.0) t = std::numeric_limits<std::uint64_t>::max();
      else t = std::uint64_t(tope);
      d.velocidad_tipica_mb_s = std::min(d.velocidad_tipica_mb_s, t);
    }
  }
  // Compares with a set `false`, because an unset value means unknown and must not produce the
  // warning.
  if (d.trim_activo == std::optional<bool>(false)) {
    d.nota += " TRIM está desactivado: el SSD se va a ir poniendo más lento.";
    d.nota_en += " TRIM is off: the SSD will slow down over time.";
  }
}

}  // namespace salud
