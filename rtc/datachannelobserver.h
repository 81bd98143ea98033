#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;

namespace qvrtc {

// Turns a data channel's state changes, messages and buffered-amount changes
// into Qt signals. webrtcbin raises them on its own threads; they are handed
// to this object's thread, so it must be destroyed on that thread. Messages
// go to a frame handler instead when one is given: on webrtcbin's thread,
// never after unregister() returns.
class DataChannelObserver : public QObject
{
    Q_OBJECT
public:
    explicit DataChannelObserver(QObject* parent = nullptr);
    ~DataChannelObserver() override;

    using FrameHandler = std::function<void(const QByteArray&)>;

    // Observes one channel at a time; a second call replaces the first.
    void registerOn(GstWebRTCDataChannel* channel, FrameHandler onFrame = {});
    void unregister();

    // Larger messages are dropped: a remote party must not make us copy
    // and queue arbitrary amounts.
    static constexpr int kMaxMessageBytes = 64 * 1024;

    void OnStateChange();
    void OnMessage(const QByteArray& buffer);
    void OnBufferedAmountChange(quint64 previousAmount);

Q_SIGNALS:
    void stateChanged();
    void message(QByteArray message);
    void bufferedAmountChanged(qulonglong previous_amount);

private:
    struct Link;
    static void onMessageData(GstWebRTCDataChannel*, void* bytes, void* link);
    static void onMessageString(GstWebRTCDataChannel*, char* text, void* link);
    static void onState(GstWebRTCDataChannel*, void* spec, void* link);
    static void onBufferedAmountLow(GstWebRTCDataChannel* channel, void* link);
    static void deliver(Link* link, const char* data, size_t size);

    std::shared_ptr<Link> m_link;
};

} // namespace qvrtc
