/*
 * Checks a link with isWebAddress before ui::openOrSay gets it, so a refused link returns early.
 */
#include "app/ui/web_links.h"

#include "app/ui/shell.h"
#include "foundation/log.h"
#include "foundation/status.h"

namespace qn {

bool openWebLink(const std::string& link) {
    if (!isWebAddress(link)) {
        log("Refused to open a link that is not a web address: " + link);
        // The status omits the link's text, which goes to the log.
        pushStatus("That link is not a web address, so Quarn did not open it.");
        return false;
    }
    return ui::openOrSay("Open Link", link);
}

}  // namespace qn
