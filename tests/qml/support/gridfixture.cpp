/*
 * Puts sessions into the running meeting and paints their video in one colour, so that a grid view
 * has known pixels to show. A test first calls join, which needs the receiver's meeting to exist,
 * then fill on the session it gets back; fill turns the colour into a YUV picture and hands it to
 * the session's video source.
 */
#include "gridfixture.h"

#include "app/receiver.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/sessionsmodel.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/videoframe.h"

#include <QJsonObject>

#include <algorithm>

#include <memory>
#include <vector>

GridSession::GridSession(const QString& uid, const QString& name)
    : nuvel::Session(QJsonObject {{"uid", uid}, {"name", name}, {"deviceType", "webapp"}})
    , screen(new mediaflux::QTVideoSource(this))
{
    // The map and the member hold the same source, so a picture set by fill reaches whoever looks
    // up "screen".
    m_sources.insert(QStringLiteral("screen"), screen);
}

void GridSession::fill(const QColor& colour, int width, int height)
{
    // BT.601 limited range, as the decoder's pictures are.
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    const auto clamp = [](int v) { return static_cast<uint8_t>(std::max(0, std::min(255, v))); };
    // Pure red (255, 0, 0) gives y 82, u 90 and v 240; white gives 235, 128, 128.
    const uint8_t y = clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    const uint8_t u = clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    const uint8_t v = clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    std::vector<uint8_t> block(mediaflux::frameBufferSize(mediaflux::COLOR_FORMAT_I420, width, height));
    // I420 keeps three planes in a row, the chroma ones a quarter of the luma size: 57600, 14400
    // and 14400 bytes at 320x180. The quarter is exact only for even widths and heights.
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(luma), y);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(luma),
              block.begin() + static_cast<std::ptrdiff_t>(luma + luma / 4), u);
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(luma + luma / 4), block.end(), v);
    screen->setFrame(std::make_shared<mediaflux::VideoDataFrame>(block.data(), width, width, height,
                                                                 mediaflux::COLOR_FORMAT_I420, 0, true));
}

QObject* GridFixture::join(const QString& uid, const QString& name)
{
    nuvel::Meeting* meeting = nuvel::Receiver::instance()->meeting();
    if (!meeting)
        return nullptr;
    auto* session = new GridSession(uid, name);
    // In the model and connected before the signal, so its receivers find the session complete.
    meeting->sessions()->addSession(session);
    session->setStatus(nuvel::Session::SessionConnected);
    Q_EMIT meeting->sessionAdded(session, uid, false);
    return session;
}
