// Text items bound to a real QML TextEdit: formatting on the editor's
// document, HTML that names pictures, and files in two encodings.
#include "countingserver.h"
#include "itemtools.h"

#include "whiteboard/htmlresourcefilter.h"
#include "whiteboard/textitem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

using namespace itemtools;

namespace {

// A window showing one rich-text editor, the way the whiteboard's text panel does.
class EditorWindow : public SceneWindow
{
public:
    // Writes a one-editor QML file into the temporary directory and loads it as a local file, so
    // the status can be checked right after setSource. The editor is found by its objectName. The
    // ASSERT macros of gtest return from the function and cannot be used in a constructor, hence
    // EXPECT: after a failure construction goes on and editor may be left null.
    EditorWindow()
    {
        QFile qml(dir.filePath(QStringLiteral("editor.qml")));
        EXPECT_TRUE(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick 2.15\n"
                  "Item { TextEdit { objectName: \"editor\"; anchors.fill: parent;"
                  " textFormat: TextEdit.RichText; font.pixelSize: 20 } }\n");
        qml.close();
        view.setSource(QUrl::fromLocalFile(qml.fileName()));
        EXPECT_EQ(view.status(), QQuickView::Ready);
        editor = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("editor"));
        EXPECT_NE(editor, nullptr);
    }

    QTemporaryDir dir;
    // Belongs to the view's item tree: do not delete it, and do not use it once the window is
    // gone.
    QQuickItem* editor = nullptr;
};

// A picture sits in a QTextDocument as a character with an image format, so the fragments of each
// block are inspected, table cells included. Equal neighbours may share a fragment, so take the
// result as exact just for zero.
int imageFragments(QTextDocument* document)
{
    int n = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                ++n;
    return n;
}

// The limits leave room for slight colour shifts in rendering; a single clearly red pixel is
// enough.
bool anyRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
                return true;
        }
    return false;
}

} // namespace

TEST(HtmlResourceFilter, Table)
{
    struct Case
    {
        const char* name;
        QString html;
        // True demands the input back character for character. False makes no claim either way, as
        // the markup may be rewritten.
        bool unchanged;
        QStringList gone;
        QStringList kept;
    };
    // The ampersand matters in the first case: sending plain text through an HTML document would
    // turn it into an entity.
    const Case cases[] = {
        {"plain text", "fish & chips", true, {}, {"fish & chips"}},
        {"rich text without resources", "<p><b>bold</b> and <a href=\"http://x.invalid/\">a link</a></p>", false, {},
         {"bold", "http://x.invalid/", "a link"}},
        {"remote picture", "<p>before<img src=\"http://127.0.0.1:9/a.png\">after</p>", false, {"<img", "127.0.0.1"},
         {"before", "after"}},
        {"local picture", "<p>x<img src=\"file:///etc/a.png\" width=10></p>", false, {"<img", "/etc/a.png"}, {"x"}},
        {"resource picture", "<p>x<img src=\"qrc:/a.png\"></p>", false, {"<img"}, {"x"}},
        {"table background", "<table background=\"http://h.invalid/b.png\"><tr><td>cell</td></tr></table>", false,
         {"h.invalid"}, {"cell"}},
        {"cell background", "<table><tr><td background=\"file:///tmp/b.png\">cell</td></tr></table>", false,
         {"/tmp/b.png"}, {"cell"}},
        {"style sheet link", "<html><head><link rel=\"stylesheet\" href=\"http://h.invalid/s.css\"></head>"
                             "<body><p>text</p></body></html>", false, {"h.invalid"}, {"text"}},
        {"css background", "<p style=\"background-image: url(http://h.invalid/c.png)\">styled</p>", false,
         {"h.invalid"}, {"styled"}},
    };
    for (const Case& c : cases) {
        const QString out = HtmlResourceFilter::clean(c.html);
        if (c.unchanged)
            EXPECT_EQ(out, c.html) << c.name;
        for (const QString& g : c.gone)
            EXPECT_FALSE(out.contains(g)) << c.name << ": " << out.toStdString();
        for (const QString& k : c.kept)
            EXPECT_TRUE(out.contains(k)) << c.name << ": " << out.toStdString();
    }
}

