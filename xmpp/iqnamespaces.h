#pragma once

#include <QString>

namespace nuvel {
class AppConfigurationManager;
}

namespace xmpp::iq {

// The namespace URIs of the four IQ families: "https://" + the family's host
// + the family's path. The hosts must equal the cloud service's, so they are
// deployment values; the meetings and signalling families share one host.
// Taken from the program's configuration at first use unless a configuration
// was given before; read from the signalling thread.
class FamilyNamespaces
{
public:
    static void configure(const nuvel::AppConfigurationManager& configuration);

    static QString media();
    static QString commands();
    static QString meetings();
    static QString marquelSignaling();
};

} // namespace xmpp::iq
