#pragma once
// Facts about the running program, the user and the computer.
#include <string>

namespace qn::platform {

std::string executablePath();  // empty when unknown
std::string environmentVariable(const char* name);  // empty when unset
std::string homeDirectory();  // $HOME, else the user's entry in the password database
std::string loginName();  // the effective user's name, else $USER; empty when unknown
std::string hostName();  // empty when unknown
// The processors this process may run on (its CPU affinity, as taskset sets it), at least 1: fewer
// than the computer has when it was given some of them only.
int usableProcessors();

}  // namespace qn::platform