TEST(TextItem, BoldWithTheCursorInAWordBoldsThatWord)
{
    EditorWindow window;
    auto text = createItem<TextItem>(QuivraTypes::Text, window.root());
    text->setText(QStringLiteral("hello brave world"), false);
    QSignalSpy targetSet(text.get(), &TextShapeItem::targetChanged);
    // The text was set before an editor existed, so binding has to bring it into the editor's
    // document.
    text->setTarget(window.editor);
    ASSERT_EQ(targetSet.count(), 1);
    ASSERT_NE(text->document(), nullptr);
    EXPECT_EQ(text->document()->toPlainText(), QStringLiteral("hello brave world"));

    QSignalSpy refreshed(text.get(), &TextShapeItem::boldChanged);
    QSignalSpy ownSignal(text.get(), &TextShapeItem::cursorPositionChanged);
    // 8 lies inside "brave", which spans 6 to 11. The first call refreshes the formatting
    // properties without emitting cursorPositionChanged; the identical second one must be ignored.
    text->setCursorPosition(8);
    text->setCursorPosition(8);
    EXPECT_EQ(refreshed.count(), 1);
    EXPECT_EQ(ownSignal.count(), 0);
    EXPECT_FALSE(text->bold());

    text->setBold(true);
    EXPECT_TRUE(text->bold());
    QTextCursor probe(text->document());
    // charFormat() describes the character before the cursor, so 7 tests the b of "brave" and 11
    // its e, while 5 tests the o of "hello". 75 is QFont::Bold in Qt 5.
    const auto boldAt = [&](int position) {
        probe.setPosition(position);
        return probe.charFormat().fontWeight() == 75;
    };
    EXPECT_FALSE(boldAt(5));  // after "hello"
    EXPECT_TRUE(boldAt(7));   // inside "brave"
    EXPECT_TRUE(boldAt(11));  // end of "brave"
    EXPECT_FALSE(boldAt(16)); // inside "world"

    // 5 + 1 + 5 + 1 + 5 = 17, so the selection covers the whole text.
    text->setSelectionStart(0);
    text->setSelectionEnd(17);
    text->setAlignment(Qt::AlignRight);
    EXPECT_EQ(text->document()->begin().blockFormat().alignment(), Qt::AlignRight);
    text->setBulletList(true);
    EXPECT_TRUE(text->bulletList());
    text->setBulletList(false);
    EXPECT_FALSE(text->bulletList());
}

