/*
 * Connects the model's text with the QTextDocument of a QML editor and paints the frame around it.
 * Text set from code or a file is filtered, then put into the document and the model, each if it
 * differs. The format getters and setters work on a temporary cursor that textCursor() builds from
 * the positions QML reports. They touch the document and leave the model's text to setText() and
 * resizeFinished(). The painting overrides draw a frame and no letters.
 */
#include "whiteboard/textitem.h"

#include <QSGNode>

#include "whiteboard/htmlresourcefilter.h"
#include "whiteboard/strokegeometry.h"
#include "whiteboard/whiteboardlog.h"

#include <QFile>
#include <QQmlFile>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextList>

namespace {

// QFont weights on the 0 to 99 scale, written by setBold().
constexpr int kBold = 75;
constexpr int kNormal = 50;

} // namespace

TextShapeItem::TextShapeItem(QQuickItem* parent, TextModel* model)
    : Shape<TextModel>(parent, model)
{
    setAreaSelectable(true);
}

void TextShapeItem::addPoint(const QPointF& point)
{
    if (shapeModel())
        shapeModel()->addPoint(point);
}

bool TextShapeItem::pinchEnabled() const
{
    return false;
}

void TextShapeItem::createModel()
{
    adoptModel(new TextModel());
}

void TextShapeItem::bindModel()
{
    // The base binding runs even without a model; the connections below need one.
    Shape<TextModel>::bindModel();
    if (!shapeModel())
        return;
    // Forwards the model's signal, which is why setBackgroundColor() emits nothing itself.
    connect(shapeModel(), &TextModel::backgroundColorChanged, this, &TextShapeItem::backgroundColorChanged);
    // Finishing drops the editing frame.
    connect(shapeModel(), &ShapeModel::currentStateChanged, this, [this] {
        if (currentState() == QuivraTypes::Drawed)
            update();
    });
}

bool TextShapeItem::isValid() const
{
    return shapeModel() && !shapeModel()->text().isEmpty();
}

bool TextShapeItem::hasContent() const
{
    // Whitespace alone passes isValid() but not this test.
    return shapeModel() && !shapeModel()->text().trimmed().isEmpty();
}

QString TextShapeItem::text() const
{
    return shapeModel() ? shapeModel()->text() : QString();
}

void TextShapeItem::setText(const QString& text, bool notifyPersistence)
{
    const QString clean = HtmlResourceFilter::clean(text);
    // setHtml() rebuilds the document and clears its undo history, so it is skipped when the
    // markup already matches.
    if (m_document && m_document->toHtml() != clean)
        m_document->setHtml(clean);
    // Checked apart from the document, since a text may already be in one and not in the other. A
    // repeated call with equal text does not notify again.
    if (shapeModel() && shapeModel()->text() != clean) {
        shapeModel()->setText(clean);
        if (notifyPersistence)
            Q_EMIT textChanged(shapeId(), true);
    }
}

bool TextShapeItem::isInHitArea(const QPointF& point, int)
{
    // The whole rectangle counts, including the gaps between letters, and the tolerance is
    // ignored.
    return boundingRect().contains(point);
}

QTextCursor TextShapeItem::textCursor() const
{
    if (!m_document)
        return QTextCursor();
    QTextCursor cursor(m_document);
    // characterCount() includes the closing paragraph mark: "abc" counts 4, so 3 is the last valid
    // position, and an empty document still allows 0.
    const int last = m_document->characterCount() - 1;
    // Stored positions can be -1 or lie past the end of a text that got shorter, and setPosition()
    // refuses values out of range.
    const auto clamp = [last](int p) { return qBound(0, p, last); };
    if (m_selectionStart == m_selectionEnd) {
        cursor.setPosition(clamp(m_cursorPosition));
    } else {
        cursor.setPosition(clamp(m_selectionStart));
        // The cursor's position ends up at m_selectionEnd, so the getters report the format found
        // there, not the one at the start of the selection.
        cursor.setPosition(clamp(m_selectionEnd), QTextCursor::KeepAnchor);
    }
    return cursor;
}

void TextShapeItem::mergeFormat(const QTextCharFormat& format)
{
    QTextCursor cursor = textCursor();
    if (cursor.isNull())
        return;
    // Selects on a local cursor, so the selection shown in the editor does not change.
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    // Merging touches just the properties set in format: making a word bold leaves its colour and
    // size alone.
    cursor.mergeCharFormat(format);
}

void TextShapeItem::emitFormatRefresh()
{
    Q_EMIT fontFamilyChanged();
    Q_EMIT alignmentChanged();
    Q_EMIT boldChanged();
    Q_EMIT italicChanged();
    Q_EMIT underlineChanged();
    Q_EMIT fontSizeChanged();
    Q_EMIT textColorChanged();
    Q_EMIT backgroundColorChanged();
    Q_EMIT bulletListChanged();
}

