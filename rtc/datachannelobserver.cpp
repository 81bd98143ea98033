/*
 * Connects four GObject signals of a data channel to static handlers that share one Link, and
 * passes on what they report while the Link still has an owner. Binary and text messages meet in
 * deliver(), which checks the size, copies the bytes and then either calls the frame handler
 * directly or queues OnMessage(). State and buffered-amount reports are queued to the owner's
 * thread. unregister() clears the owner under the Link's lock before it disconnects, so a handler
 * that gets the lock later does nothing.
 */
#include "rtc/datachannelobserver.h"

#include "rtc/gsignalconnection.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace qvrtc {

// Shared with the signal handlers, which may still run on a streaming thread
// while the observer goes away: owner is cleared under the lock first.
struct DataChannelObserver::Link
{
    // Held while the frame handler runs, so the handler must not call registerOn() or unregister()
    // on the same observer: both take this lock, which is not recursive.
    QMutex lock;
    DataChannelObserver* owner = nullptr;
    GstWebRTCDataChannel* channel = nullptr; // one reference held
    FrameHandler onFrame;
    bool oversizeLogged = false;
};

DataChannelObserver::DataChannelObserver(QObject* parent)
    : QObject(parent)
{
}

DataChannelObserver::~DataChannelObserver()
{
    unregister();
}

void DataChannelObserver::registerOn(GstWebRTCDataChannel* channel, FrameHandler onFrame)
{
    // Runs even for a null channel, which therefore just ends the observation. The old reference
    // is given up before the new one is taken, so a caller passing the same channel again must
    // hold a reference of its own.
    unregister();
    if (!channel)
        return;
    m_link = std::make_shared<Link>();
    // The fields are filled without the lock because no handler can see the link until the first
    // connect below.
    m_link->owner = this;
    m_link->onFrame = std::move(onFrame);
    m_link->channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    const std::shared_ptr<void> link = m_link;
    connectShared(channel, "on-message-data", G_CALLBACK(&DataChannelObserver::onMessageData), link);
    connectShared(channel, "on-message-string", G_CALLBACK(&DataChannelObserver::onMessageString), link);
    connectShared(channel, "notify::ready-state", G_CALLBACK(&DataChannelObserver::onState), link);
    connectShared(channel, "on-buffered-amount-low", G_CALLBACK(&DataChannelObserver::onBufferedAmountLow), link);
}

void DataChannelObserver::unregister()
{
    if (!m_link)
        return;
    GstWebRTCDataChannel* channel = nullptr;
    {
        // Waits for a handler that is inside the lock. Once this block ends, no frame handler is
        // running and none will start.
        QMutexLocker locker(&m_link->lock);
        m_link->owner = nullptr;
        channel = m_link->channel;
        m_link->channel = nullptr;
    }
    // The handler data hold the link; disconnecting frees them.
    g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&DataChannelObserver::onMessageData), nullptr);
    g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&DataChannelObserver::onMessageString), nullptr);
    g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&DataChannelObserver::onState), nullptr);
    g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(&DataChannelObserver::onBufferedAmountLow),
                                         nullptr);
    // Released last: this reference keeps the channel valid through the four disconnects, even if
    // its other holders have let go.
    g_object_unref(channel);
    m_link.reset();
}

void DataChannelObserver::OnStateChange()
{
    Q_EMIT stateChanged();
}

void DataChannelObserver::OnMessage(const QByteArray& buffer)
{
    if (buffer.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "The DataBuffer is empty";
        return;
    }
    Q_EMIT message(buffer);
}

void DataChannelObserver::OnBufferedAmountChange(quint64 previousAmount)
{
    Q_EMIT bufferedAmountChanged(previousAmount);
}

void DataChannelObserver::deliver(Link* link, const char* data, size_t size)
{
    QMutexLocker locker(&link->lock);
    if (!link->owner)
        return;
    // 65536 bytes still pass, 65537 are dropped. Checking here, before the copy, also keeps the
    // cast to int below in range. The warning appears once per Link, so a new registerOn() allows
    // it again.
    if (size > size_t(kMaxMessageBytes)) {
        if (!link->oversizeLogged) {
            link->oversizeLogged = true;
            qWarning() << Q_FUNC_INFO << "Dropping data-channel messages above" << kMaxMessageBytes << "bytes, got"
                       << size;
        }
        return;
    }
    // A deep copy, since the bytes belong to the signal's argument and the queued call outlives
    // it. Null data with size 0 gives an empty array.
    const QByteArray copy(data, int(size));
    if (link->onFrame) {
        if (!copy.isEmpty())
            link->onFrame(copy);
        return;
    }
    // Queued under the lock: the owner cannot be destroyed before the event
    // is posted, and its destruction removes the posted events.
    DataChannelObserver* owner = link->owner;
    QMetaObject::invokeMethod(owner, [owner, copy] { owner->OnMessage(copy); }, Qt::QueuedConnection);
}

void DataChannelObserver::onMessageData(GstWebRTCDataChannel*, void* bytes, void* data)
{
    gsize size = 0;
    const void* raw = bytes ? g_bytes_get_data(static_cast<GBytes*>(bytes), &size) : nullptr;
    deliver(sharedData<Link>(data), static_cast<const char*>(raw), size);
}

void DataChannelObserver::onMessageString(GstWebRTCDataChannel*, char* text, void* data)
{
    // Text is measured up to its first zero byte and then handled exactly like binary data; the
    // receiver cannot tell the two apart.
    deliver(sharedData<Link>(data), text, text ? strlen(text) : 0);
}

void DataChannelObserver::onState(GstWebRTCDataChannel*, void*, void* data)
{
    Link* link = sharedData<Link>(data);
    QMutexLocker locker(&link->lock);
    // The event carries no state: whoever receives it has to read the channel's state then, which
    // may have moved on.
    if (DataChannelObserver* owner = link->owner)
        QMetaObject::invokeMethod(owner, [owner] { owner->OnStateChange(); }, Qt::QueuedConnection);
}

void DataChannelObserver::onBufferedAmountLow(GstWebRTCDataChannel* channel, void* data)
{
    // Must be 64 bits wide, as g_object_get writes the property through this pointer without a
    // type check. The value is the amount at the moment of the signal.
    guint64 amount = 0;
    g_object_get(channel, "buffered-amount", &amount, nullptr);
    Link* link = sharedData<Link>(data);
    QMutexLocker locker(&link->lock);
    if (DataChannelObserver* owner = link->owner)
        QMetaObject::invokeMethod(
            owner, [owner, amount] { owner->OnBufferedAmountChange(amount); }, Qt::QueuedConnection);
}

} // namespace qvrtc
