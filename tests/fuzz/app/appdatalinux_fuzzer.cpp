// The configuration file is outside bytes: the deciphering of its text form and
// the XML reader behind it.
#include "app/core/appdatalinux.h"
#include "app/core/cipher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QSettings::SettingsMap map;
    nuvel::AppDataLinux::parseXml(text, map);
    // The corpus' enciphered entries use this key.
    const QString xml = Cipher().decryptWithKey(text, QStringLiteral("fuzz-key"));
    if (!xml.isEmpty()) {
        map.clear();
        nuvel::AppDataLinux::parseXml(xml, map);
    }
    return 0;
}
