#include "whiteboard/htmlresourcefilter.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

// Parses without fetching: every resource the parser asks for is refused and noted.
class ScratchDocument : public QTextDocument
{
public:
    bool requested = false;

protected:
    QVariant loadResource(int, const QUrl&) override
    {
        requested = true;
        return QVariant();
    }
};

bool isForeign(const QTextFormat& format)
{
    if (!format.hasProperty(QTextFormat::BackgroundImageUrl))
        return false;
    return QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)).scheme() != QLatin1String("qrc");
}

bool cleanFrames(QTextFrame* frame)
{
    bool changed = false;
    QTextFrameFormat format = frame->frameFormat();
    if (isForeign(format)) {
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
        changed = true;
    }
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                QTextCharFormat cellFormat = cell.format();
                if (isForeign(cellFormat)) {
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                    changed = true;
                }
            }
        }
    }
    for (QTextFrame* child : frame->childFrames())
        changed = cleanFrames(child) || changed;
    return changed;
}

} // namespace

QString HtmlResourceFilter::clean(const QString& html)
{
    if (!Qt::mightBeRichText(html))
        return html;
    ScratchDocument document;
    document.setHtml(html);
    bool changed = document.requested;

    // Pictures go entirely; other foreign references lose the reference only.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (isForeign(blockFormat)) {
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            QTextCursor(block).setBlockFormat(blockFormat);
            changed = true;
        }
        bool removedImage = true;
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
                    removedImage = changed = true;
                    break;
                }
                if (isForeign(format)) {
                    format.clearProperty(QTextFormat::BackgroundImageUrl);
                    cursor.setCharFormat(format);
                    changed = true;
                }
            }
        }
    }
    changed = cleanFrames(document.rootFrame()) || changed;
    return changed ? document.toHtml() : html;
}
