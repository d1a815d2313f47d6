#pragma once
// Facts about the running program, the user and the computer.
#include <string>

namespace qn::platform {

std::string executablePath();  // empty when unknown
std::string environmentVariable(const char* name);  // empty when unset
std::string homeDirectory();  // $HOME, else the user's entry in the password database
std::string loginName();  // the effective user's name, else $USER; empty when unknown
std::string hostName();  // empty when unknown

}  // namespace qn::platform
