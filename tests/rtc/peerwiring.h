#pragma once

// Two engine peers of one test talk to each other directly: each one's
// candidates are the other's remote candidates.
#include "rtc/peer.h"

#include <QObject>

inline void exchangeIceCandidates(qvrtc::Peer* first, qvrtc::Peer* second, QObject* context)
{
    const auto forward = [context](qvrtc::Peer* from, qvrtc::Peer* to) {
        QObject::connect(from, &qvrtc::Peer::iceAdded, context,
                         [to](const QString& mid, int mline, const QString& candidate) {
                             if (mline >= 0)
                                 to->addIceCandidate(mid, mline, candidate);
                         });
    };
    forward(first, second);
    forward(second, first);
}
