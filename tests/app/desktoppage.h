#pragma once

// A meeting's web client joined as "desktop" with a screen of one colour, for
// the whole-program tests that look at what it shares.
#include "chromiumpeer.h"
#include "programlogs.h"
#include "programscreen.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

inline bool pageHasMessage(ChromiumPeer& page, const char* subject)
{
    for (const QJsonObject& event : page.events("message"))
        if (event.value("subject").toString() == QLatin1String(subject))
            return true;
    return false;
}

// Joins the rig side's local meeting with its call up, its data channel open
// and its screen size told; `callId`, when given, gets its call's identifier.
// `extra` goes on the page's query (its screen's codec, say). The page runs
// on the avahi rig's peer side, or where `wrapper` runs it.
// A step that does not come is a test failure, and the page is returned as it is.
inline std::unique_ptr<ChromiumPeer> joinDesktopPage(const QString& meetingId, const QString& uid, int width,
                                                     int height, const QColor& canvas, QString* callId = nullptr,
                                                     const QList<QPair<QString, QString>>& extra = {},
                                                     const QStringList& wrapper = {qEnvironmentVariable("LUMARO_PEER")})
{
    QUrlQuery query = localJoinQuery(uid, meetingId);
    if (callId)
        *callId = query.queryItemValue(QStringLiteral("callId"));
    query.addQueryItem("deviceType", "desktop");
    query.addQueryItem("width", QString::number(width));
    query.addQueryItem("height", QString::number(height));
    query.addQueryItem("background", canvas.name());
    for (const auto& item : extra)
        query.addQueryItem(item.first, item.second);
    auto page = std::make_unique<ChromiumPeer>(query, wrapper);
    if (!waitFor([&] { return !page->events("registered").isEmpty(); }, 90000)) {
        ADD_FAILURE() << "not registered: " << page->output().toStdString();
        return page;
    }
    page->command("connect");
    if (!waitFor([&] { return pageHasMessage(*page, "connected_to_marquel"); }, 30000)) {
        ADD_FAILURE() << "not connected: " << page->output().toStdString();
        return page;
    }
    page->command("call-up");
    if (!waitFor([&] { return !page->events("channel-open").isEmpty(); }, 60000)) {
        ADD_FAILURE() << "no call: " << page->output().toStdString();
        return page;
    }
    const QJsonObject size {{"subject", "screen-size"}, {"to", "admin-receiver"}, {"width", width},
                            {"height", height}};
    page->command("signal " + QString::fromUtf8(QJsonDocument(size).toJson(QJsonDocument::Compact)));
    return page;
}

// Asks to present, as the page's own button does; true once the program's
// logs in `dataFolder` say the meeting made it the presenter.
inline bool presentDesktopPage(ChromiumPeer& page, const QString& callId, const QString& dataFolder)
{
    page.command("active-display");
    return waitForProgramLog(dataFolder, QStringLiteral("Making presenter the call QUuid(\"{%1}\")").arg(callId), 1,
                             60000);
}
