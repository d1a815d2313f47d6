#pragma once
// Game folders on volumes that are not mounted now: the Linux form of a missing drive letter. The
// mount points seen under the library's game folders are remembered in the settings, so that a
// share mounted anywhere still counts as missing (not as an empty folder) when it is not mounted.
#include <string>
#include <vector>

namespace qn {

// The mount point of a volume the path lives on when that volume is not mounted now (the Linux
// form of a missing drive letter); empty otherwise. Volumes are looked for where desktops mount
// them (/media/<user>/<volume>, /run/media/<user>/<volume>, /mnt/<volume>), at the mount points
// of /etc/fstab, and at those remembered from scans; an unmounted place that holds files is a
// plain folder, not a missing volume.
std::string missingDrive(const std::string& path);
// Remembers the mount points of the volumes the folders are on now (not the root file system),
// so that a folder on a share mounted anywhere counts as on a missing drive when the share is
// later not mounted. A remembered mount point is forgotten once no folder lies on it; the list
// lives in the settings ("Library.RememberedMountPoints").
void rememberMountPointsOf(const std::vector<std::string>& folders);
// Reads the remembered list from the settings again on next use (after the settings were loaded).
void forgetRememberedMountPoints();

}  // namespace qn
