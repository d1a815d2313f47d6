/*
 * Checks a link's text before it reaches the desktop: openWebLink passes on only what isWebAddress
 * accepts.
 */
#include "library/ui/web_links.h"

#include "app/ui/shell.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace qn {

bool isWebAddress(const std::string& link) {
    // Eight characters cover the longer scheme; the link itself keeps its case.
    const std::string lower = toLower(link.substr(0, 8));
    size_t hostStart = 0;
    if (startsWith(lower, "https://")) {
        hostStart = 8;
    } else if (startsWith(lower, "http://")) {
        hostStart = 7;
    } else {
        return false;
    }
    if (hostStart >= link.size() || link[hostStart] == '/') return false;
    for (const char c : link) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // so refused.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool openWebLink(const std::string& link) {
    if (!isWebAddress(link)) {
        log("Refused to open a link that is not a web address: " + link);
        pushStatus("That link is not a web address, so Quarn did not open it.");
        return false;
    }
    ui::shellOpen(link);
    return true;
}

}  // namespace qn
