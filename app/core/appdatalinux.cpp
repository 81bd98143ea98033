/*
 * Keeps the configuration in an enciphered XML file behind a custom QSettings format. On load the
 * read callback deciphers the text and parseXml() turns element paths into keys; on sync
 * writeXml() builds the document and the write callback enciphers it. Both callbacks take the key
 * from a mutex-guarded global, so it has to be published before the store is opened. Lookups go to
 * a separate copy of the values, which refreshCopy() rebuilds after initialize() and setValue()
 * updates key by key. Once the adapter is read-only, new values bypass the store and live in
 * memory.
 */
#include "appdatalinux.h"

#include "app/core/cipher.h"
#include "app/core/hardwareidentifier.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileDevice>
#include <QHostInfo>
#include <QMutex>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <vector>

namespace nuvel {
namespace {

// QSettings' format callbacks carry no context; the one adapter of the process
// publishes its cipher key here.
QMutex g_keyMutex;
QString g_keyText;

QString currentKeyText()
{
    // The caller gets its own string, so the lock is not held while a file is enciphered or
    // deciphered.
    QMutexLocker lock(&g_keyMutex);
    return g_keyText;
}

// A false return becomes an error status of the QSettings object, which initialize() checks to
// decide whether the file may be written.
bool readQvFile(QIODevice& device, QSettings::SettingsMap& map)
{
    QString content;
    if (device.isReadable()) {
        content = QString::fromUtf8(device.readAll()).trimmed();
    } else {
        qCritical() << "[App configuration] Failed reading device" << device.errorString();
    }
    if (content.isEmpty()) {
        qCritical() << "[App configuration] Cannot read App configuration settings file";
        return false;
    }
    // Failed deciphering gives empty text. parseXml() finds no root in it and returns false, so
    // this needs no check of its own.
    const QString xml = Cipher().decryptWithKey(content, currentKeyText());
    return AppDataLinux::parseXml(xml, map);
}

bool writeQvFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    // A document always has at least its root element, so empty text here can only mean that
    // enciphering failed. Returning before the write keeps such a result out of the file.
    const QString text = Cipher().encryptWithKey(AppDataLinux::writeXml(map), currentKeyText());
    if (text.isEmpty())
        return false;
    // The file holds the XMPP password and the STUN/TURN key.
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return device.write(text.toUtf8()) >= 0;
}

QSettings::Format qvFormat()
{
    // The static makes the registration happen once; each further call would use up another of
    // QSettings' limited custom formats.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("qv"), readQvFile, writeQvFile, Qt::CaseSensitive);
    return format;
}

// Node of the tree that writeXml() builds before writing. A node owns its children, so the whole
// tree goes away with the root.
struct Element
{
    QString name;
    QString text;
    // Newest first: siblings are written in the reverse order of their creation.
    std::vector<std::unique_ptr<Element>> children;

    // The returned pointer stays valid when later insertions shift the vector, because each child
    // has its own allocation.
    Element* add(const QString& childName)
    {
        children.insert(children.begin(), std::make_unique<Element>());
        children.front()->name = childName;
        return children.front().get();
    }

    // Reuses a child whose name differs only in case, and the spelling created first is kept:
    // "App/x" followed by "app/y" gives one "App" element holding both.
    Element* group(const QString& childName)
    {
        for (const auto& child : children) {
            if (child->name.compare(childName, Qt::CaseInsensitive) == 0)
                return child.get();
        }
        return add(childName);
    }
};

void writeElement(QXmlStreamWriter& writer, const Element& element)
{
    if (element.children.empty()) {
        writer.writeTextElement(element.name, element.text);
        return;
    }
    writer.writeStartElement(element.name);
    // Text and children occur together when one key is the prefix of another, such as "a" and
    // "a/b".
    if (!element.text.isEmpty())
        writer.writeCharacters(element.text);
    for (const auto& child : element.children)
        writeElement(writer, *child);
    writer.writeEndElement();
}

} // namespace

