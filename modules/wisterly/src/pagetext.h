#pragma once

// Texts and the font of the declaration pages' widgets.

#include "qelv/core/currency.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/qtext.h"

#include <QFont>
#include <QString>

#include <string>

namespace qelv::wisterly {

inline QFont songti(int pixels, bool bold)
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// An amount with thousands separators and two decimals.
inline QString money(Currency c)
{
    return q(num::formatFloat("#,##0.00;-#,##0.00", c));
}

} // namespace qelv::wisterly
