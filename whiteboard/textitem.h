/*
 * Declares the item classes for text on the whiteboard and the properties QML binds to. The target
 * comes first, as it supplies the document; after that cursorPosition, selectionStart and
 * selectionEnd must follow the editor, because the format properties are read and written at that
 * place. Before a target is bound the format getters return defaults. PostItShapeItem changes
 * those defaults and the handling of font size, while TextItem and PostItItem differ in the frame
 * they paint.
 */
#pragma once

#include "whiteboard/ishape.h"
#include "whiteboard/textmodel.h"

#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>



// A rich text edited through a QML text editor bound as `target`: the item
// formats the editor's document and keeps the model's text.
class TextShapeItem : public Shape<TextModel>
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionStartChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionEndChanged)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool italic READ italic WRITE setItalic NOTIFY italicChanged)
    Q_PROPERTY(bool underline READ underline WRITE setUnderline NOTIFY underlineChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool bulletList READ bulletList WRITE setBulletList NOTIFY bulletListChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl WRITE setFileUrl NOTIFY fileUrlChanged)
public:
    explicit TextShapeItem(QQuickItem* parent = nullptr, TextModel* model = nullptr);

    void addPoint(const QPointF& point) override;
    bool pinchEnabled() const override;
    void createModel() override;
    void bindModel() override;
    bool isValid() const override;
    bool hasContent() const override;
    QString text() const override;
    // text is filtered before use; notifyPersistence decides whether a change is announced through
    // textChanged.
    Q_INVOKABLE void setText(const QString& text, bool notifyPersistence) override;
    using IShape::isInHitArea;
    bool isInHitArea(const QPointF& point, int tolerance) override;

    // Virtual, like the two font size methods, because a sticky note has its own answers while no
    // document is bound.
    virtual Qt::Alignment alignment() const;
    virtual int fontSize() const;
    virtual void setFontSize(int size);

    QQuickItem* target() const { return m_target; }
    // Loads the model's text into the target's document, which replaces what the editor showed
    // before.
    void setTarget(QQuickItem* target);
    void setAlignment(Qt::Alignment alignment);
    int cursorPosition() const { return m_cursorPosition; }
    void setCursorPosition(int position);
    int selectionStart() const { return m_selectionStart; }
    // Stored as given, even past the end of the text, since textCursor() clamps on use. No format
    // refresh happens here, in contrast to setCursorPosition().
    void setSelectionStart(int position) { m_selectionStart = position; }
    int selectionEnd() const { return m_selectionEnd; }
    void setSelectionEnd(int position) { m_selectionEnd = position; }
    bool bold() const;
    void setBold(bool bold);
    bool italic() const;
    void setItalic(bool italic);
    bool underline() const;
    void setUnderline(bool underline);
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QString fontFamily() const;
    void setFontFamily(const QString& family);
    bool bulletList() const;
    void setBulletList(bool bullets);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    QUrl fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QUrl& url);

    // Both geometry values are passed on in resized() as given. colorChanged forces that signal
    // even when the geometry stays the same.
    Q_INVOKABLE void resizeFinished(QPointF positionValue, QSizeF sizeValue, QString text, bool colorChanged,
                                    bool notifyPersistence);
    // Shorter form that asks for persistence.
    Q_INVOKABLE void resizeFinished(QPointF positionValue, QSizeF sizeValue, QString text, bool colorChanged)
    {
        resizeFinished(positionValue, sizeValue, text, colorChanged, true);
    }
    // Also takes the colour as unchanged, so resized() depends on the geometry alone.
    Q_INVOKABLE void resizeFinished(QPointF positionValue, QSizeF sizeValue, QString text)
    {
        resizeFinished(positionValue, sizeValue, text, false, true);
    }

    // Null until setTarget() finds a text document.
    QTextDocument* document() const { return m_document; }

Q_SIGNALS:
    void targetChanged();
    void alignmentChanged();
    void cursorPositionChanged();
    void selectionStartChanged();
    void selectionEndChanged();
    void boldChanged();
    void italicChanged();
    void underlineChanged();
    void fontFamilyChanged();
    void fontSizeChanged();
    void textColorChanged();
    void bulletListChanged();
    void backgroundColorChanged();
    void fileUrlChanged();

protected:
    // On the editor's cursor, or the selection; null without a document.
    QTextCursor textCursor() const;
    // Merges format into the selection, or into the word under the cursor.
    void mergeFormat(const QTextCharFormat& format);
    // Makes bindings read the format properties again; old and new values are not compared.
    void emitFormatRefresh();

private:
    // Belongs to the editor, not to this item. QPointer turns null when the document is destroyed,
    // and the null checks in the format methods rely on that.
    QPointer<QTextDocument> m_document;
    QPointer<QQuickItem> m_target;
    // -1 matches no real position, so a first report of 0 still counts as a move and refreshes the
    // format properties.
    int m_cursorPosition = -1;
    // Equal start and end mean no selection. The start may lie after the end, since textCursor()
    // anchors at one and moves to the other.
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    // The url last asked for, kept even if reading it failed.
    QUrl m_fileUrl;
};

// Shows a dotted frame while the text is being placed or edited.
class TextItem : public TextShapeItem
{
public:
    explicit TextItem(QQuickItem* parent = nullptr, TextModel* model = nullptr);

protected:
    // oldNode is what the previous call returned, or null.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
};

// A sticky note: yellow, centred, one font size for all of its text.
class PostItShapeItem : public TextItem
{
public:
    // In points; reported while there is no document or its text has no size of its own.
    static constexpr int kDefaultFontSize = 40;

    explicit PostItShapeItem(QQuickItem* parent = nullptr, TextModel* model = nullptr);

    // Leaves an existing model alone, so its type and colour are not overwritten.
    void createModel() override;
    Qt::Alignment alignment() const override;
    int fontSize() const override;
    // Ignores cursor and selection and resizes the whole text; does nothing without a document.
    void setFontSize(int size) override;
};

// A sticky note whose frame is painted fully transparent, so the outline does not show in any
// state.
class PostItItem : public PostItShapeItem
{
public:
    explicit PostItItem(QQuickItem* parent = nullptr, TextModel* model = nullptr);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
};
