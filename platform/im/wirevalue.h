#pragma once

#include <QJsonValue>

#include <cstdint>

// A 64-bit integer from the IM service's JSON: 0 for anything that is not a number in range, never the
// undefined conversion of a huge or non-finite double.
inline int64_t WireInt64(const QJsonValue& value) {
    if (!value.isDouble()) return 0;
    const double d = value.toDouble();
    if (!(d >= -9.0e18 && d <= 9.0e18)) return 0;
    return static_cast<int64_t>(d);
}
