#pragma once

// The schema catalogue (data/schema) this library was built with. It is built in, so that the
// modules copied into an application folder bring that folder's database up to their own tables
// whatever release made it.

#include "qelv/conduit/schema.h"
#include "qelv/wisterly/global.h"

namespace qelv::wisterly {

QELV_WISTERLYCORE_EXPORT const conduit::Catalogue &builtInCatalogue();

} // namespace qelv::wisterly
