#pragma once

#include <QJsonValue>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace nuvel::media {

// An integral JSON number inside the int range; anything else reads as 0.
inline int jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

// A size: a JSON number is exact up to 2^53, which bounds the read.
inline qint64 jsonSize(const QJsonValue& value)
{
    constexpr double kExact = 9007199254740992.0;
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < -kExact || number > kExact)
        return 0;
    return static_cast<qint64>(number);
}

} // namespace nuvel::media
