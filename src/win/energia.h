#pragma once
// Power and memory status in Windows' shape: GetSystemPowerStatus from the
// power supplies of sysfs (below QUORVANE_SYSFS, else /sys),
// GlobalMemoryStatusEx from /proc/meminfo, and powrprof's active scheme, its
// friendly name and the effective overlay from the registry store:
// HKLM\SYSTEM\CurrentControlSet\Control\Power\User\PowerSchemes holds
// "ActivePowerScheme" and "ActiveOverlayAcPowerScheme" (REG_SZ GUIDs), and
// each scheme's sub-key its "FriendlyName" (REG_SZ). On Windows the status
// and memory are the system's, and the schemes powrprof's unless
// QUORVANE_REGISTRO puts the store in the registry's place.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/discos_fisicos.h"
#include "win/resultado.h"

namespace win {

struct SystemPowerStatus {
  std::uint8_t ACLineStatus = 0;        // 0 offline, 1 online, 255 unknown
  std::uint8_t BatteryFlag = 0;         // 1 high, 2 low, 4 critical, 8 charging, 128 no battery, 255 unknown
  std::uint8_t BatteryLifePercent = 0;  // 255 unknown
  std::uint8_t SystemStatusFlag = 0;    // 1 battery saver on
  std::uint32_t BatteryLifeTime = 0xFFFFFFFF, BatteryFullLifeTime = 0xFFFFFFFF;
};
inline constexpr std::uint8_t kBatteryFlagNoBattery = 128;
inline constexpr std::uint8_t kBatteryFlagUnknown = 255;

// False when the supply folder exists but cannot be read; a machine without
// one has no battery.
bool GetSystemPowerStatus(SystemPowerStatus* estado);
// The sysfs root the power supplies are read below (Linux only).
std::string sysfs_root();

struct MemoryStatusEx {
  std::uint32_t dwLength = 0;  // must be 64
  std::uint32_t dwMemoryLoad = 0;
  std::uint64_t ullTotalPhys = 0, ullAvailPhys = 0, ullTotalPageFile = 0, ullAvailPageFile = 0;
  std::uint64_t ullTotalVirtual = 0, ullAvailVirtual = 0, ullAvailExtendedVirtual = 0;
};
inline constexpr std::uint32_t kMemoryStatusExLength = 64;
bool GlobalMemoryStatusEx(MemoryStatusEx* m);
// The figures of one /proc/meminfo text; false without MemTotal and MemAvailable.
bool memory_status_from_meminfo(std::string_view texto, MemoryStatusEx* m);

// "381b4222-f694-41f0-9685-ff5bb260df2e" (lower case, zero-padded).
std::string guid_text(const Guid& g);
std::optional<Guid> parse_guid(std::string_view texto);  // with or without braces

inline constexpr std::string_view kPowerSchemesKey = "SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

// ERROR_FILE_NOT_FOUND when no active scheme is recorded.
Resultado<Guid> PowerGetActiveScheme();
// With a null buffer, the name's size in bytes (UTF-16LE with its NUL) in
// *tam; with one, the name copied (ERROR_MORE_DATA when it does not fit).
CodigoError PowerReadFriendlyName(const Guid& esquema, std::uint8_t* buffer, std::uint32_t* tam);
// The effective power-mode overlay; ERROR_FILE_NOT_FOUND when none is recorded.
CodigoError PowerGetEffectiveOverlayScheme(Guid* salida);

}  // namespace win
