/*
 * Parses rich text into a scratch QTextDocument, edits its formats and writes it out again as
 * HTML. The blocks are walked first, which deletes pictures and clears background references of
 * blocks and text; cleanFrames then descends from the root frame through tables and nested frames.
 * The result is Qt's own markup, so it can differ from the input even when nothing was removed.
 */
#include "whiteboard/htmlresourcefilter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

// Parses without fetching: every resource the parser asks for is refused.
class ScratchDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// Foreign means a background image whose scheme is not qrc. A relative name such as bg.png has an
// empty scheme and so counts as foreign; a format without the property does not.
bool isForeign(const QTextFormat& format)
{
    if (!format.hasProperty(QTextFormat::BackgroundImageUrl))
        return false;
    return QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)).scheme() != QLatin1String("qrc");
}

void cleanFrames(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    if (isForeign(format)) {
        // frameFormat() returned a copy, so the change takes effect only once it is set back.
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                // A cell that spans two columns is met twice; the second time its property is
                // already gone.
                QTextTableCell cell = table->cellAt(r, c);
                QTextCharFormat cellFormat = cell.format();
                if (isForeign(cellFormat)) {
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
    for (QTextFrame* child : frame->childFrames())
        cleanFrames(child);
}

} // namespace

QString HtmlResourceFilter::clean(const QString& html)
{
    // Plain text has to skip the parser, which would collapse its line breaks and turn it into a
    // full HTML document.
    if (!Qt::mightBeRichText(html))
        return html;
    // The document's own HTML holds only what its model keeps: no links,
    // scripts or unknown elements survive the round trip.
    ScratchDocument document;
    document.setHtml(html);

    // Pictures go entirely; other foreign references lose the reference only.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (isForeign(blockFormat)) {
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
        bool removedImage = true;
        // Removing text invalidates the fragment iterator, so the scan of this block starts over
        // after each removal. A block with two separate picture fragments takes three passes, the
        // last of which finds none.
        while (removedImage) {
            removedImage = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                QTextCharFormat format = fragment.charFormat();
                QTextCursor cursor(&document);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                if (format.isImageFormat()) {
                    cursor.removeSelectedText();
                    removedImage = true;
                    break;
                }
                if (isForeign(format)) {
                    format.clearProperty(QTextFormat::BackgroundImageUrl);
                    cursor.setCharFormat(format);
                }
            }
        }
    }
    cleanFrames(document.rootFrame());
    return document.toHtml();
}
