#pragma once
// The PowerShell scripts whose answers the stand-in powershell.exe makes up
// here: one text for the code that runs it and the stand-in that recognises
// it. A script that is not exactly one of these is unknown to the stand-in.
// In the templates «N» stands for a decimal number and «T» for a
// single-quoted literal (quotes doubled); `rellenar` fills them in order.
#include <initializer_list>
#include <string>
#include <string_view>

namespace win::guiones {

inline constexpr std::string_view kNumero = "«N»";
inline constexpr std::string_view kTexto = "«T»";

// The template with each slot replaced, in order, by the next value (already
// decimal text or an already quoted literal).
inline std::string rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
  std::string r;
  auto v = valores.begin();
  for (std::size_t j = 0; j < plantilla.size();) {
    const auto resto = plantilla.substr(j);
    if ((resto.starts_with(kNumero) || resto.starts_with(kTexto)) && v != valores.end()) {
      r += *v++;
      j += kNumero.size();
    } else {
      r += plantilla[j++];
    }
  }
  return r;
}

// A program started elevated («T» its path, «T» its argument text), its exit
// code passed on; 1223 when the prompt is refused.
inline constexpr std::string_view kElevacion =
    "try { $p = Start-Process -FilePath «T» -ArgumentList «T» -Verb RunAs -WindowStyle Hidden -Wait -PassThru "
    "-ErrorAction Stop; if ($null -eq $p) { exit 1223 }; exit $p.ExitCode } catch { exit 1223 }";

// The storage events of the System log, around the number of days.
inline constexpr std::string_view kEventosAntes =
    "$pv=@('disk','stornvme','storahci','Ntfs','Microsoft-Windows-Ntfs','volmgr','partmgr','iaStorA','iaStorAC',"
    "'iaStorAVC','iaStorV','iaStorVD','nvme','secnvme','amdsata','amd_sata','amdnvme','UASPStor','USBSTOR','storvsc',"
    "'LSI_SAS','LSI_SAS3')\n"
    "$desde=(Get-Date).AddDays(-";
inline constexpr std::string_view kEventosDespues =
    ")\n"
    "$ev=@(Get-WinEvent -FilterHashtable @{LogName='System';ProviderName=$pv;Level=1,2,3;StartTime=$desde} "
    "-MaxEvents 3000)\n"
    "$c=@{}\n"
    "$o=@(foreach($e in $ev){ $a=@($e.Properties | Select-Object -First 4 | ForEach-Object { [string]$_.Value }); "
    "$k=$e.ProviderName+'|'+$e.Id+'|'+($a -join '|'); if(-not $c.ContainsKey($k)){ $m=[string]$e.Message; "
    "if($m.Length -gt 400){ $m=$m.Substring(0,400) }; $c[$k]=$m.Trim() }; "
    "[pscustomobject]@{t=$e.TimeCreated.ToUniversalTime().ToString('yyyy-MM-ddTHH:mm:ssZ');p=$e.ProviderName;"
    "id=[int]$e.Id;n=[int]$e.Level;a=$a;m=$c[$k]} })\n"
    "ConvertTo-Json -InputObject $o -Compress -Depth 3";

// The reliability counters of one disk, around its number.
inline constexpr std::string_view kConfiabilidadAntes = "$d=Get-PhysicalDisk | Where-Object { $_.DeviceId -eq '";
inline constexpr std::string_view kConfiabilidadDespues =
    "' } | Select-Object -First 1\n"
    "$r=$null; if($d){ $r=$d | Get-StorageReliabilityCounter }\n"
    "[pscustomobject]@{salud=[string]$d.HealthStatus;hay=[bool]$r;temp=[string]$r.Temperature;"
    "tempmax=[string]$r.TemperatureMax;desgaste=[string]$r.Wear;horas=[string]$r.PowerOnHours;"
    "lect=[string]$r.ReadErrorsUncorrected;escr=[string]$r.WriteErrorsUncorrected;"
    "arranques=[string]$r.StartStopCycleCount;cargas=[string]$r.LoadUnloadCycleCount} | ConvertTo-Json -Compress";

// The volume protections (BitLocker, Defender, antivirus, TRIM), around the drive ("C:").
inline constexpr std::string_view kSeguridadAntes =
    "$r=[ordered]@{}\n"
    "try { $sh=New-Object -ComObject Shell.Application; $r.bl=[string]$sh.NameSpace('";
inline constexpr std::string_view kSeguridadDespues =
    "').Self.ExtendedProperty('System.Volume.BitLockerProtection') } catch {}\n"
    "try { $m=Get-MpComputerStatus -ErrorAction Stop; $r.rt=[bool]$m.RealTimeProtectionEnabled } catch {}\n"
    "try { $r.av=@(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop | "
    "ForEach-Object { [pscustomobject]@{n=[string]$_.displayName;e=[uint32]$_.productState} }) } catch {}\n"
    "$r.trim=(fsutil behavior query DisableDeleteNotify 2>$null) -join \"`n\"\n"
    "[pscustomobject]$r | ConvertTo-Json -Compress -Depth 3";

