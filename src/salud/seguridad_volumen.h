#pragma once
// The protections of one drive that can slow it down: BitLocker, Defender's
// real-time protection, the other antivirus products and TRIM, asked in one
// hidden PowerShell run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace salud {

struct AntivirusProduct {
  std::string n;        // display name, never empty
  std::uint64_t e = 0;  // 1 when the product is switched on
  bool operator==(const AntivirusProduct&) const = default;
};

struct VolumeSecurity {
  std::optional<std::string> bl;  // BitLocker protection text
  std::optional<bool> rt;         // Defender real-time protection
  std::vector<AntivirusProduct> av;
  std::optional<bool> trim;  // delete notifications sent
  bool operator==(const VolumeSecurity&) const = default;
};

inline constexpr std::uint64_t kVolumeSecurityLimitSeconds = 40;

// The six-line script for "X:" (the drive goes into it unchanged).
std::string volume_security_script(std::string_view letra);
// The script's answer read as a record (nothing known for a non-object).
VolumeSecurity parse_volume_security(std::string_view salida);
// Nothing when PowerShell gave no answer, or the drive is not "X:": it is
// pasted into a script run with the execution policy bypassed.
std::optional<VolumeSecurity> query_volume_security(std::string_view letra);

}  // namespace salud
