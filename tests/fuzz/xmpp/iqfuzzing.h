#pragma once

// What the IQ fuzz targets share: a quiet, configured start, a set of
// managers whose taken IQs must write out as XML that parses again, and the
// release of the media items a taken IQ made.
#include "app/core/appconfigurationmanager.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/mediaiqs.h"
#include "xmpp/mediasignalingutils.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QXmppClientExtension.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace iq_fuzzing {

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Once per process: no log output, the default namespaces.
inline void setUpOnce()
{
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        xmpp::iq::FamilyNamespaces::configure(nuvel::AppConfigurationManager(nullptr));
        return true;
    }();
    (void)ready;
}

template <class Iq>
void writesBack(const Iq& iq)
{
    QString out;
    QXmlStreamWriter writer(&out);
    iq.toXml(&writer);
    QDomDocument again;
    if (!again.setContent(out, true))
        std::abort();
}

struct Managers
{
    template <class Manager, class Iq>
    void add(void (Manager::*signal)(const Iq&))
    {
        auto* manager = new Manager();
        QObject::connect(manager, signal, [](const Iq& iq) { writesBack(iq); });
        all.emplace_back(manager);
    }

    std::vector<std::unique_ptr<QXmppClientExtension>> all;
};

// Offers input that parses as XML (with namespaces) to the managers in
// order; like the library, stops at the first that takes it when asked to.
inline void offer(const uint8_t* data, size_t size, const Managers& managers, bool stopAtFirst)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size)), true))
        return;
    for (const auto& manager : managers.all) {
        if (manager->handleStanza(document.documentElement()) && stopAtFirst)
            return;
    }
}

} // namespace iq_fuzzing
