#pragma once

#include <QObject>
#include <QString>

namespace qvrtc {

// A recording or playout device: the name people see and the server's name
// (guid). Two devices are equal when their names are; the guid plays no part.
class AudioDevice : public QObject
{
    Q_OBJECT

public:
    explicit AudioDevice(QObject* parent = nullptr);
    AudioDevice(const QString& name, const QString& guid, QObject* parent = nullptr);
    AudioDevice(const AudioDevice& other, QObject* parent = nullptr);
    AudioDevice& operator=(const AudioDevice& other);

    bool operator==(const AudioDevice& other) const { return m_name == other.m_name; }
    bool operator!=(const AudioDevice& other) const { return !(*this == other); }

    QString name() const { return m_name; }
    QString guid() const { return m_guid; }

private:
    QString m_name;
    QString m_guid;
};

} // namespace qvrtc
