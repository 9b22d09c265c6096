// libCertano.so: the four exports over TTKCA.

#include "qelv/certano/ttkca.h"
#include <qelv/cabase/exports.h>

namespace {

std::unique_ptr<qelv::cabase::TBaseCa> makeProvider(std::uint8_t mode, std::uint8_t clear)
{
    return std::make_unique<qelv::certano::TTKCA>(mode, clear);
}

} // namespace

QELV_CA_PLUGIN_EXPORTS(&makeProvider)