TEST(TextItem, PicturesInHtmlAreNeitherFetchedNorShown)
{
    CountingServer server;
    QTemporaryDir dir;
    const QString local = ffmpegPicture(dir, QStringLiteral("red.png"), QStringLiteral("red"), QSize(120, 90));
    // This form of arg() fills in the three places in one pass, so a percent sign inside a URL
    // cannot be taken for another placeholder.
    const QString html = QStringLiteral("<p>top<img src=\"%1\" width=120 height=90></p>"
                                        "<p>mid<img src=\"%2\" width=120 height=90></p>"
                                        "<table background=\"%3\"><tr><td>cell</td></tr></table>")
                             .arg(server.url(QStringLiteral("remote.png")), QUrl::fromLocalFile(local).toString(),
                                  server.url(QStringLiteral("table.png")));
    QFile file(dir.filePath(QStringLiteral("pictures.html")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    file.close();

    // Stored text bound to an editor, text set later, and a file: three ways in.
    EditorWindow first;
    auto stored = createItem<TextItem>(QuivraTypes::Text, first.root());
    // Goes straight into the model, past the item's own setText, so the pictures have to be
    // dropped when the editor is bound.
    stored->shapeModel()->setText(html);
    stored->setTarget(first.editor);
    EditorWindow second;
    auto typed = createItem<TextItem>(QuivraTypes::Text, second.root());
    typed->setTarget(second.editor);
    typed->setText(html, true);
    EditorWindow third;
    auto loaded = createItem<TextItem>(QuivraTypes::Text, third.root());
    loaded->setTarget(third.editor);
    loaded->setFileUrl(QUrl::fromLocalFile(file.fileName()));

    for (EditorWindow* window : {&first, &second, &third}) {
        EXPECT_FALSE(anyRed(window->grab()));
        // Pictures can load late; the second look after 300 ms catches one that was not there in
        // the first grab.
        QTest::qWait(300);
        EXPECT_FALSE(anyRed(window->grab()));
    }
    for (TextItem* item : {stored.get(), typed.get(), loaded.get()}) {
        EXPECT_EQ(imageFragments(item->document()), 0);
        EXPECT_TRUE(item->document()->toPlainText().contains(QStringLiteral("mid")));
    }
    // The stored item is left out because its text was put in the model directly; the test makes
    // no claim about whether binding rewrites it.
    for (TextItem* item : {typed.get(), loaded.get()})
        EXPECT_FALSE(item->text().contains(QStringLiteral("<img")));
    EXPECT_EQ(server.requests(), QByteArray());
}

TEST(TextItem, FilesReadBackWithTheirAccents)
{
    EditorWindow window;
    auto text = createItem<TextItem>(QuivraTypes::Text, window.root());
    text->setTarget(window.editor);
    // The escapes keep the expected text independent of the encoding this source is read in.
    const QString expected = QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e au caf\u00e9");
    // One item loads both files in turn. They hold the same phrase, so it is the new spies of each
    // round that show the second file was really loaded.
    for (const char* name : {"text_utf8.html", "text_latin1.html"}) {
        QSignalSpy changed(text.get(), &IShape::textChanged);
        QSignalSpy urlSet(text.get(), &TextShapeItem::fileUrlChanged);
        text->setFileUrl(QUrl::fromLocalFile(QStringLiteral(LUMARO_SOURCE_DIR "/tests/fixtures/whiteboard/") + name));
        EXPECT_EQ(urlSet.count(), 1) << name;
        EXPECT_EQ(changed.count(), 1) << name;
        EXPECT_TRUE(text->document()->toPlainText().contains(expected))
            << name << ": " << text->document()->toPlainText().toStdString();
        // The stored HTML may hold the letters themselves or numeric character references.
        EXPECT_TRUE(text->text().contains(QStringLiteral("br\u00fbl\u00e9e")) || text->text().contains("&#")) << name;
        // Loading a file must not count as an edit.
        EXPECT_FALSE(text->document()->isModified());
    }
    // A missing file changes nothing but the url.
    const QString before = text->text();
    QSignalSpy urlSet(text.get(), &TextShapeItem::fileUrlChanged);
    text->setFileUrl(QUrl::fromLocalFile(QStringLiteral("/nonexistent/none.html")));
    EXPECT_EQ(urlSet.count(), 1);
    EXPECT_EQ(text->text(), before);
}

TEST(TextItem, NoteSizesAllOfItsText)
{
    EditorWindow window;
    auto note = createItem<PostItItem>(QuivraTypes::PostIt, window.root());
    note->setText(QStringLiteral("<p>one</p><p>two</p>"), false);
    note->setTarget(window.editor);
    QSignalSpy sized(note.get(), &TextShapeItem::fontSizeChanged);
    note->setFontSize(30);
    note->setFontSize(30);
    EXPECT_EQ(sized.count(), 1);
    QTextCursor probe(note->document());
    // No cursor or selection was set, so finding the size on the last character of the second
    // paragraph shows that it reaches beyond one word or paragraph.
    probe.movePosition(QTextCursor::End);
    EXPECT_EQ(int(probe.charFormat().fontPointSize()), 30);
}