Qt::Alignment TextShapeItem::alignment() const
{
    const QTextCursor cursor = textCursor();
    return cursor.isNull() ? Qt::AlignLeft : cursor.blockFormat().alignment();
}

void TextShapeItem::setAlignment(Qt::Alignment alignment)
{
    if (m_document) {
        QTextCursor cursor(m_document);
        const int last = m_document->characterCount() - 1;
        // Uses the selection positions, not m_cursorPosition. Alignment belongs to paragraphs, so
        // a selection from 2 to 4 aligns the whole paragraph around it.
        cursor.setPosition(qBound(0, m_selectionStart, last));
        cursor.setPosition(qBound(0, m_selectionEnd, last), QTextCursor::KeepAnchor);
        QTextBlockFormat format;
        format.setAlignment(alignment);
        cursor.mergeBlockFormat(format);
    }
    Q_EMIT alignmentChanged();
}

int TextShapeItem::fontSize() const
{
    const QTextCursor cursor = textCursor();
    // Cuts fractions, so 10.5 reads as 10. Text with no point size of its own gives 0, the same as
    // no document.
    return cursor.isNull() ? 0 : int(cursor.charFormat().fontPointSize());
}

void TextShapeItem::setFontSize(int size)
{
    // 0 is what fontSize() reports for an unknown size, so writing it back must not alter the
    // text.
    if (textCursor().isNull() || size == 0)
        return;
    QTextCharFormat format;
    format.setFontPointSize(size);
    mergeFormat(format);
    Q_EMIT fontSizeChanged();
}

void TextShapeItem::setTarget(QQuickItem* target)
{
    m_target = target;
    if (!target)
        return;
    // QML's TextEdit exposes its document through this property; an item without it gives a null
    // pointer here.
    auto* textDocument = target->property("textDocument").value<QQuickTextDocument*>();
    if (textDocument)
        m_document = textDocument->textDocument();
    if (m_document)
        m_document->setHtml(HtmlResourceFilter::clean(text()));
    Q_EMIT targetChanged();
}

void TextShapeItem::setCursorPosition(int position)
{
    if (position == m_cursorPosition)
        return;
    m_cursorPosition = position;
    // The format properties describe the text at the cursor, so each of them may differ after a
    // move.
    emitFormatRefresh();
}

bool TextShapeItem::bold() const
{
    const QTextCursor cursor = textCursor();
    // An exact match: a weight between the two constants reads as not bold.
    return !cursor.isNull() && cursor.charFormat().fontWeight() == kBold;
}

void TextShapeItem::setBold(bool bold)
{
    QTextCharFormat format;
    format.setFontWeight(bold ? kBold : kNormal);
    // Without a document this returns early; the signal still goes out, and a bound control then
    // reads false again.
    mergeFormat(format);
    Q_EMIT boldChanged();
}

bool TextShapeItem::italic() const
{
    const QTextCursor cursor = textCursor();
    return !cursor.isNull() && cursor.charFormat().fontItalic();
}

void TextShapeItem::setItalic(bool italic)
{
    QTextCharFormat format;
    format.setFontItalic(italic);
    mergeFormat(format);
    Q_EMIT italicChanged();
}

bool TextShapeItem::underline() const
{
    const QTextCursor cursor = textCursor();
    return !cursor.isNull() && cursor.charFormat().fontUnderline();
}