AppDataLinux::AppDataLinux(const QString& filePath, const QString& keyText)
    : m_filePath(filePath)
    , m_owner(QThread::currentThread())
{
    {
        QMutexLocker lock(&g_keyMutex);
        g_keyText = keyText;
    }
    m_usesOwnFormat = true;
    // Opening the store runs the read callback, so the key above must already be set. Inside a
    // constructor this call resolves to this class's own version.
    initialize();

    // These lookups need the copy that initialize() has just filled; before it, each would give
    // the default.
    QCoreApplication::setOrganizationName(value(QStringLiteral("app/organization"),
                                                QStringLiteral("QuorvelTechnologiesLtd")));
    QCoreApplication::setOrganizationDomain(value(QStringLiteral("app/domain"), QStringLiteral("marquel.invalid")));
    QCoreApplication::setApplicationName(value(QStringLiteral("app/name"), QStringLiteral("Marquel")));
}

AppDataLinux::~AppDataLinux()
{
    // Any pending write happens now, while the key is still published.
    m_settings.reset();
}

// The new copy is built without the lock and only swapped in under it, so readers wait for the
// swap and not for the whole pass over the store.
void AppDataLinux::refreshCopy()
{
    QHash<QString, QString> copy;
    if (m_settings) {
        const QStringList keys = m_settings->allKeys();
        for (const QString& key : keys)
            copy.insert(key, m_settings->value(key).toString());
    }
    // Inserted last, so that a value set in memory wins over the stored one with the same key.
    for (auto it = m_memoryOnly.constBegin(); it != m_memoryOnly.constEnd(); ++it)
        copy.insert(it.key(), it.value());
    QMutexLocker lock(&m_copyMutex);
    m_copy.swap(copy);
}

