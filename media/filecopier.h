#pragma once

#include "media/media.h"

#include <QString>
#include <QThread>

#include <atomic>

namespace nuvel::media {

// Copies one local file into the media folder on its own thread, 1 MiB at a
// time, with a progress report per chunk. The worker never touches the item:
// it takes the id when started and watches its own cancel flag, which the
// owner sets. Every failure removes the partial copy. The owner must cancel
// and wait() before destroying a copier that still runs.
class FileCopier : public QThread
{
    Q_OBJECT
public:
    static constexpr qint64 kChunkSize = 1048576;

    FileCopier(const MediaPtr& media, const QString& source, const QString& destination, QObject* parent = nullptr);

    // Any thread.
    void setCanceling(bool canceling) { m_canceling.store(canceling); }
    MediaPtr media() const { return m_media; }

Q_SIGNALS:
    // Both emitted from the worker thread.
    void copyFinished(nuvel::media::MediaPtr media, bool ok);
    void copyProgress(QString id, uint size);

protected:
    void run() override;

private:
    bool copy();

    // Read on the GUI thread only; the worker reports it back untouched.
    const MediaPtr m_media;
    const QString m_id;
    const QString m_source;
    const QString m_destination;
    std::atomic<bool> m_canceling {false};
};

} // namespace nuvel::media
