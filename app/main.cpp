#include <string>
#include <vector>

#include "app/launcher.h"
#include "foundation/http.h"

int main(int argc, char** argv) {
    // The HTTP library's global set-up must happen before any thread starts.
    qn::http::globalInit();
    return qn::runQuarn(std::vector<std::string>(argv, argv + argc));
}
