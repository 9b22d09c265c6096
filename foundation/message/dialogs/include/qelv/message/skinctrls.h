#pragma once

// The skin routine over the configured scheme: recolours the family's controls on a form from
// the skin values IniGlobalParameter loaded.

#include "qelv/message/dialogsglobal.h"

class QWidget;

namespace qelv::message {

QELV_MESSAGEDIALOGS_EXPORT void SetSkinSchemeCtrls(QWidget *form);

} // namespace qelv::message
