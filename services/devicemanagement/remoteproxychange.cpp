#include "services/devicemanagement/remoteproxychange.h"

#include "services/proxyutils.h"
#include "signaling/signalingvocabulary.h"

namespace nuvel {

using namespace signaling;

namespace {

constexpr int kNoProxy = ProxyUtils::NoProxy;
constexpr int kHttp = ProxyUtils::HttpProxy;
constexpr int kSocks5 = ProxyUtils::Socks5Proxy;
constexpr int kPac = ProxyUtils::ProxyAutoConfiguration;
constexpr int kSystem = ProxyUtils::SystemProxy;
constexpr int kUnknown = ProxyUtils::UnknownProxy;

bool isManual(int type)
{
    return type == kHttp || type == kSocks5;
}

QString given(const QJsonObject& requested, const char* key)
{
    return requested.value(QLatin1String(key)).toString();
}

// Whether the request names the stored proxy: the same manual host, the same
// PAC file, or the system's proxy again.
bool namesStoredProxy(const RemoteProxyChange& wanted, const RemoteProxyChange& stored)
{
    if (isManual(wanted.type))
        return isManual(stored.type)
            && wanted.host.trimmed().compare(stored.host.trimmed(), Qt::CaseInsensitive) == 0;
    if (wanted.type == kPac)
        return stored.type == kPac && wanted.pac.trimmed() == stored.pac.trimmed();
    return wanted.type == stored.type;
}

} // namespace

int RemoteProxyChange::typeNumber(const QString& name)
{
    const struct
    {
        const char* name;
        int type;
    } types[] = {{Value::ProxyNone, kNoProxy}, {Value::ProxyHttp, kHttp}, {Value::ProxySocks5, kSocks5},
                 {Value::ProxyPac, kPac},      {Value::ProxySystem, kSystem}};
    for (const auto& t : types)
        if (name == QLatin1String(t.name))
            return t.type;
    return kUnknown;
}

QString RemoteProxyChange::portText(const QJsonValue& port)
{
    if (port.isString()) {
        const QString text = port.toString().trimmed();
        bool decimal = !text.isEmpty();
        for (const QChar c : text)
            decimal = decimal && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        return decimal ? QString::number(text.toInt()) : QStringLiteral("0");
    }
    return QString::number(port.toInt(0));
}

RemoteProxyChange RemoteProxyChange::from(const QJsonObject& requested, const RemoteProxyChange& stored)
{
    RemoteProxyChange wanted;
    wanted.type = typeNumber(given(requested, Key::Type));
    wanted.host = given(requested, Key::Host);
    if (requested.contains(QLatin1String(Key::Port)))
        wanted.port = portText(requested.value(QLatin1String(Key::Port)));
    wanted.user = given(requested, Key::User);
    wanted.password = given(requested, Key::Password);
    if (wanted.password == QLatin1String(Value::PasswordSet))
        wanted.password.clear();
    wanted.pac = given(requested, Key::PacUrl);

    // Fields a request leaves empty keep the stored proxy's values.
    RemoteProxyChange change = stored;
    change.type = wanted.type;
    if (isManual(wanted.type) && wanted.host.isEmpty())
        wanted.host = stored.host;
    if (wanted.type == kPac && wanted.pac.isEmpty())
        wanted.pac = stored.pac;
    if (!namesStoredProxy(wanted, stored)) {
        wanted.type = change.type;
        return wanted;
    }
    const auto keepOrSet = [](QString& field, const QString& value) {
        if (!value.isEmpty())
            field = value;
    };
    if (isManual(wanted.type)) {
        keepOrSet(change.host, wanted.host);
        keepOrSet(change.port, wanted.port);
    }
    if (isManual(wanted.type) || wanted.type == kSystem || wanted.type == kPac) {
        keepOrSet(change.user, wanted.user);
        keepOrSet(change.password, wanted.password);
    }
    if (wanted.type == kPac)
        keepOrSet(change.pac, wanted.pac);
    return change;
}

} // namespace nuvel
