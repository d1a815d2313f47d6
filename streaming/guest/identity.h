#pragma once
// Who this computer is to a host: the device id it pairs with and the name the host shows.
#include <string>
#include <vector>

namespace qn::guest {

// "computer-" and 16 hex digits derived from the machine id, the same on every run; where no machine
// id can be read, the id kept in "linux-guest-id.txt" in the data folder, made there once from a
// new GUID when the file is missing or blank.
std::string deviceId();
// The same with the machine-id files to try, in order, and the id file named.
std::string deviceId(const std::vector<std::string>& machineIdFiles, const std::string& idFilePath);
std::string idFilePath();

// The id kept in an id file's first bytes: at most 79 bytes, without trailing line ends and blanks.
std::string idFromFileText(const std::string& text);

// The computer's name followed by " (Linux)"; "Linux (computer)" when it has none.
std::string deviceName();
std::string deviceNameFor(const std::string& computerName);

}  // namespace qn::guest
