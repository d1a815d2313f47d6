#pragma once
// For tests that need a second process of their own (a process to kill, a keyring it cannot
// reach): this test program started again, running only the tests a filter names, with an
// environment of the caller's and its output in a file; or another program so.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qn::test {

// Starts `wrapper` (a program and its arguments, found on PATH; none: the test program itself)
// with this test program and the filter after it. The child's environment is exactly
// `environment`; standard output and error go to `outputFile`. The child's id, or -1 when it could
// not be started.
pid_t startTestProgram(const std::string& gtestFilter, const std::vector<std::string>& environment,
                       const std::string& outputFile, const std::vector<std::string>& wrapper = {});

// Starts `args` (a program found on PATH and its arguments) with standard output and error in
// `outputFile`, and the environment `environment`, or this process's when none is given. The
// child's id, or -1 when it could not be started.
pid_t startPrinting(std::vector<std::string> args, const std::string& outputFile,
                    const std::vector<std::string>* environment = nullptr);

}  // namespace qn::test