// The secure erase: the roles of disk «N», its identity, and the elevated erase.
inline constexpr std::string_view kRolesDeDisco =
    "$ErrorActionPreference='Stop'; $d=Get-Disk -Number «N»; $p=@(Get-Partition -DiskNumber «N» -ErrorAction "
    "SilentlyContinue); $g=@('{af9b60a0-1431-4f62-bc68-3311714a69ad}','{5808c8aa-7e8f-42e0-85d2-e1e90434cfb3}','{"
    "e75caf8f-f680-4cee-afa3-b001e56efc2d}'); [pscustomobject]@{boot=([bool]$d.IsBoot -or (@($p|?{$_.IsBoot}).Count "
    "-gt 0));system=([bool]$d.IsSystem -or (@($p|?{$_.IsSystem}).Count -gt 0));compuesto=(@($p|?{($g -contains "
    "[string]$_.GptType) -or ($_.MbrType -eq 66)}).Count -gt 0)} | ConvertTo-Json -Compress";
inline constexpr std::string_view kIdentidadDeDisco =
    "$ErrorActionPreference='Stop'; $d=Get-Disk -Number «N»; "
    "[pscustomobject]@{id=([string]$d.UniqueId).Trim();modelo=([string]$d.FriendlyName).Trim();serie=([string]$d."
    "SerialNumber).Trim();tamano=[uint64]$d.Size} | ConvertTo-Json -Compress";
inline constexpr std::string_view kBorradoDeDisco =
    "$ErrorActionPreference='Stop'\n"
    "$log=«T»\n"
    "try {\n"
    "  $d=Get-Disk -Number «N»\n"
    "  $p=@(Get-PhysicalDisk | Where-Object { [string]$_.DeviceId -eq '«N»' })[0]\n"
    "  $series=@(([string]$d.SerialNumber).Trim(),([string]$p.SerialNumber).Trim())\n"
    "  $modelos=@(([string]$d.FriendlyName).Trim(),([string]$p.FriendlyName).Trim())\n"
    "  $tam=@([uint64]$d.Size,[uint64]$p.Size)\n"
    "  $bien=(-not $d.IsBoot) -and (-not $d.IsSystem) -and ($tam -contains [uint64]«N») -and ((«T» -eq '') -or "
    "($series -contains «T»)) -and ((«T» -eq '') -or (([string]$d.UniqueId).Trim() -eq «T»)) -and ($modelos "
    "-contains «T»)\n"
    "} catch { $bien=$false }\n"
    "if (-not $bien) { «T» | Out-File -Encoding utf8 $log; exit 3 }\n"
    "«T»,«T»,«T» | & «T» 2>&1 | Out-File -Encoding utf8 $log\n"
    "exit $LASTEXITCODE";

// Gathers the storage data of every disk at once; printed as one compact
// JSON object with the members fisicos, discos, particiones, volumenes,
// bitlocker and trim.
inline constexpr std::string_view kInventarioDiscos =
    R"PS($f=@(Get-PhysicalDisk);$d=@(Get-Disk);$p=@(Get-Partition);$v=@(Get-Volume)
function Letra($x){"$x".Trim([char]0).Trim()}
$b=@{}
try{$s=New-Object -ComObject Shell.Application}catch{$s=$null}
foreach($x in $v){$l=Letra $x.DriveLetter;if($l -and $s){try{$t=$s.NameSpace("$($l):").Self.ExtendedProperty('System.Volume.BitLockerProtection');if($null -ne $t){$b[$l]="$t"}}catch{}}}
$trim=@(fsutil behavior query DisableDeleteNotify 2>$null) -join "`n"
function Estado($x){(@($x)|Where-Object{$null -ne $_}|ForEach-Object{"$_"}) -join ', '}
$o=[ordered]@{
fisicos=@($f|ForEach-Object{[ordered]@{id="$($_.DeviceId)";modelo="$($_.FriendlyName)";serie="$($_.SerialNumber)";firmware="$($_.FirmwareVersion)";bus="$($_.BusType)";medio="$($_.MediaType)";tamano=[uint64]$_.Size;salud="$($_.HealthStatus)";estado=Estado $_.OperationalStatus;rpm="$($_.SpindleSpeed)";sl=[uint64]$_.LogicalSectorSize;sf=[uint64]$_.PhysicalSectorSize}})
discos=@($d|ForEach-Object{[ordered]@{numero=[uint32]$_.Number;modelo="$($_.FriendlyName)";serie="$($_.SerialNumber)";firmware="$($_.FirmwareVersion)";estilo="$($_.PartitionStyle)";windows=[bool]$_.IsBoot;arranque=[bool]$_.IsSystem;bus="$($_.BusType)";tamano=[uint64]$_.Size;salud="$($_.HealthStatus)";estado=Estado $_.OperationalStatus;sl=[uint64]$_.LogicalSectorSize;sf=[uint64]$_.PhysicalSectorSize}})
particiones=@($p|ForEach-Object{[ordered]@{disco=[uint32]$_.DiskNumber;numero=[uint32]$_.PartitionNumber;letra=Letra $_.DriveLetter;tamano=[uint64]$_.Size;tipo="$($_.Type)";gpt="$($_.GptType)";rutas=@($_.AccessPaths|Where-Object{$_}|ForEach-Object{"$_"});windows=[bool]$_.IsBoot;arranque=[bool]$_.IsSystem;activa=[bool]$_.IsActive}})
volumenes=@($v|ForEach-Object{[ordered]@{letra=Letra $_.DriveLetter;etiqueta="$($_.FileSystemLabel)";fs="$($_.FileSystem)";tamano=[uint64]$_.Size;libre=[uint64]$_.SizeRemaining;cluster=[uint64]$_.AllocationUnitSize;id="$($_.UniqueId)";salud="$($_.HealthStatus)"}})
bitlocker=$b
trim=$trim}
$o|ConvertTo-Json -Compress -Depth 5
)PS";

}  // namespace win::guiones
