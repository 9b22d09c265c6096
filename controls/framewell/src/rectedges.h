#pragma once

#include <QRect>

namespace qelv::framewell {

// The edges one past a rectangle's last column and row.
inline int rightOf(const QRect &r)
{
    return r.left() + r.width();
}

inline int bottomOf(const QRect &r)
{
    return r.top() + r.height();
}

} // namespace qelv::framewell