void TextShapeItem::setUnderline(bool underline)
{
    QTextCharFormat format;
    // Removing needs an explicit NoUnderline, because a merge leaves properties that are absent
    // from format as they are.
    format.setUnderlineStyle(underline ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    mergeFormat(format);
    Q_EMIT underlineChanged();
}

QColor TextShapeItem::textColor() const
{
    const QTextCursor cursor = textCursor();
    // Text with no foreground set also gives black, the colour of a default brush.
    return cursor.isNull() ? QColor(Qt::black) : cursor.charFormat().foreground().color();
}

void TextShapeItem::setTextColor(const QColor& color)
{
    if (textCursor().isNull())
        return;
    QTextCharFormat format;
    format.setForeground(QBrush(color));
    mergeFormat(format);
    Q_EMIT textColorChanged();
}

QString TextShapeItem::fontFamily() const
{
    const QTextCursor cursor = textCursor();
    return cursor.isNull() ? QString() : cursor.charFormat().font().family();
}

void TextShapeItem::setFontFamily(const QString& family)
{
    if (textCursor().isNull())
        return;
    QTextCharFormat format;
    format.setFontFamily(family);
    mergeFormat(format);
    Q_EMIT fontFamilyChanged();
}

bool TextShapeItem::bulletList() const
{
    const QTextCursor cursor = textCursor();
    return !cursor.isNull() && cursor.currentList();
}

void TextShapeItem::setBulletList(bool bullets)
{
    if (m_document) {
        QTextCursor cursor(m_document);
        const int last = m_document->characterCount() - 1;
        cursor.setPosition(qBound(0, m_selectionStart, last));
        cursor.setPosition(qBound(0, m_selectionEnd, last), QTextCursor::KeepAnchor);
        if (bullets) {
            cursor.createList(QTextListFormat::ListDisc);
        } else if (QTextList* list = cursor.currentList()) {
            list->remove(cursor.block());
            // Read after remove(): the whole format is written back below, and one read earlier
            // would still carry the block's membership of the list.
            QTextBlockFormat format = cursor.blockFormat();
            // Leaving a list moves the list's indent onto the paragraph, which would otherwise
            // stay shifted to the right.
            format.setIndent(0);
            cursor.setBlockFormat(format);
        }
    }
    Q_EMIT bulletListChanged();
}

QColor TextShapeItem::backgroundColor() const
{
    return shapeModel() ? shapeModel()->backgroundColor() : QColor();
}

void TextShapeItem::setBackgroundColor(const QColor& color)
{
    if (shapeModel())
        shapeModel()->setBackgroundColor(color);
}

void TextShapeItem::setFileUrl(const QUrl& url)
{
    // Setting the same url twice in a row does not read the file again.
    if (url == m_fileUrl)
        return;
    m_fileUrl = url;
    // Gives an empty name for urls that are neither local nor qrc, and these end in the warning
    // below.
    QFile file(QQmlFile::urlToLocalFileOrQrc(url));
    if (!file.fileName().isEmpty() && file.exists() && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Without a charset the bytes are taken as UTF-8, the encoding of our own files.
        QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("UTF-8"));
        // A changed text is announced through textChanged, as for an edit that has to be saved.
        setText(codec->toUnicode(bytes), true);
        // Loading is not an edit, so the document starts out unmodified.
        if (m_document)
            m_document->setModified(false);
        emitFormatRefresh();
    } else {
        WB_WARN << "text file not readable:" << url.toString();
    }
    // Emitted after a failed read as well, since fileUrl has changed either way.
    Q_EMIT fileUrlChanged();
}

void TextShapeItem::resizeFinished(QPointF positionValue, QSizeF sizeValue, QString text, bool colorChanged,
                                   bool notifyPersistence)
{
    if (!shapeModel())
        return;
    const ResizeStep step = applyResize(positionValue, sizeValue);
    shapeModel()->setText(text);
    // The text is stored by now; a change of text alone does not send resized().
    if (!step.sized && !step.moved && !colorChanged)
        return;
    Q_EMIT resized(shapeId(), ShapeResize{positionValue, sizeValue}, notifyPersistence);
}

TextItem::TextItem(QQuickItem* parent, TextModel* model)
    : TextShapeItem(parent, model)
{
}

QSGNode* TextItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // Returning null takes the frame off the screen, and the scene graph expects the item to
    // delete the old node itself in that case.
    if (currentState() != QuivraTypes::Drawing) {
        delete oldNode;
        return nullptr;
    }
    return strokegeometry::frameNode(oldNode, boundingRect(), Qt::black, Qt::DotLine, 3);
}

PostItShapeItem::PostItShapeItem(QQuickItem* parent, TextModel* model)
    : TextItem(parent, model)
{
}

void PostItShapeItem::createModel()
{
    if (shapeModel())
        return;
    auto* model = new PostItModel();
    model->setType(QuivraTypes::PostIt);
    model->setBackgroundColor(QColor(QStringLiteral("#ffe401")));
    // Type and colour are set first, so the model is complete when the item takes it over.
    adoptModel(model);
}

Qt::Alignment PostItShapeItem::alignment() const
{
    // Centred until an editor is bound; from then on the document decides.
    return document() ? TextShapeItem::alignment() : Qt::AlignHCenter;
}

int PostItShapeItem::fontSize() const
{
    const int size = TextShapeItem::fontSize();
    return size == 0 ? kDefaultFontSize : size;
}

void PostItShapeItem::setFontSize(int size)
{
    QTextDocument* doc = document();
    if (!doc)
        return;
    // A note uses one size throughout, so the format at the start stands for the whole document.
    // An equal size returns early without a signal.
    QTextCursor start(doc);
    if (int(start.charFormat().fontPointSize()) == size)
        return;
    QTextCursor all(doc);
    all.setPosition(0);
    // Selects the full text, for "abc" from 0 to 3. Merging then changes the size and keeps bold,
    // italics and colours.
    all.setPosition(doc->characterCount() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontPointSize(size);
    all.mergeCharFormat(format);
    Q_EMIT fontSizeChanged();
}

PostItItem::PostItItem(QQuickItem* parent, TextModel* model)
    : PostItShapeItem(parent, model)
{
}

QSGNode* PostItItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    // Drawn whatever the state, while TextItem drops its frame after editing.
    return strokegeometry::frameNode(oldNode, boundingRect(), Qt::transparent, Qt::SolidLine, 3);
}
