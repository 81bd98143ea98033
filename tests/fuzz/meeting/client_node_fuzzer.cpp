// Client nodes from outside: a JSON array of the node a session is built from
// and a later update of it. Whatever the update holds, the client keeps its
// identity, kind and teacher role, and its node stays "connected".
#include "meeting/session.h"
#include "tests/fuzz/fuzzjson.h"

#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonArray nodes = fuzzJson(data, size).array();

    nuvel::Session session(nodes.at(0).toObject());
    const QString uid = session.uid();
    const auto type = session.type();
    const auto teacher = session.teacherStatus();
    session.updateFromNode(nodes.at(1).toObject());

    const QJsonObject node = session.jsonNode();
    if (session.uid() != uid || session.type() != type || session.teacherStatus() != teacher)
        std::abort();
    if (node.value(QStringLiteral("connection-status")).toInt() != 2)
        std::abort();
    if (node.contains(QStringLiteral("width")) && node.value(QStringLiteral("width")).toInt() != session.size().width())
        std::abort();
    return 0;
}
