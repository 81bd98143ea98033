#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

// Answers a browser's offers with plain webrtcbin calls on a pipeline the
// engine made: every offer (re-offers included) gets an answer, optionally
// rewritten before it is set; incoming RTP goes through a depayloader to an
// appsink that counts frames per codec; data channels are recorded and can be
// written. webrtcbin's signals arrive on its own threads and are handed to
// this object's thread before anything is recorded or sent.
class InteropAnswerer : public QObject
{
    Q_OBJECT
public:
    using Munger = std::function<QString(const QString&)>;
    // Takes a video pad (webrtcbin's streaming thread) in place of the
    // counting appsink; false leaves the pad to the answerer.
    using VideoPadHandler = std::function<bool(GstPad* pad, const QString& encoding)>;

    // Does not own the elements; the pipeline must outlive this object.
    InteropAnswerer(GstElement* pipeline, GstElement* webrtcbin, Munger munger = {});
    ~InteropAnswerer() override;

    // webrtcbin answers only the first video codec of an offer that it can
    // take: the offer is reordered to put this encoding ("H264") first.
    void preferVideoEncoding(const QString& encoding) { m_preferredVideo = encoding; }
    // Must be set before the first offer.
    void setVideoPadHandler(VideoPadHandler handler) { m_videoPadHandler = std::move(handler); }
    // Takes the Opus pads when set and answering true.
    void setAudioPadHandler(std::function<bool(GstPad* pad)> handler) { m_audioPadHandler = std::move(handler); }
    void setRemoteOffer(const QString& sdp);
    void addRemoteCandidate(int mlineIndex, const QString& candidate);
    bool sendString(const QString& text);

    // libnice never gathers on loopback on its own, and the test namespace
    // has nothing else: adds 127.0.0.1 to the webrtcbin's ICE agent.
    static void addLoopbackAddress(GstElement* webrtcbin);

    // The payload types of encoding moved to the front of every m=video line.
    static QString putFirst(const QString& sdp, const QString& encoding);

    int frames(const QString& encoding) const;
    QStringList messages() const;
    QStringList answers() const { return m_answers; }
    QStringList errors() const { return m_errors; }
    // "connection-state <n>", "ice-connection-state <n>", "signaling-state <n>" in order of arrival.
    QStringList states() const;
    bool hasChannel() const;

Q_SIGNALS:
    void answerReady(const QString& sdp);
    void candidateReady(int mlineIndex, const QString& mid, const QString& candidate);

private:
    static void onIceCandidate(GstElement*, unsigned mline, char* candidate, gpointer self);
    static void onPadAdded(GstElement*, GstPad* pad, gpointer self);
    static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer self);
    static void onStateNotify(GObject* object, GParamSpec* spec, gpointer self);
        void recordError(const QString& text);
    QString midOf(int mlineIndex) const;

    GstElement* m_pipeline;
    GstElement* m_webrtcbin;
    Munger m_munger;
    QString m_preferredVideo;
    VideoPadHandler m_videoPadHandler;
    std::function<bool(GstPad* pad)> m_audioPadHandler;
    QStringList m_answers;
    QStringList m_errors;
    QString m_localSdp;

    mutable QMutex m_lock; // guards the fields below, written on streaming threads
    QHash<QString, int> m_frames;
    QStringList m_messages;
    QStringList m_states;
    QList<gulong> m_handlers;
    GstWebRTCDataChannel* m_channel = nullptr; // one reference held
};
