#include "app/ui/image_cache.h"

// Cover images are not part of this build yet: nothing is ever waiting for upload.
namespace qn::images {

void uploadPending() {}

}  // namespace qn::images
