#pragma once

#include <QObject>
#include <QString>

namespace nuvel {
namespace qvanalytics {

// What the meeting context says about the tracked meeting; built by the
// analytics manager for one call and copied into the context by the controller.
class AnalyticsMeeting : public QObject
{
    Q_OBJECT
public:
    enum MeetingKind { Pub = 0, Sub = 1 };
    Q_ENUM(MeetingKind)

    AnalyticsMeeting(const QString& id, bool lobby, bool local, bool moderator, MeetingKind kind, bool floatingId,
                     QObject* parent = nullptr);

    QString id() const { return m_id; }
    bool lobby() const { return m_lobby; }
    bool local() const { return m_local; }
    bool moderator() const { return m_moderator; }
    MeetingKind kind() const { return m_kind; }
    bool floatingId() const { return m_floatingId; }

    // "pub" or "sub".
    static QString kindText(MeetingKind kind);

private:
    QString m_id;
    bool m_lobby;
    bool m_local;
    bool m_moderator;
    MeetingKind m_kind;
    bool m_floatingId;
};

} // namespace qvanalytics
} // namespace nuvel