bool AppDataLinux::initialize()
{
    Q_ASSERT_X(QThread::currentThread() == m_owner, Q_FUNC_INFO, "called outside the thread that made the adapter");
    // Whatever happens below, readers see what the store holds then.
    struct Refresh
    {
        AppDataLinux* self;
        ~Refresh() { self->refreshCopy(); }
    } refresh {this};
    const QSettings::Format format = qvFormat();
    if (format == QSettings::InvalidFormat) {
        qDebug() << "[App configuration] FATAL: Invalid settings format. Cannot continue using it.";
        return false;
    }
    qWarning() << "[App configuration] Settings format" << "QV" << "file" << m_filePath;

    const QFile file(m_filePath);
    // Noted before the store is opened: it tells whether there is a file to protect if loading
    // fails.
    const bool existed = file.exists();
    if (existed && (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        qCritical() << "[App configuration] The configuration file can be read by other users:" << m_filePath;

    m_settings = std::make_unique<QSettings>(m_filePath, format);
    if (currentKeyText().isEmpty()) {
        // Without the server key a written file would be enciphered under a known
        // key, and would not open once the real key is provisioned.
        m_readOnly = true;
        qCritical() << "[App configuration] No cipher key; the configuration file is not written:" << m_filePath;
    }
    // QSettings takes an empty file for a new one and would not ask the reader.
    const bool emptyFile = existed && file.size() == 0;
    if (emptyFile)
        qCritical() << "[App configuration] Cannot read App configuration settings file";
    // A missing file is not an error in itself: the store starts empty and, given a key, stays
    // writable, so the first setValue() creates the file.
    if (emptyFile || m_settings->status() != QSettings::NoError) {
        qDebug() << "[App configuration] FATAL: Cannot use QSettings due to file issue about access or format error.";
        if (existed) {
            // Writing now would replace the provisioned file (and its XMPP password)
            // with defaults.
            m_readOnly = true;
            qCritical() << "[App configuration] The configuration file cannot be read; it is left unchanged and"
                        << "the defaults are used in memory:" << m_filePath;
        }
        return false;
    }
    // True does not imply a writable store: with neither key nor file the store opens empty while
    // m_readOnly is set.
    return true;
}

bool AppDataLinux::setValue(const QString& key, const QVariant& value)
{
    Q_ASSERT_X(QThread::currentThread() == m_owner, Q_FUNC_INFO, "called outside the thread that made the adapter");
    if (key.isEmpty())
        return false;
    bool written = true;
    // In read-only mode the store must not be touched at all, since QSettings writes changed
    // values on its own, at the latest when it is destroyed.
    if (!m_readOnly) {
        // A failed write keeps the value for this run; readers see it either way.
        written = AppDataImplementation::setValue(key, value);
        // With no store the value is dropped and does not reach the copy either.
        if (!m_settings)
            return false;
    } else {
        // The result is true in this branch although the value lasts for this run only;
        // isReadOnly() tells the two cases apart.
        m_memoryOnly.insert(key, value.toString());
    }
    QMutexLocker lock(&m_copyMutex);
    m_copy.insert(key, value.toString());
    return written;
}

QString AppDataLinux::value(const QString& key, const QVariant& defaultValue) const
{
    if (key.isEmpty())
        return QString();
    // Held until the text is copied out, because the iterator points into m_copy and a concurrent
    // insert or swap would invalidate it.
    QMutexLocker lock(&m_copyMutex);
    const auto it = m_copy.constFind(key);
    // The default is for a missing key; a key present with empty text answers with that empty
    // text.
    return it != m_copy.constEnd() ? it.value() : defaultValue.toString();
}

// Missing and empty values are treated alike, so values already provisioned are kept. It relies on
// the copy, so it belongs after initialize().
void AppDataLinux::fillDefaults()
{
    if (value(QStringLiteral("app/hostname")).isEmpty())
        setValue(QStringLiteral("app/hostname"), QHostInfo::localHostName());
    if (value(QStringLiteral("xmpp/node")).isEmpty())
        setValue(QStringLiteral("xmpp/node"), QStringLiteral("MC.debug"));
    if (value(QStringLiteral("xmpp/resource")).isEmpty()) {
        // Computed only while no resource is stored. Once saved in the file, the identifier stays
        // the same in later runs even if the hardware it came from is replaced.
        const QString guid = HardwareIdentifier().GUID();
        if (!guid.isEmpty())
            setValue(QStringLiteral("xmpp/resource"), guid);
    }
    // Written empty so that the key exists in the file for the deployment to fill.
    if (value(QStringLiteral("xmpp/password")).isEmpty())
        setValue(QStringLiteral("xmpp/password"), QString());
}

// Walks the document with two parallel stacks, the open element names and their texts. For
// <config><app><name>X</name></app></config> the path is "app", "name" when the inner element
// closes, which gives the key "app/name" with the text "X".
bool AppDataLinux::parseXml(const QString& xml, QSettings::SettingsMap& map)
{
    QXmlStreamReader reader(xml);
    bool inRoot = false;
    QStringList path;
    // Text of each open element below the root; the reader may deliver one text in pieces.
    QStringList texts;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!inRoot) {
                if (reader.name() != QLatin1String("config")) {
                    map.clear();
                    return false;
                }
                // The root is not pushed on the path, so keys start below it.
                inRoot = true;
            } else {
                path.append(reader.name().toString());
                texts.append(QString());
            }
            break;
        case QXmlStreamReader::Characters:
            if (!texts.isEmpty())
                texts.last() += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // An end tag with an empty path closes the root. The document is complete, and
            // anything after it is not read.
            if (path.isEmpty())
                return true;
            // Skips groups that hold just indentation. An element with blank text therefore yields
            // no key, while other text is stored untrimmed.
            if (!texts.last().trimmed().isEmpty())
                map.insert(path.join(QLatin1Char('/')), texts.last());
            path.removeLast();
            texts.removeLast();
            break;
        default:
            break;
        }
    }
    // The loop runs out only on malformed or truncated XML. Keys gathered so far are dropped so
    // that the caller never gets half a configuration.
    map.clear();
    return false;
}

QString AppDataLinux::writeXml(const QSettings::SettingsMap& map)
{
    Element root;
    root.name = QStringLiteral("config");
    // The map is in ascending key order and each new element goes to the front, so the file runs
    // backwards: "a/x", "a/y", "b/z" is written as b with z, then a with y and x.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        Element* parent = &root;
        // The parts before the last one name groups; for "xmpp/node" the loop runs once, for
        // "xmpp".
        for (int i = 0; i + 1 < parts.size(); ++i)
            parent = parent->group(parts.at(i));
        parent->add(parts.last())->text = it.value().toString();
    }

    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    // A negative indent counts tabs, so -1 is one tab a level.
    writer.setAutoFormattingIndent(-1);
    // Written to a string, the declaration carries no encoding attribute.
    writer.writeStartDocument(QStringLiteral("1.0"));
    writeElement(writer, root);
    writer.writeEndDocument();
    return xml;
}

} // namespace nuvel
