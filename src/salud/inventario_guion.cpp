#include "salud/inventario.h"

namespace salud {

// Gathers the storage data of every disk at once; printed as one compact
// JSON object with the members fisicos, discos, particiones, volumenes,
// bitlocker and trim.
const std::string_view kInventoryScript = R"PS($f=@(Get-PhysicalDisk);$d=@(Get-Disk);$p=@(Get-Partition);$v=@(Get-Volume)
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

}  // namespace salud
